// Steps the studio status, team administration and settings suites share.
'use strict';
const { expect } = require('@playwright/test');
const { openLibrary, press } = require('../support/library');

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

// Opens the library, waits until the signed-in user is known, and opens the dialog from an entry.
async function openStatus(page, entry = '#open-operations') {
  await openLibrary(page);
  await expect.poll(() => page.evaluate(() => window.studioRole !== undefined)).toBe(true);
  await press(page.locator(entry));
  await expect(dialog(page)).toHaveAttribute('open', '');
}

// Closes the dialog the way a person does and waits for it to be gone.
async function closeStatus(page) {
  await press(page.locator('#close-operations'));
  await expect(dialog(page)).not.toHaveAttribute('open', '');
}

module.exports = { content, dialog, errorLine, toastLine, blockTexts, textOf, openStatus, closeStatus, openLibrary, press };
