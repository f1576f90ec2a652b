// The large viewer: previous and next over the loaded results, the filmstrip around the open asset,
// zoom, full screen and its keys.
'use strict';
const { test, expect, press, openLibrary, cardIds, recordToasts, toasts } = require('./helpers');
const { inspectedId } = require('../support/library');

test.describe.configure({ timeout: 60000 });
test.use({ studio: { assets: 60, pageSize: 40 } });

const viewer = (page) => page.locator('#preview-dialog');
const filmstripIds = (page) => page.locator('#viewer-filmstrip button').evaluateAll((buttons) => buttons.map((b) => b.getAttribute('data-viewer-asset')));
const currentInStrip = (page) => page.locator('#viewer-filmstrip button[aria-current="true"]').evaluateAll((buttons) => buttons.map((b) => b.getAttribute('data-viewer-asset')));
const titleOf = (fake, id) => fake.state.entry(id).record.metadata.title;

// Opens the inspector on a card and the viewer from the inspector's picture.
async function openViewer(page, id) {
  await press(page.locator(`#grid .card[data-id="${id}"] .art`));
  await expect.poll(() => inspectedId(page)).toBe(id);
  await press(page.locator('#inspector #expand-preview'));
  await expect(viewer(page)).toHaveAttribute('open', '');
}

test('the filmstrip shows 5 loaded assets before the open one and 7 after it, the open one marked current', async ({ page }) => {
  await openLibrary(page);
  const ids = await cardIds(page);
  expect(ids).toHaveLength(40);
  await openViewer(page, ids[2]);
  await expect.poll(() => filmstripIds(page)).toEqual(ids.slice(0, 10));
  expect(await currentInStrip(page)).toEqual([ids[2]]);
  await expect(page.locator('#viewer-filmstrip')).toHaveAttribute('aria-label', 'Loaded artwork filmstrip');

  await press(page.locator('#close-preview'));
  await openViewer(page, ids[19]);
  await expect.poll(() => filmstripIds(page)).toEqual(ids.slice(14, 27));

  // A thumbnail of the strip steps the inspector and the viewer there, and the strip follows.
  await press(page.locator(`#viewer-filmstrip button[data-viewer-asset="${ids[24]}"]`));
  await expect.poll(() => currentInStrip(page)).toEqual([ids[24]]);
  expect(await filmstripIds(page)).toEqual(ids.slice(19, 32));
  expect(await page.evaluate(() => active)).toBe(ids[24]);
});

test('previous and next step through the loaded results; past the last one the status line says so', async ({ page, fake }) => {
  await recordToasts(page);
  await openLibrary(page);
  const ids = await cardIds(page);
  await openViewer(page, ids[38]);
  await press(page.locator('#viewer-next'));
  await expect(page.locator('#preview-caption')).toHaveText(titleOf(fake, ids[39]));
  expect(await page.evaluate(() => active)).toBe(ids[39]);

  await press(page.locator('#viewer-next'));
  await expect.poll(() => toasts(page)).toContain('No further loaded artwork. Load more results to continue.');
  await expect(page.locator('#preview-caption')).toHaveText(titleOf(fake, ids[39]));
  expect(await page.evaluate(() => active)).toBe(ids[39]);

  await press(page.locator('#viewer-prev'));
  await expect(page.locator('#preview-caption')).toHaveText(titleOf(fake, ids[38]));
});

test('Left and Right in the viewer step it, but not while the zoom range has the focus', async ({ page, fake }) => {
  await openLibrary(page);
  const ids = await cardIds(page);
  await openViewer(page, ids[5]);
  await page.locator('#close-preview').focus();
  await page.keyboard.press('ArrowRight');
  await expect(page.locator('#preview-caption')).toHaveText(titleOf(fake, ids[6]));
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  await expect(page.locator('#preview-caption')).toHaveText(titleOf(fake, ids[4]));

  await page.locator('#viewer-zoom').focus();
  await page.keyboard.press('ArrowRight');
  await expect(page.locator('#viewer-zoom')).toHaveValue('1.1');
  expect(await page.evaluate(() => active)).toBe(ids[4]);
  await expect(page.locator('#preview-caption')).toHaveText(titleOf(fake, ids[4]));
});

test('zoom widens the picture beyond its area; closing at zoom 3 and opening again shows zoom 1', async ({ page }) => {
  await openLibrary(page);
  const ids = await cardIds(page);
  await openViewer(page, ids[0]);
  const zoom = page.locator('#viewer-zoom');
  await zoom.fill('3');
  const picture = page.locator('#large-preview');
  await expect(picture).toHaveCSS('--viewer-zoom', '3');
  const widths = await picture.evaluate((area) => [area.clientWidth, area.scrollWidth]);
  expect(widths[1]).toBeGreaterThan(widths[0] * 2);

  await press(page.locator('#close-preview'));
  await press(page.locator('#inspector #expand-preview'));
  await expect(viewer(page)).toHaveAttribute('open', '');
  await expect(zoom).toHaveValue('1');
  await expect(picture).toHaveCSS('--viewer-zoom', '1');
});

test('a viewer closed and opened again before the close event arrives keeps its picture, steps and a fresh zoom', async ({ page, fake }) => {
  await openLibrary(page);
  const ids = await cardIds(page);
  await openViewer(page, ids[19]);
  await page.locator('#viewer-zoom').fill('3');
  // Closing and opening in one task puts the close event after the new opening, as a busy page does.
  await page.evaluate(() => new Promise((resolve) => {
    const dialog = document.querySelector('#preview-dialog');
    dialog.addEventListener('close', () => resolve(), { once: true });
    document.querySelector('#close-preview').click();
    document.querySelector('#inspector #expand-preview').click();
  }));
  await expect(viewer(page)).toHaveAttribute('open', '');
  await expect(page.locator('#large-preview img')).toHaveCount(1);
  await expect(page.locator('#viewer-zoom')).toHaveValue('1');
  await expect(page.locator('#large-preview')).toHaveCSS('--viewer-zoom', '1');

  await press(page.locator(`#viewer-filmstrip button[data-viewer-asset="${ids[24]}"]`));
  await expect(page.locator('#preview-caption')).toHaveText(titleOf(fake, ids[24]));
  await expect.poll(() => currentInStrip(page)).toEqual([ids[24]]);
});

test('a step whose asset arrives after the viewer closed changes nothing', async ({ page, fake }) => {
  await openLibrary(page);
  const ids = await cardIds(page);
  await openViewer(page, ids[0]);
  const held = fake.on(`GET /api/assets/${ids[1]}`).hold().once();
  await press(page.locator('#viewer-next'));
  await held.waitForHeld();
  await press(page.locator('#close-preview'));
  held.release();
  await expect.poll(() => page.evaluate(() => window.inspectedAsset.id)).toBe(ids[1]);
  await expect(viewer(page)).not.toHaveAttribute('open', '');
  await expect(page.locator('#large-preview')).toBeEmpty();
});

test('a refused full screen shows its reason as an error', async ({ page }) => {
  await recordToasts(page);
  await openLibrary(page);
  const ids = await cardIds(page);
  await openViewer(page, ids[0]);
  await page.evaluate(() => {
    HTMLElement.prototype.requestFullscreen = () => Promise.reject(new TypeError('Permissions check failed'));
  });
  await press(page.locator('#viewer-fullscreen'));
  await expect.poll(() => toasts(page)).toContain('Permissions check failed');
  await expect(page.locator('#toast')).toHaveClass(/error/);
});
