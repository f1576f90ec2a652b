// The top bar's live parts: the jobs indicator (its count, its 30-second refresh that rests while
// the page is hidden, its way to Deliver), and the avatar with the work head's connection badge.
'use strict';
const { test } = require('../harness/fixtures');
const { expect, SHELL_STUDIO, openShell, settle } = require('./helpers');

test.use({ studio: SHELL_STUDIO });

// Each test opens the whole page; on a busy machine that alone can take many seconds.
test.describe.configure({ timeout: 60000 });

const jobsCount = (page) => page.locator('#rovov-jobs .rovov-jobs-count');

// Makes the page believe it is hidden or visible, as when the window is minimised and restored.
async function setVisible(page, visible) {
  await page.evaluate((visible) => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (visible ? 'visible' : 'hidden') });
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => !visible });
    document.dispatchEvent(new Event('visibilitychange'));
  }, visible);
}

test('the jobs indicator counts running jobs and refreshes every 30 seconds only while the page is visible', async ({ page, fake }) => {
  fake.on('GET /api/exports').reply(200, {
    jobs: ['queued', 'building', 'ready', 'cancelling', 'failed', 'cancelled'].map((state, i) => ({ id: `job-${i}`, state })),
  });
  // The clock stands still from before the load, so the refresh timer starts at a known time.
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 1000);
  await openShell(page);
  await expect(jobsCount(page)).toHaveText('3');
  await expect(page.locator('#rovov-jobs')).toHaveAttribute('title', 'Your export jobs · 3 in progress');
  const polls = () => fake.requests('GET /api/exports').length;
  const start = polls();

  await page.clock.runFor(29999);
  await settle(page);
  expect(polls()).toBe(start);
  await page.clock.runFor(1);
  await expect.poll(polls).toBe(start + 1);

  await setVisible(page, false);
  await page.clock.runFor(60000);
  await settle(page);
  expect(polls(), 'no refresh while hidden').toBe(start + 1);

  await setVisible(page, true);
  await page.clock.runFor(30000);
  await expect.poll(polls).toBe(start + 2);
});

test('a failed refresh shows a dash and the next tick tries again', async ({ page, fake, pageGuard }) => {
  pageGuard.allow(/the server responded with a status of 503 /);
  const failing = fake.on('GET /api/exports').fail(503, 'Export service restarting');
  await openShell(page, { clock: true });
  await expect(jobsCount(page)).toHaveText('—');
  failing.remove();
  fake.on('GET /api/exports').reply(200, { jobs: [{ id: 'j', state: 'building' }] });
  await page.clock.runFor(30000);
  await expect(jobsCount(page)).toHaveText('1');
});

test('the jobs indicator leads to the Deliver workspace', async ({ page }) => {
  await openShell(page);
  await page.locator('#rovov-jobs').click();
  await expect(page.locator('body')).toHaveAttribute('data-workspace', 'deliver');
  await expect(page.locator('.workspace-rail [data-workspace="deliver"]')).toHaveAttribute('aria-pressed', 'true');
  await expect(page.locator('#workspace-heading')).toHaveText('Deliver');
});

const IDENTITIES = [
  {
    name: 'a studio account with two names',
    answer: { user: { id: 'u-kesp', name: 'Kesp Varro', role: 'librarian', studio: true } },
    avatar: 'KV', label: 'Kesp Varro · account', badge: 'Studio account connected',
  },
  {
    name: 'a user record alone, lower case, one name',
    answer: { id: 'u-mara', name: 'mara', role: 'viewer', studio: false },
    avatar: 'M', label: 'mara · account', badge: 'Local setup',
  },
  {
    name: 'a user without a name',
    answer: { user: { id: 'u-x', role: 'admin' } },
    avatar: 'LP', label: 'Local preview · account', badge: 'Local setup',
  },
];

for (const { name, answer, avatar, label, badge } of IDENTITIES) {
  test(`avatar and connection badge: ${name}`, async ({ page, fake }) => {
    fake.on('GET /api/me').reply(200, answer);
    await openShell(page);
    await expect(page.locator('#rovov-avatar')).toHaveText(avatar);
    await expect(page.locator('#rovov-avatar')).toHaveAttribute('aria-label', label);
    await expect(page.locator('#workspace-connection')).toHaveText(badge);
  });
}

test('without an answer about the user the badge says so and the avatar stays', async ({ page, fake, pageGuard }) => {
  pageGuard.allow(/the server responded with a status of 502 /);
  const me = fake.on('GET /api/me').fail(502, 'Studio server unreachable').hold();
  await page.goto('/');
  await me.waitForHeld(1);
  await expect(page.locator('#workspace-connection')).toHaveText('Connecting…');
  await expect(page.locator('#rovov-avatar')).toHaveAttribute('aria-label', 'Account');
  me.open();
  await expect(page.locator('#workspace-connection')).toHaveText('Connection unavailable');
  await expect(page.locator('#rovov-avatar')).toHaveText('LP');
  await expect(page.locator('#rovov-avatar')).toHaveAttribute('aria-label', 'Account');
});

// The page asks who is signed in once; the shell reads that one answer, however often the
// identity event fires.
test('the avatar follows the page’s one read of the signed-in user; a later identity event asks nothing again', async ({ page, fake }) => {
  await openShell(page);
  await expect(page.locator('#rovov-avatar')).toHaveText('OR');
  expect(fake.requests('GET /api/me')).toHaveLength(1);
  await page.evaluate(() => window.dispatchEvent(new Event('rovov-user')));
  await settle(page);
  expect(fake.requests('GET /api/me')).toHaveLength(1);
  await expect(page.locator('#rovov-avatar')).toHaveText('OR');
});

test('a workspace chosen from the jobs indicator holds against a stored Collections start', async ({ page, fake }) => {
  fake.state.personal.set(fake.state.user.id, { version: 1, basket: [], layout: { workspace: 'collections' }, recents: [] });
  const personal = fake.on('GET /api/personal').hold();
  await page.goto('/');
  await personal.waitForHeld();
  await page.locator('#rovov-jobs').click();
  await expect(page.locator('body')).toHaveAttribute('data-workspace', 'deliver');
  personal.open();
  await expect.poll(() => fake.requests('GET /api/personal').every((entry) => entry.finishedAt)).toBe(true);
  await settle(page);
  await expect(page.locator('body')).toHaveAttribute('data-workspace', 'deliver');
  await expect(page.locator('#library-main')).not.toHaveClass(/collections-active/);
});
