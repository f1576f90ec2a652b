// Shared steps of the folder browser tests: open the page, enter Folders, and find its rows.
'use strict';
const { expect: baseExpect } = require('../harness/fixtures');
const { SMALL_STUDIO, openLibrary } = require('../support/library');

// A loaded machine can take seconds to draw a page; assertions wait that long.
const expect = baseExpect.configure({ timeout: 15000 });

const FOLDERS_STUDIO = SMALL_STUDIO;

const content = (page) => page.locator('#folders-content');
const rows = (page) => page.locator('#folders-content .folders-row');
const row = (page, name) => page.locator('#folders-content .folders-row').filter({ has: page.locator('.folders-name', { hasText: name }) }).first();
const rowByName = (page, name) => page.locator(`#folders-content .folders-row[data-name="${name.replace(/["\\]/g, '\\$&')}"]`);
const errorLine = (page) => page.locator('#folders-error');
const crumbTexts = (page) => page.locator('#folders-breadcrumb').evaluate((nav) => nav.textContent);
const names = (page) => page.locator('#folders-content .folders-row').evaluateAll((all) => all.map((r) => r.dataset.name));

// Loads the library and switches to Folders with the rail button.
async function openFolders(page, address = '/') {
  await openLibrary(page, address);
  await page.locator('#open-folders').dispatchEvent('click');
  await expect(page.locator('#folders-workspace')).toBeVisible();
}

// Waits until the folder at `path` is the one shown (its last crumb opens it).
async function shown(page, path) {
  await expect(page.locator('#folders-breadcrumb [aria-current]')).toHaveAttribute('data-crumb', path);
  await expect(page.locator('#folders-stats')).toHaveText(/items/);
}

// Opens a folder from the root list or the current listing by its row. The click goes to the row
// itself; the tests that tell single and double clicks apart use the mouse.
async function enter(page, name, path) {
  await row(page, name).dispatchEvent('click');
  await shown(page, path);
}

module.exports = { expect, FOLDERS_STUDIO, content, rows, row, rowByName, errorLine, crumbTexts, names, openFolders, shown, enter };
