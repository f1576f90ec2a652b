// "Export JSON": the records of the current search saved as a file named for the time, with the
// search taken from the page address first, and its failures.
'use strict';
const fs = require('node:fs');
const { test } = require('../harness/fixtures');
const { expect, DELIVERY_STUDIO, openWithBasket, press, allowFailedAnswer } = require('./helpers');

test.use({ studio: DELIVERY_STUDIO });
// Each test opens the whole page and draws the dialog several times; a busy machine needs room.
test.describe.configure({ timeout: 90000 });

const AT = new Date('2026-03-04T05:06:07.891Z');
const button = (page) => page.locator('#export-json');
const toast = (page) => page.locator('#toast');

// Sets the page address's query and the two controls, as a search the user left them in.
function searchState(page, { query, box, sort }) {
  return page.evaluate(([query, box, sort]) => {
    history.replaceState(history.state, '', `/${query}`);
    document.querySelector('#search').value = box;
    document.querySelector('#sort').value = sort;
  }, [query, box, sort]);
}

test('the current search is saved as nesk-vault-export-<UTC time>.json, indented by two spaces', async ({ page, fake }) => {
  await page.clock.install({ time: new Date('2026-03-04T05:00:00Z') });
  await openWithBasket(page);
  await page.clock.pauseAt(AT);
  await page.evaluate(() => {
    window.__revoked = [];
    const revoke = URL.revokeObjectURL.bind(URL);
    URL.revokeObjectURL = (address) => {
      window.__revoked.push(address);
      revoke(address);
    };
  });
  await searchState(page, { query: '?visual=true&q=moss&sort=title', box: 'something else', sort: 'relevance' });
  const answer = fake.on('GET /api/export/current').once().hold();
  const download = page.waitForEvent('download');
  const response = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/export/current');
  await press(button(page));
  await answer.waitForHeld();
  await expect(button(page)).toHaveText('Preparing…');
  await expect(button(page)).toBeDisabled();
  answer.release();
  const file = await download;
  expect(file.suggestedFilename()).toBe('nesk-vault-export-2026-03-04T05-06-07.json');
  // What the page was sent: the studio changes meanwhile (thumbnails get cached), so it is not
  // asked a second time.
  const sent = await (await response).json();
  expect(fs.readFileSync(await file.path(), 'utf8')).toBe(JSON.stringify(sent, null, 2));
  expect(sent.assets.length).toBe(sent.returned);
  await expect(toast(page)).toHaveText(`Exported ${sent.returned} assets.`);
  await expect(button(page)).toHaveText('Export JSON');
  await expect(button(page)).toBeEnabled();
  // The object address is given back a second later.
  await page.clock.runFor(999);
  expect(await page.evaluate(() => window.__revoked)).toEqual([]);
  await page.clock.runFor(1);
  expect(await page.evaluate(() => window.__revoked)).toHaveLength(1);

  // Which search is asked for: the address first, the search box and the sort choice where the
  // address has none.
  const table = [
    [{ query: '?visual=true&q=moss&sort=title', box: 'something else', sort: 'relevance' }, 'visual=true&q=moss&sort=title'],
    [{ query: '?visual=true', box: 'lantern', sort: 'relevance' }, 'visual=true&q=lantern&sort=relevance'],
    [{ query: '?q=&sort=', box: 'reed', sort: 'title' }, 'q=reed&sort=title'],
    [{ query: '', box: '', sort: 'newest' }, 'sort=newest'],
  ];
  for (const [state, expected] of table) {
    await searchState(page, state);
    const saved = page.waitForEvent('download');
    await press(button(page));
    await saved;
    expect(fake.requests('GET /api/export/current').at(-1).search, JSON.stringify(state)).toBe(`?${expected}`);
  }
});

test('a capped export says so, and a failure says why and gives the button back', async ({ page, fake, pageGuard }) => {
  allowFailedAnswer(pageGuard, 500);
  allowFailedAnswer(pageGuard, 502);
  await openWithBasket(page);
  fake.on('GET /api/export/current').once().reply(200, { returned: 20000, matched: 35000, truncated: true, assets: [] });
  const download = page.waitForEvent('download');
  await press(button(page));
  await download;
  await expect(toast(page)).toHaveText('Exported 20000 of 35000 (capped at 20k).');

  const parseMessage = await page.evaluate(() => {
    try {
      JSON.parse('<html>maintenance</html>');
    } catch (failure) {
      return failure.message;
    }
    return null;
  });
  const failures = [
    [(rule) => rule.plain(500, 'boom'), 'Export failed: boom'],
    [(rule) => rule.fail(500, 'Catalog offline'), 'Export failed: {"error":"Catalog offline"}'],
    [(rule) => rule.empty(502), 'Export failed: Bad Gateway'],
    [(rule) => rule.plain(200, '<html>maintenance</html>', 'text/html'), `Export failed: ${parseMessage}`],
  ];
  for (const [answer, message] of failures) {
    answer(fake.on('GET /api/export/current').once());
    await press(button(page));
    await expect(toast(page)).toHaveText(message);
    await expect(toast(page)).toHaveClass(/\berror\b/);
    await expect(button(page)).toHaveText('Export JSON');
    await expect(button(page)).toBeEnabled();
  }
});
