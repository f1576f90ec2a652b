// The `hidden` attribute wins over every feature surface's looks: in each main state of the finished
// page, nothing hidden renders and no rule of the surfaces would keep a hidden element displayed.
'use strict';
const { test, expectHiddenNotRendered, expectHiddenAlwaysWins } = require('../harness/fixtures');
const {
  openRefineStrip, openImageRecord, openInspectorOverlay, openViewer, openCompare, openBulkEditor,
  openRetirementPlan, openWorkspace, openFolder,
} = require('../support/surfaces');

test.describe.configure({ timeout: 90000 });

const STATES = [
  ['the open refine strip', openRefineStrip],
  ['the image record', openImageRecord],
  ['the inspector with its overlay', (page) => openInspectorOverlay(page)],
  ['the large viewer', openViewer],
  ['the comparison', openCompare],
  ['the bulk metadata editor', openBulkEditor],
  ['a variant retirement plan', openRetirementPlan],
  ...['tag', 'clean', 'deliver', 'collections'].map((name) => [`the ${name} workspace`, (page) => openWorkspace(page, name)]),
  ['a folder in the folders workspace', openFolder],
];

for (const [state, open] of STATES) {
  test(`hidden always wins with ${state}`, async ({ page }) => {
    await open(page);
    await expectHiddenNotRendered(page, state);
    await expectHiddenAlwaysWins(page, state);
  });
}

test('hidden always wins in the folders list view', async ({ page }) => {
  await page.addInitScript(() => localStorage.setItem('folders-view', 'list'));
  await openFolder(page);
  await expectHiddenNotRendered(page, 'the folders list');
  await expectHiddenAlwaysWins(page, 'the folders list');
});
