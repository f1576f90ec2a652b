// The account's display preferences: read at load, written as queued partial patches through the
// page's one personal-state queue, followed across a reload; and the workspace the page starts in.
'use strict';
const { test } = require('../harness/fixtures');
const {
  expect, SMALL_STUDIO, allowFailedAnswer, main, toast, recordToasts, toasts, openLibrary, choose, pressedRail, storedLayout, layoutWrites,
  layoutSettled, press,
} = require('./helpers');

test.use({ studio: SMALL_STUDIO });

const rootVariable = (page, name) => page.evaluate((n) => document.documentElement.style.getPropertyValue(n), name);

// Moves the thumbnail-size range and lets go of it.
const releaseDensity = (page, value) => page.locator('#density').evaluate((range, v) => {
  range.value = String(v);
  range.dispatchEvent(new Event('input', { bubbles: true }));
  range.dispatchEvent(new Event('change', { bubbles: true }));
}, value);

const pressedOnly = (page) => pressedRail(page).then((states) => Object.keys(states).filter((name) => states[name] === 'true'));

// [stored layout, thumbnail size, inspector width set on the page ('' keeps the style sheets' 360 px)]
const STORED = [
  [{ density: 300, inspectorWidth: 450 }, '300', '450px'],
  [{ density: 0, inspectorWidth: 900 }, '260', '700px'],
  [{ density: 2000, inspectorWidth: 120 }, '520', '300px'],
  [{ density: 'large', inspectorWidth: 'wide' }, '260', ''],
  [{}, '260', ''],
];

for (const [layout, density, width] of STORED) {
  test(`a stored layout of ${JSON.stringify(layout)} gives the size ${density} and the width "${width}"`, async ({ page, fake }) => {
    fake.state.personalOf().layout = layout;
    await openLibrary(page);
    await expect(page.locator('#density')).toHaveValue(density);
    expect(await rootVariable(page, '--card-size')).toBe(`${density}px`);
    expect(await rootVariable(page, '--inspector-width')).toBe(width);
  });
}

test('unreadable preferences are reported and the defaults hold', async ({ page, fake, pageGuard }) => {
  allowFailedAnswer(pageGuard, 503);
  fake.state.personalOf().layout = { density: 400, workspace: 'collections' };
  fake.on('GET /api/personal').fail(503, 'personal store offline');
  await recordToasts(page);
  await openLibrary(page);
  // The basket's load failed the same way; the one status line names both, in the order they failed.
  const both = ['Your basket could not load: personal store offline', 'Workspace preferences unavailable: personal store offline'];
  await expect.poll(async () => (await toasts(page)).some(([text, error]) => error && [...both].sort().join() === text.split(' · ').sort().join())).toBe(true);
  expect(await rootVariable(page, '--card-size')).toBe('260px');
  expect(await pressedOnly(page)).toEqual(['find']);
  await expect(page.locator('body')).not.toHaveAttribute('data-workspace', /.*/);
  expect(await page.evaluate(() => personalReady)).toBeUndefined();
});

for (const stored of ['collections', 'deliver', 'tag', 'clean', 'folders', undefined]) {
  test(`a stored workspace of ${stored} starts the page in ${stored === 'collections' ? 'Collections, stored again' : 'Find'}`, async ({ page, fake }) => {
    fake.state.personalOf().layout = stored ? { workspace: stored } : {};
    await openLibrary(page);
    if (stored === 'collections') {
      await expect(page.locator('body')).toHaveAttribute('data-workspace', 'collections');
      await expect(main(page)).toHaveClass(/collections-active/);
      await expect(page.locator('#collections-workspace')).toHaveJSProperty('hidden', false);
      await expect.poll(() => layoutWrites(fake)).toEqual([{ version: 1, layout: { workspace: 'collections' } }]);
    } else {
      await expect.poll(() => pressedOnly(page)).toEqual(['find']);
      await expect(page.locator('body')).not.toHaveAttribute('data-workspace', /.*/);
      await expect(page.locator('#exports-dialog')).not.toHaveAttribute('open', '');
      expect(layoutWrites(fake)).toEqual([]);
    }
  });
}

