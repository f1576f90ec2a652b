// The service-health line: what it says for each answer of the studio service, that it asks every
// 30 seconds only while the page is visible, and that curators' lines are left alone.
'use strict';
const { test } = require('../harness/fixtures');
const { pauseClock } = require('../support/library');
const { expect, SMALL_STUDIO, allowFailedAnswer, settle, openLibrary } = require('./helpers');

const line = (page) => page.locator('#ai-mini');
const statusReads = (fake) => fake.requests('GET /api/status').length;

// Records the page-clock time of every request for the service's status.
const recordStatusTimes = (page) => page.addInitScript(() => {
  window.__statusAt = [];
  const inner = window.fetch;
  window.fetch = function (input, init) {
    if (String(input) === '/api/status') window.__statusAt.push(Date.now());
    return inner.call(this, input, init);
  };
});
const statusTimes = (page) => page.evaluate(() => window.__statusAt);

// Makes the page report itself hidden (or visible again) as a minimised window would.
const setHidden = (page, hidden) => page.evaluate((value) => {
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => value });
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (value ? 'hidden' : 'visible') });
  document.dispatchEvent(new Event('visibilitychange'));
}, hidden);

// [the service's answer (a status code for a failure), the line]
const ANSWERS = [
  [{ offline: true, health: 'All good' }, 'Source folder offline · cached previews available'],
  [{ offline: false, health: 'Mirror <b>two</b> files behind' }, 'Mirror <b>two</b> files behind'],
  [{ offline: 0, health: '' }, 'Studio service connected'],
  [{}, 'Studio service connected'],
  [500, 'Studio service unavailable · retry when connected'],
  [{ health: 'Back again' }, 'Back again'],
];

test.describe('for a contributor', () => {
  test.use({ studio: { ...SMALL_STUDIO, role: 'contributor' } });

  test('the line follows every answer, one request per 30 seconds', async ({ page, fake, pageGuard }) => {
    allowFailedAnswer(pageGuard, 500);
    await recordStatusTimes(page);
    await openLibrary(page, { clock: true });
    await pauseClock(page);
    await expect(line(page)).toHaveText(fake.state.service.health);
    for (const [answer, text] of ANSWERS) {
      const failing = typeof answer === 'number' ? fake.on('GET /api/status').fail(answer, 'down') : null;
      if (!failing) fake.state.service = answer;
      const before = statusReads(fake);
      await page.clock.runFor(30000);
      await expect(line(page), JSON.stringify(answer)).toHaveText(text);
      expect(statusReads(fake)).toBe(before + 1);
      if (failing) failing.remove();
    }
    // Ticks after the first answer come exactly 30 seconds apart.
    const times = (await statusTimes(page)).slice(1);
    expect(times.slice(1).map((time, i) => time - times[i])).toEqual(ANSWERS.slice(1).map(() => 30000));
    await expect(line(page)).toHaveAttribute('aria-live', 'polite');
  });

  test('a hidden page does not ask; once visible, the next tick asks again', async ({ page, fake }) => {
    await openLibrary(page, { clock: true });
    await pauseClock(page);
    await setHidden(page, true);
    const before = statusReads(fake);
    await page.clock.runFor(90000);
    await settle(page);
    expect(statusReads(fake)).toBe(before);
    await setHidden(page, false);
    fake.state.service = { health: 'Visible again' };
    await page.clock.runFor(30000);
    await expect(line(page)).toHaveText('Visible again');
    expect(statusReads(fake)).toBe(before + 1);
  });
});

for (const role of ['librarian', 'admin']) {
  test(`a ${role} keeps the line as the page wrote it, and the service is not asked`, async ({ page, fake }) => {
    fake.reset({ ...SMALL_STUDIO, role });
    await openLibrary(page, { clock: true });
    await pauseClock(page);
    await page.clock.runFor(60000);
    await settle(page);
    await expect(line(page)).toHaveText('Local tagger · checking…');
    expect(statusReads(fake)).toBe(0);
  });
}
