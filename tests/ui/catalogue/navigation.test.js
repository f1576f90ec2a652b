// Deep links with `asset=`, the open asset across answers, and the page's keys.
'use strict';
const { catalogPage } = require('../../fake-upstream/state/catalogue');
const { test, expect, waitForCatalogue, openLibrary, recordInspector } = require('./helpers');
const { settle, inspectedId } = require('../support/library');

// Each test opens the whole page; on a busy machine that alone can take several seconds.
test.describe.configure({ timeout: 60000 });

// An asset that the first page of the default search does not load.
function assetBeyondFirstPage(fake) {
  const { answer } = catalogPage(fake.state, new URLSearchParams('visual=true&preview=all&sort=newest'));
  const loaded = new Set(answer.assets.map((a) => a.id));
  return fake.state.list().map((e) => e.record.id).find((id) => !loaded.has(id));
}

// Opens `path` with the first catalogue answer held until the inspector is being recorded.
async function openRecorded(page, fake, path) {
  const first = fake.on('GET /api/catalog').hold().once();
  await page.goto(path);
  await first.waitForHeld();
  await recordInspector(page);
  first.release();
  await expect(page.locator('#grid')).toHaveAttribute('aria-busy', 'false');
}

const inspected = (page) => page.evaluate(() => window.__inspected);

test.describe('a deep link', () => {
  test('opens its asset after the first answer, even when that answer does not load it', async ({ page, fake }) => {
    const id = assetBeyondFirstPage(fake);
    const path = `/?asset=${encodeURIComponent(id)}`;
    const first = fake.on('GET /api/catalog').hold().once();
    await page.goto(path);
    await first.waitForHeld();
    await recordInspector(page);
    expect(fake.requests('GET /api/assets/*')).toHaveLength(0);
    first.release();

    await expect.poll(() => inspected(page)).toEqual([id]);
    // The link's own read, then the inspector's and its overlay's.
    const assetPath = `/api/assets/${encodeURIComponent(id)}`;
    await expect.poll(() => fake.requests('GET /api/assets/*').map((r) => r.path)).toEqual([assetPath, assetPath, assetPath]);
    expect(fake.requests('GET /api/assets/*')[0].seq).toBeGreaterThan(fake.requests('GET /api/catalog')[0].seq);
    expect(await page.evaluate(() => window.deepLinkOpened)).toBe(true);
    // The first answer's URL already carries the link.
    expect(new URL(page.url()).search).toBe(`?visual=true&preview=all&asset=${encodeURIComponent(id)}`);

    // Later answers re-open it by id (it is still not loaded) and keep it in the URL; the link itself
    // is not read again, so only the inspector's read and its overlay's are added.
    await page.locator('#sort').selectOption('title');
    await waitForCatalogue(fake, 1, { sort: 'title' });
    await expect.poll(() => inspected(page)).toEqual([id, id]);
    await expect(page).toHaveURL(new RegExp(`[?&]sort=title&asset=${encodeURIComponent(id)}$`));
    await expect.poll(() => fake.requests('GET /api/assets/*')).toHaveLength(5);
  });

  test('read after the user opened another asset leaves the panel with that asset', async ({ page, fake }) => {
    const id = assetBeyondFirstPage(fake);
    const link = fake.on(`GET /api/assets/${id}`).hold().once();
    await openRecorded(page, fake, `/?asset=${encodeURIComponent(id)}`);
    await link.waitForHeld();
    const other = await page.locator('#grid .card').first().getAttribute('data-id');
    await page.locator('#grid .card').first().locator('button.art').click();
    await expect(page.locator('#inspector')).toBeVisible();
    const late = page.waitForResponse((r) => r.url().endsWith(`/api/assets/${encodeURIComponent(id)}`));
    link.release();
    await settle(page, await late);
    await expect.poll(() => inspectedId(page)).toBe(other);
    expect(await inspected(page)).toEqual([other]);
    expect(new URL(page.url()).searchParams.getAll('asset')).toEqual([other]);
  });

  test('that fails is reported once and then dropped from the URL', async ({ page, fake, pageGuard }) => {
    pageGuard.allow(/status of 404/);
    fake.on('GET /api/assets/*').fail(404, 'Asset not found');
    await openRecorded(page, fake, '/?asset=gone-1&q=moss');
    await expect(page.locator('#toast')).toHaveText('Asset not found');
    await expect(page.locator('#toast')).toHaveClass(/\berror\b/);
    await expect(page).toHaveURL(/[?&]asset=gone-1$/);
    expect(await inspected(page)).toEqual([]);

    await page.locator('#sort').selectOption('title');
    await waitForCatalogue(fake, 1, { sort: 'title' });
    await expect(page).toHaveURL(/\?visual=true&preview=all&q=moss&sort=title$/);
    expect(fake.requests('GET /api/assets/*')).toHaveLength(1);
  });
});