test('a workspace chosen before the preferences arrive is kept over a stored Collections start', async ({ page, fake }) => {
  fake.state.personalOf().layout = { workspace: 'collections' };
  const reads = fake.on('GET /api/personal').hold();
  await page.goto('/', { waitUntil: 'domcontentloaded' });
  await expect(page.locator('#grid .card').first()).toBeVisible();
  await reads.waitForHeld();
  await choose(page, 'folders');
  reads.open();
  await page.evaluate(() => personalReady);
  await layoutSettled(page);
  await expect(page.locator('body')).toHaveAttribute('data-workspace', 'folders');
  expect(await pressedOnly(page)).toEqual(['folders']);
  await expect(main(page)).not.toHaveClass(/collections-active/);
  expect(layoutWrites(fake).map((body) => body.layout)).toEqual([{ workspace: 'folders' }]);
  expect(storedLayout(fake).workspace).toBe('folders');
});

test('layout writes wait for one another, each with the version read just before it', async ({ page, fake, pageGuard }) => {
  await openLibrary(page);
  await page.evaluate(() => basketInitialized);
  const slow = fake.on('POST /api/personal').delay(400);
  const before = fake.requests('/api/personal').length;
  await releaseDensity(page, 300);
  await releaseDensity(page, 340);
  await expect(page.locator('#density')).toHaveValue('340');
  expect(await rootVariable(page, '--card-size')).toBe('340px');
  await layoutSettled(page);
  const log = fake.requests('/api/personal').slice(before).map((e) => (e.method === 'GET' ? 'GET' : `POST v${e.json.version} ${JSON.stringify(e.json.layout)}`));
  expect(log).toEqual(['GET', 'POST v1 {"density":300}', 'GET', 'POST v2 {"density":340}']);
  expect(storedLayout(fake).density).toBe(340);
  expect(await page.evaluate(() => personalWorkspace.version)).toBe(3);
  slow.remove();

  // A refused write is reported and dropped; the next one still goes out.
  allowFailedAnswer(pageGuard, 409);
  fake.on('POST /api/personal').once().fail(409, 'stale version');
  await releaseDensity(page, 200);
  await layoutSettled(page);
  await expect(toast(page)).toHaveText('Layout was not saved: stale version');
  await expect(toast(page)).toHaveClass(/error/);
  await releaseDensity(page, 220);
  await layoutSettled(page);
  expect(storedLayout(fake).density).toBe(220);
});

test('layout and basket writes share one queue and never refuse each other', async ({ page, fake }) => {
  await openLibrary(page);
  await page.evaluate(() => basketInitialized);
  fake.on('POST /api/personal').delay(300);
  await press(page.locator('#grid .card .card-select').first());
  await press(page.locator('#add-to-basket'));
  await releaseDensity(page, 380);
  await choose(page, 'folders');
  await page.evaluate(() => Promise.all([basketSavesSettled(), layoutWrites]));
  await expect(page.locator('#basket-count')).toHaveText('1');
  const posts = fake.requests('POST /api/personal');
  expect(posts.map((e) => e.status)).toEqual([200, 200, 200]);
  expect(storedLayout(fake)).toEqual({ density: 380, workspace: 'folders' });
  expect(fake.state.personalOf().basket).toHaveLength(1);
  await expect(toast(page)).not.toHaveClass(/error/);
});

test('the thumbnail size and a Collections start follow the account across a reload', async ({ page, fake }) => {
  await openLibrary(page);
  await releaseDensity(page, 410);
  await choose(page, 'collections');
  await layoutSettled(page);
  expect(storedLayout(fake)).toEqual({ density: 410, workspace: 'collections' });

  await page.reload({ waitUntil: 'domcontentloaded' });
  await page.evaluate(() => personalReady);
  await expect(page.locator('#density')).toHaveValue('410');
  expect(await rootVariable(page, '--card-size')).toBe('410px');
  await expect(page.locator('body')).toHaveAttribute('data-workspace', 'collections');
  expect(await pressedOnly(page)).toEqual(['collections']);
});
