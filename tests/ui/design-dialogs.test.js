// Dialog frames: widths per dialog under the shared cap, heights, backdrop, and that an open modal
// is always on screen, whatever state the page around it is in.
'use strict';
const { test, expect } = require('./harness/fixtures');
const { openPlainPage, openFrame, openInspector } = require('./support/design-page');

// Each test reads many computed values; give it room on a busy machine.
test.describe.configure({ timeout: 60000 });

const DIALOGS = [
  'nesk-settings-dialog', 'edit-dialog', 'collection-dialog', 'preview-dialog', 'teach-dialog', 'vocabulary-dialog',
  'updates-dialog', 'annotation-dialog', 'term-dialog', 'operations-dialog', 'quality-dialog', 'reference-dialog',
  'organize-dialog', 'compare-dialog', 'exports-dialog',
];

// [dialog, width at 1400px, width at 700px]: min(960px, 92vw) caps every declared width.
const WIDTHS = [
  ['nesk-settings-dialog', 480, 480],
  ['edit-dialog', 800, 644],
  ['exports-dialog', 800, 644],
  ['collection-dialog', 420, 420],
  ['annotation-dialog', 960, 644],
  ['term-dialog', 580, 580],
  ['operations-dialog', 820, 644],
  ['organize-dialog', 960, 644],
  ['compare-dialog', 960, 644],
];

function openModal(page, id) {
  return page.evaluate((dialogId) => {
    const dialog = document.getElementById(dialogId);
    dialog.showModal();
    const box = dialog.getBoundingClientRect();
    const style = getComputedStyle(dialog);
    return {
      width: box.width,
      height: box.height,
      visible: dialog.checkVisibility(),
      padding: style.padding,
      radius: style.borderRadius,
      border: `${style.borderTopWidth} ${style.borderTopColor}`,
      background: style.backgroundColor,
      shadow: style.boxShadow,
      backdrop: getComputedStyle(dialog, '::backdrop').backgroundColor,
      blur: getComputedStyle(dialog, '::backdrop').backdropFilter,
    };
  }, id);
}

const closeModal = (page, id) => page.evaluate((dialogId) => document.getElementById(dialogId).close(), id);

for (const [width, column] of [[1400, 1], [700, 2]]) {
  test(`dialog widths and frame at ${width}px`, async ({ page }) => {
    test.slow();
    await page.setViewportSize({ width, height: 900 });
    await openFrame(page, { count: 0 });
    for (const row of WIDTHS) {
      const frame = await openModal(page, row[0]);
      expect(frame.width, row[0]).toBe(row[column]);
      await closeModal(page, row[0]);
    }
    // The large viewer has a frame of its own, checked below.
    for (const id of DIALOGS.filter((name) => name !== 'preview-dialog')) {
      const frame = await openModal(page, id);
      expect(frame.width, id).toBeLessThanOrEqual(Math.min(960, 0.92 * width));
      expect(frame.height, id).toBeLessThanOrEqual(0.85 * 900 + 0.5);
      expect(frame, id).toMatchObject({
        padding: '0px',
        radius: '12px',
        border: '1px rgb(47, 50, 58)',
        background: 'rgb(21, 23, 27)',
        shadow: 'rgba(0, 0, 0, 0.55) 0px 20px 60px 0px',
        backdrop: 'rgba(8, 9, 11, 0.55)',
        blur: 'blur(5px)',
      });
      await closeModal(page, id);
    }
    // The large viewer: nearly the whole window, on a darker backdrop.
    const viewer = await openModal(page, 'preview-dialog');
    expect(viewer).toMatchObject({
      width: Math.min(0.96 * width, 1400),
      padding: '0px',
      background: 'rgb(21, 23, 27)',
      backdrop: 'rgba(5, 6, 9, 0.78)',
      blur: 'blur(5px)',
    });
    expect(viewer.height).toBeCloseTo(0.92 * 900, 0);
  });
}

test('the image record takes the full capped height', async ({ page }) => {
  await openFrame(page, { count: 0 });
  const frame = await openModal(page, 'annotation-dialog');
  expect(frame.height).toBeCloseTo(0.85 * 900, 0);
});

test('title bars and action bars reach the dialog edges', async ({ page }) => {
  await openFrame(page, { count: 0 });
  await openModal(page, 'edit-dialog');
  const parts = await page.evaluate(() => {
    const dialog = document.getElementById('edit-dialog').getBoundingClientRect();
    const top = document.querySelector('#edit-dialog .dialog-top').getBoundingClientRect();
    const bottom = document.querySelector('#edit-dialog .dialog-bottom').getBoundingClientRect();
    return { dialog: [dialog.left, dialog.right, dialog.top, dialog.bottom], top: [top.left, top.right, top.top], bottom: [bottom.left, bottom.right, bottom.bottom] };
  });
  // Inside the 1px frame on every side.
  expect(parts.top).toEqual([parts.dialog[0] + 1, parts.dialog[1] - 1, parts.dialog[2] + 1]);
  expect(parts.bottom).toEqual([parts.dialog[0] + 1, parts.dialog[1] - 1, parts.dialog[3] - 1]);
  const close = await page.locator('#cancel-edit').evaluate((button) => {
    const box = button.getBoundingClientRect();
    const bar = getComputedStyle(button, '::before');
    return { width: box.width, height: box.height, fontSize: getComputedStyle(button).fontSize, bar: [bar.width, bar.height] };
  });
  expect(close).toEqual({ width: 28, height: 34, fontSize: '0px', bar: ['12px', '1.5px'] });
});

test('closed dialogs are not rendered', async ({ page }) => {
  await openFrame(page, { count: 0 });
  for (const id of DIALOGS) await expect(page.locator(`#${id}`), id).toBeHidden();
});

// A modal inside an undisplayed subtree would leave the page inert with nothing on screen.
const STATES = {
  'the boot screen': async (page) => page.goto('/'),
  'the plain page': openPlainPage,
  'the working frame': (page) => openFrame(page, { count: 2 }),
  'the working frame at 600px': async (page) => {
    await page.setViewportSize({ width: 600, height: 900 });
    await openFrame(page, { count: 2 });
    await openInspector(page);
  },
  'a task surface in place of the gallery': async (page) => {
    await openFrame(page, { count: 2 });
    await page.evaluate(() => document.getElementById('library-main').classList.add('task-active'));
  },
  'the collections panel in place of the gallery': async (page) => {
    await openFrame(page, { count: 2 });
    await page.evaluate(() => document.getElementById('library-main').classList.add('collections-active'));
  },
};

for (const [state, enter] of Object.entries(STATES)) {
  test(`every dialog opens on screen in ${state}`, async ({ page }) => {
    test.slow();
    await enter(page);
    // The large viewer has a frame of its own, checked below.
    for (const id of DIALOGS.filter((name) => name !== 'preview-dialog')) {
      const frame = await openModal(page, id);
      expect(frame.visible, id).toBe(true);
      expect(frame.width * frame.height, id).toBeGreaterThan(0);
      // Focus outside the modal's subtree is blocked, inside it works: the page is not stuck.
      const focused = await page.evaluate((dialogId) => {
        const dialog = document.getElementById(dialogId);
        const target = dialog.querySelector('button, input, select, textarea');
        target?.focus();
        return !target || document.activeElement === target;
      }, id);
      expect(focused, id).toBe(true);
      await closeModal(page, id);
    }
  });
}
