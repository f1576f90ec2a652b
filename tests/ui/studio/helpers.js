// Steps the studio status, team administration and settings suites share.
'use strict';
const { expect: baseExpect } = require('../harness/fixtures');
const { press } = require('../support/library');

// A busy machine can take several seconds to draw a rebuilt dialog.
const expect = baseExpect.configure({ timeout: 15000 });

// The dialogs need the studio's service and people, not a full catalogue: a few assets keep each
// page load light. Pass it to test.use and to every fake.reset.
const STUDIO = Object.freeze({ assets: 8, pageSize: 8 });

const content = (page) => page.locator('#operations-content');
const dialog = (page) => page.locator('#operations-dialog');
const errorLine = (page) => page.locator('#operations-error');
const toastLine = (page) => page.locator('#toast');

// The texts of the dialog content's blocks in order; a line break counts as "\n".
function blockTexts(page, selector = '#operations-content') {
  return page.locator(selector).evaluate((root) =>
    [...root.children].map((block) => {
      const copy = block.cloneNode(true);
      copy.querySelectorAll('br').forEach((br) => br.replaceWith('\n'));
      return copy.textContent;
    }));
}

// The text of one element; a line break counts as "\n".
function textOf(locator) {
  return locator.evaluate((element) => {
    const copy = element.cloneNode(true);
    copy.querySelectorAll('br').forEach((br) => br.replaceWith('\n'));
    return copy.textContent;
  });
}

// Opens the page and waits until the signed-in user is known (the catalogue may still be drawing).
async function openPage(page) {
  await page.goto('/');
  await expect.poll(() => page.evaluate(() => window.studioRole !== undefined)).toBe(true);
}

// Opens the page and the dialog from one of its entries.
async function openStatus(page, entry = '#open-operations') {
  await openPage(page);
  await press(page.locator(entry));
  await expect(dialog(page)).toHaveAttribute('open', '');
}

// Closes the dialog with its × button and waits until it has emptied itself.
async function closeStatus(page) {
  await press(page.locator('#close-operations'));
  await expect(dialog(page)).not.toHaveAttribute('open', '');
  await expect(content(page)).toBeEmpty();
}

module.exports = { expect, STUDIO, content, dialog, errorLine, toastLine, blockTexts, textOf, openPage, openStatus, closeStatus, press };