test.describe('the open asset', () => {
  test('follows every answer: inspected again with fresh data while loaded, closed once a search drops it', async ({ page, fake }) => {
    await openRecorded(page, fake, '/');
    const card = page.locator('#grid .card').nth(2);
    const id = await card.getAttribute('data-id');
    await card.locator('.card-title').click();
    await expect.poll(() => inspected(page)).toEqual([id]);
    await card.locator('.art').click();
    await expect.poll(() => inspected(page)).toEqual([id, id]);
    await expect(page).toHaveURL(new RegExp(`&asset=${encodeURIComponent(id)}$`));

    await page.locator('#all').dispatchEvent('click');
    await waitForCatalogue(fake, 2);
    await expect.poll(() => inspected(page)).toEqual([id, id, id]);

    await page.locator('#search').fill('no such words anywhere');
    await waitForCatalogue(fake, 1, { q: 'no such words anywhere' });
    await expect.poll(() => page.evaluate(() => window.__closed)).toBe(1);
    await expect(page.locator('#empty')).toBeVisible();
  });
});

test.describe('keys', () => {
  test('"/" focuses the search box, but types itself inside a field', async ({ page }) => {
    await openLibrary(page);
    await page.locator('#grid').focus();
    await page.keyboard.press('/');
    await expect(page.locator('#search')).toBeFocused();
    await expect(page.locator('#search')).toHaveValue('');
    await page.keyboard.press('/');
    await expect(page.locator('#search')).toHaveValue('/');
  });

  test('Left and Right step through the loaded assets; Escape closes the inspector unless a dialog is open', async ({ page, fake }) => {
    await openRecorded(page, fake, '/');
    const ids = await page.locator('#grid .card').evaluateAll((cards) => cards.map((c) => c.dataset.id));
    await page.locator('#grid').focus();

    // Nothing is open: the arrows do nothing.
    await page.keyboard.press('ArrowRight');
    expect(await inspected(page)).toEqual([]);

    // An open asset that is not loaded: Right opens the first loaded asset, Left does nothing.
    await page.evaluate(() => {
      active = 'not-loaded';
    });
    await page.keyboard.press('ArrowLeft');
    expect(await inspected(page)).toEqual([]);
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowLeft');
    expect(await inspected(page)).toEqual([ids[0], ids[1], ids[0]]);
    await page.keyboard.press('ArrowLeft');
    expect(await inspected(page)).toEqual([ids[0], ids[1], ids[0]]);

    await page.evaluate(() => document.querySelector('#compare-dialog').showModal());
    await page.keyboard.press('Escape');
    await expect(page.locator('#compare-dialog')).not.toHaveAttribute('open');
    expect(await page.evaluate(() => window.__closed)).toBe(0);
    await page.locator('#grid').focus();
    await page.keyboard.press('Escape');
    expect(await page.evaluate(() => window.__closed)).toBe(1);
  });
});
