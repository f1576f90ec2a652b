// Opens the feature surfaces the style sheets dress, each in the working frame of the layout shell
// and through the page's own entry points, so that tests and screenshots look at the real markup.
'use strict';
const { expect: baseExpect } = require('@playwright/test');
const { openFrame } = require('./design-page');

// A loaded machine can take seconds to draw a surface.
const expect = baseExpect.configure({ timeout: 15000 });

const press = (locator) => locator.dispatchEvent('click');

// Waits for the pictures in the window to decode (the others are lazy and would never load).
const picturesSettled = (page) => page.evaluate(() => Promise.all([...document.images]
  .filter((img) => img.getBoundingClientRect().top < window.innerHeight)
  .map((img) => img.decode().catch(() => {}))));

// The working frame once the signed-in role is known (role gates decide what the rail shows).
async function openWorkingFrame(page, options) {
  await openFrame(page, options);
  await page.waitForFunction(() => window.studioRole !== undefined);
}

// The refine strip opened from the top bar, with a chosen chip in the first facet.
async function openRefineStrip(page) {
  await openWorkingFrame(page);
  await press(page.locator('#toggle-refine'));
  await expect(page.locator('.refine-host.open .refine-facet .refine-chip').first()).toBeVisible();
}

// The image record of the first loaded asset, opened as every surface opens it.
async function openImageRecord(page) {
  await openWorkingFrame(page);
  await page.evaluate(async () => {
    const record = await api('/api/assets/' + encodeURIComponent(data.assets[0].id));
    await window.openImageRecord(record);
  });
  await expect(page.locator('#annotation-dialog .term-choice').first()).toBeVisible();
  await picturesSettled(page);
}

// The inspector of the first card with its overlay built; `untagged` answers its record without any
// list value, so the overlay has no tags to show.
async function openInspectorOverlay(page, { untagged = false } = {}) {
  if (untagged) {
    await page.route('**/api/assets/*', async (route) => {
      const response = await route.fetch();
      const record = await response.json();
      const metadata = record.metadata || {};
      for (const [key, value] of Object.entries(metadata)) if (Array.isArray(value)) metadata[key] = [];
      Object.assign(metadata, { kind: 'Unclassified', status: '' });
      await route.fulfill({ response, json: record });
    });
  }
  await openWorkingFrame(page);
  await press(page.locator('#grid .card button.art').first());
  await expect(page.locator('#inspector-overlay :is(.insp-tags, .insp-tags-empty)')).toBeVisible();
  await picturesSettled(page);
}

// The large viewer opened from the inspector's picture, its film strip drawn.
async function openViewer(page) {
  await openInspectorOverlay(page);
  await press(page.locator('#expand-preview'));
  await expect(page.locator('#preview-dialog[open] .viewer-filmstrip button[aria-current="true"]')).toBeVisible();
  await expect(page.locator('#large-preview img')).toBeVisible();
  await page.locator('#large-preview img').evaluate((img) => img.decode().catch(() => {}));
}

// The comparison of the first two cards, opened from the rail.
async function openCompare(page) {
  await openWorkingFrame(page);
  for (let i = 0; i < 2; i++) await page.locator('#grid .card-select').nth(i).check();
  await press(page.locator('#compare-selected'));
  await expect(page.locator('#compare-dialog[open] .compare-pan')).toHaveCount(2);
  await picturesSettled(page);
}

// The metadata editor over the first two cards: a bulk edit, whose fields wait for their box.
async function openBulkEditor(page) {
  await openWorkingFrame(page);
  await page.evaluate(() => openEditor(data.assets.slice(0, 2)));
  await expect(page.locator('#edit-dialog[open] .field-label input').first()).toBeVisible();
}

// Duplicate review's plan to retire one side of the first near pair, its danger button waiting for
// the acknowledgement.
async function openRetirementPlan(page) {
  await openWorkingFrame(page);
  await page.evaluate(() => reviewDuplicates('near'));
  await press(page.locator('#organize-content section.near-pair [data-retire-near]').first());
  await expect(page.locator('#organize-content .retirement-comparison')).toBeVisible();
  await picturesSettled(page);
}

// A workspace chosen from the rail, with what it opens drawn.
const WORKSPACE_READY = {
  find: '#grid .card',
  tag: '#annotation-dialog.task-surface[open] .term-choice',
  clean: '#organize-dialog.task-surface[open] [data-duplicate-tab]',
  deliver: '#exports-dialog.task-surface[open] .export-basket-list',
  collections: '#library-main.collections-active #collections-workspace',
  folders: 'body[data-workspace="folders"] #folders-content .folders-row',
};

async function openWorkspace(page, name) {
  await openWorkingFrame(page);
  if (name !== 'find') await press(page.locator(`.workspace-rail [data-workspace="${name}"]`));
  await expect(page.locator(WORKSPACE_READY[name]).first()).toBeVisible();
  await picturesSettled(page);
}

// The folder browser inside the sample tree's Art folder, every preview settled.
async function openFolder(page) {
  await openWorkspace(page, 'folders');
  await press(page.locator('.folders-root[data-root="/share/Art"]'));
  await expect(page.locator('#folders-content .folders-row[data-name="cover.JPG"]')).toBeVisible();
  await page.waitForFunction(() => !document.querySelector('#folders-content .preview-pending'));
}

module.exports = {
  press,
  openWorkingFrame,
  openRefineStrip,
  openImageRecord,
  openInspectorOverlay,
  openViewer,
  openCompare,
  openBulkEditor,
  openRetirementPlan,
  openWorkspace,
  openFolder,
};
