// Steps the workspace suites share: the library opened with its preferences read and its role known,
// the rail, the task surfaces and the account's stored layout.
'use strict';
const { expect: baseExpect } = require('../harness/fixtures');
const { SMALL_STUDIO, settle, press, allowFailedAnswer } = require('../support/library');

// A loaded machine can take seconds to draw the page.
const expect = baseExpect.configure({ timeout: 15000 });

const WORKSPACES = ['find', 'tag', 'clean', 'deliver', 'collections', 'folders'];
const ROLES = ['viewer', 'contributor', 'reviewer', 'librarian', 'admin'];

const rail = (page, name) => page.locator(`button[data-workspace="${name}"]`);
const main = (page) => page.locator('#library-main');
const toast = (page) => page.locator('#toast');

// Opens the library and waits for the first answer and the first read of the preferences (and, unless
// `role` is false, for the signed-in role).
async function openLibrary(page, { address = '/', clock = false, role = true } = {}) {
  if (clock) await page.clock.install();
  await page.goto(address, { waitUntil: 'domcontentloaded' });
  await expect(page.locator('body')).not.toHaveClass(/app-loading/);
  await page.evaluate(() => personalReady);
  if (role) await expect.poll(() => page.evaluate(() => window.studioRole || null)).not.toBeNull();
}

// Records every text the status line shows, so that a test can find a message another one replaced.
async function recordToasts(page) {
  await page.addInitScript(() => {
    window.__toasts = [];
    const observer = new MutationObserver(() => {
      const line = document.getElementById('toast');
      if (!line || line.hidden) return;
      const shown = [line.textContent, line.classList.contains('error')];
      const last = window.__toasts[window.__toasts.length - 1];
      if (!last || last[0] !== shown[0] || last[1] !== shown[1]) window.__toasts.push(shown);
    });
    observer.observe(document, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ['hidden', 'class'] });
  });
}
const toasts = (page) => page.evaluate(() => window.__toasts);

// Chooses a workspace from its rail button.
const choose = (page, name) => press(rail(page, name));

// The rail's pressed states, by workspace.
const pressedRail = (page) => page.locator('button[data-workspace]').evaluateAll((buttons) =>
  Object.fromEntries(buttons.map((b) => [b.getAttribute('data-workspace'), b.getAttribute('aria-pressed')])));

// How a dialog is shown: 'closed', 'modal', or 'surface' (open without a modal frame inside the main
// column, carrying the surface class).
const shownAs = (page, id) => page.evaluate((dialogId) => {
  const dialog = document.getElementById(dialogId);
  if (!dialog.open) return 'closed';
  if (dialog.matches(':modal')) return 'modal';
  const inMain = dialog.parentElement === document.getElementById('library-main');
  return inMain && dialog.classList.contains('task-surface') ? 'surface' : 'open elsewhere';
}, id);

// The account's stored layout and the layout writes the page sent, in order.
const storedLayout = (fake) => fake.state.personalOf().layout;
const layoutWrites = (fake) => fake.requests('POST /api/personal').map((e) => e.json).filter((body) => body.layout);

// Waits until every layout write the page queued so far has been answered and handled.
const layoutSettled = (page) => page.evaluate(() => layoutWrites);

module.exports = {
  expect, SMALL_STUDIO, WORKSPACES, ROLES, settle, press, allowFailedAnswer,
  rail, main, toast, recordToasts, toasts, openLibrary, choose, pressedRail, shownAs, storedLayout, layoutWrites, layoutSettled,
};
