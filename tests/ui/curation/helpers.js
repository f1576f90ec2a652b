// Steps the curation suites share: the library opened with its signed-in role known, the organize
// dialog's parts, and opening its tools from their entries.
'use strict';
const { expect: baseExpect } = require('../harness/fixtures');
const { settle, press, allowFailedAnswer, pauseClock } = require('../support/library');

// A loaded machine can take seconds to draw the dialog.
const expect = baseExpect.configure({ timeout: 15000 });

const dialog = (page) => page.locator('#organize-dialog');
const title = (page) => page.locator('#organize-title');
const content = (page) => page.locator('#organize-content');
const errorLine = (page) => page.locator('#organize-error');
const toast = (page) => page.locator('#toast');

// Opens the library and waits until the first catalogue answer is drawn and the role is known.
async function openLibrary(page, { clock = false } = {}) {
  if (clock) await page.clock.install();
  await page.goto('/', { waitUntil: 'domcontentloaded' });
  await expect(page.locator('body')).not.toHaveClass(/app-loading/);
  await expect.poll(() => page.evaluate(() => window.studioRole || null)).not.toBeNull();
  // From here only the test moves the page's clock.
  if (clock) await pauseClock(page);
}

// Opens a tool from its entry (the click goes to the element itself: the layout decides later where
// the entries sit and who sees them).
async function openTool(page, entry, heading) {
  await press(page.locator(entry));
  await expect(dialog(page)).toHaveAttribute('open', '');
  await expect(title(page)).toHaveText(heading);
}

const openVocabulary = (page) => openTool(page, '#open-vocabulary-admin', 'Vocabulary & aliases');
const openSavedSearches = (page) => openTool(page, '#manage-searches', 'Saved searches');

// Opens duplicate review and waits for a tab's first render.
async function openDuplicates(page, ready = '[data-duplicate-tab]') {
  await openTool(page, '#open-duplicates', 'Duplicate review');
  await expect(content(page).locator(ready).first()).toBeAttached();
}

// Presses a tab of duplicate review.
const tab = (page, name) => press(content(page).locator(`[data-duplicate-tab="${name}"]`));

// Waits until the page has the last answer of this kind and has run what it queued in reply.
async function answered(page, fake, description) {
  await fake.requests(description).at(-1).finished;
  await settle(page);
}

// Counts the requests of one kind the fake has seen.
const count = (fake, description) => fake.requests(description).length;

module.exports = {
  expect, dialog, title, content, errorLine, toast, openLibrary, openTool, openVocabulary, openSavedSearches, openDuplicates,
  tab, answered, count, settle, press, allowFailedAnswer,
};
