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

// What the viewer's picture area shows: its inner box (inside the padding, at the present scroll),
// the picture's box and natural size, and what a person sees at the area's centre and corners.
function viewOfPicture(area) {
  const img = area.querySelector('img');
  const style = getComputedStyle(area);
  const outer = area.getBoundingClientRect();
  const inner = {
    left: outer.left + parseFloat(style.borderLeftWidth),
    top: outer.top + parseFloat(style.borderTopWidth),
  };
  inner.right = inner.left + area.clientWidth;
  inner.bottom = inner.top + area.clientHeight;
  const pad = { x: parseFloat(style.paddingLeft) + parseFloat(style.paddingRight), y: parseFloat(style.paddingTop) + parseFloat(style.paddingBottom) };
  const box = img.getBoundingClientRect();
  // Points well inside the visible part of the area, clear of its padding.
  const seen = (x, y) => document.elementFromPoint(x, y) === img;
  const cx = (inner.left + inner.right) / 2;
  const cy = (inner.top + inner.bottom) / 2;
  return {
    room: { width: area.offsetWidth - parseFloat(style.borderLeftWidth) - parseFloat(style.borderRightWidth) - pad.x,
      height: area.offsetHeight - parseFloat(style.borderTopWidth) - parseFloat(style.borderBottomWidth) - pad.y },
    scrolls: { x: area.scrollWidth > area.clientWidth, y: area.scrollHeight > area.clientHeight },
    inner,
    box: { left: box.left, top: box.top, right: box.right, bottom: box.bottom, width: box.width, height: box.height },
    natural: { width: img.naturalWidth, height: img.naturalHeight },
    centreSeen: seen(cx, cy),
  };
}

// [what the picture is, the file's width and height; its preview is at most 960 on its long edge]
const SHAPES = [
  ['a wide landscape picture', 3840, 1620],
  ['a tall portrait picture', 1200, 2400],
  ['a picture smaller than the area', 200, 150],
];

for (const [what, width, height] of SHAPES) {
  test(`zoom 1 shows all of ${what} without scrolling; zoom 2 and 3 scale it from there, every part reachable`, async ({ page, fake }) => {
    const [first] = fake.state.list();
    const { file } = fake.state.file(first.mediaFileId);
    Object.assign(file, { width, height });
    await openLibrary(page);
    await openViewer(page, first.record.id);
    const img = page.locator('#large-preview img');
    await expect(img).toHaveAttribute('data-preview-detail', 'ready');
    const area = page.locator('#large-preview');

    await expect.poll(() => area.evaluate(viewOfPicture).then((v) => v.scrolls)).toEqual({ x: false, y: false });
    const fitted = await area.evaluate(viewOfPicture);
    const ratio = fitted.natural.width / fitted.natural.height;
    // Fitted: the picture keeps its proportions, fills the area along one side and lies inside it.
    expect(Math.abs(fitted.box.width / fitted.box.height - ratio) / ratio).toBeLessThan(0.01);
    expect(Math.min(fitted.room.width - fitted.box.width, fitted.room.height - fitted.box.height)).toBeLessThanOrEqual(1);
    expect(fitted.box.left).toBeGreaterThanOrEqual(fitted.inner.left - 0.5);
    expect(fitted.box.top).toBeGreaterThanOrEqual(fitted.inner.top - 0.5);
    expect(fitted.box.right).toBeLessThanOrEqual(fitted.inner.right + 0.5);
    expect(fitted.box.bottom).toBeLessThanOrEqual(fitted.inner.bottom + 0.5);
    expect(fitted.centreSeen).toBe(true);

    for (const zoom of [2, 3]) {
      await page.locator('#viewer-zoom').fill(String(zoom));
      await area.evaluate((el) => el.scrollTo(0, 0));
      await expect.poll(() => area.evaluate(viewOfPicture).then((v) => Math.round(v.box.width))).toBe(Math.round(fitted.box.width * zoom));
      const start = await area.evaluate(viewOfPicture);
      expect(start.box.height, `height at zoom ${zoom}`).toBeCloseTo(fitted.box.height * zoom, 0);
      // The picture begins inside the area and is what shows in its middle.
      expect(start.box.left).toBeGreaterThanOrEqual(start.inner.left - 0.5);
      expect(start.box.top).toBeGreaterThanOrEqual(start.inner.top - 0.5);
      expect(start.centreSeen, `the middle of the area at zoom ${zoom}`).toBe(true);
      // Scrolled to the far end both ways, the picture's far corner is in view.
      await area.evaluate((el) => el.scrollTo(el.scrollWidth, el.scrollHeight));
      const end = await area.evaluate(viewOfPicture);
      expect(end.box.right).toBeLessThanOrEqual(end.inner.right + 0.5);
      expect(end.box.bottom).toBeLessThanOrEqual(end.inner.bottom + 0.5);
      expect(end.centreSeen, `the middle of the area scrolled to the end at zoom ${zoom}`).toBe(true);
    }
  });
}

test('Full screen puts the picture area on the whole screen with the picture fitted, and closing the viewer leaves it', async ({ page }) => {
  await recordToasts(page);
  await openLibrary(page);
  const ids = await cardIds(page);
  await openViewer(page, ids[0]);
  await expect(page.locator('#large-preview img')).toHaveAttribute('data-preview-detail', 'ready');
  await page.locator('#viewer-fullscreen').click();
  await expect.poll(() => page.evaluate(() => document.fullscreenElement && document.fullscreenElement.id)).toBe('large-preview');
  const screen = page.viewportSize();
  await expect.poll(() => page.locator('#large-preview').evaluate((el) => {
    const box = el.getBoundingClientRect();
    return [Math.round(box.width), Math.round(box.height)];
  })).toEqual([screen.width, screen.height]);
  await expect.poll(() => page.locator('#large-preview').evaluate(viewOfPicture).then((v) => [v.scrolls, v.centreSeen,
    Math.min(v.room.width - v.box.width, v.room.height - v.box.height) <= 1])).toEqual([{ x: false, y: false }, true, true]);
  expect(await toasts(page)).toEqual([]);

  await page.evaluate(() => document.getElementById('close-preview').click());
  await expect.poll(() => page.evaluate(() => document.fullscreenElement)).toBeNull();
  await expect(viewer(page)).not.toHaveAttribute('open', '');
});
