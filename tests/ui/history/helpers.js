// Steps the history, viewer, compare, collections and search-box suites share.
'use strict';
const { test, expect: baseExpect, expectNoHostileScript } = require('../harness/fixtures');
const { settle, press, allowFailedAnswer, pauseClock } = require('../support/library');

// A loaded machine can take seconds to draw a page of cards.
const expect = baseExpect.configure({ timeout: 15000 });

// First-page catalogue queries: next pages carry `offset`, facet-only queries `limit`.
const FIRST_PAGES = { query: { offset: null, limit: null } };
const catalogueQueries = (fake) => fake.requests('GET /api/catalog', FIRST_PAGES);

// Opens the page and waits until the first answer is drawn and settled.
async function openLibrary(page, path = '/') {
  await page.goto(path, { waitUntil: 'domcontentloaded' });
  await expect(page.locator('body')).not.toHaveClass(/app-loading/);
  await expect(page.locator('#grid')).toHaveAttribute('aria-busy', 'false');
}

// Waits until the page has drawn the answer of the `count`-th first-page query.
async function catalogueDrawn(page, fake, count) {
  await expect.poll(() => catalogueQueries(fake).length).toBeGreaterThanOrEqual(count);
  await catalogueQueries(fake)[count - 1].finished;
  await settle(page);
  await expect(page.locator('#grid')).toHaveAttribute('aria-busy', 'false');
}

// Goes Back or Forward (by `delta`) and waits until the restore has ended.
async function travel(page, delta) {
  // The page's own listener was added first, so the restore has begun when this one runs.
  await page.evaluate((d) => new Promise((resolve) => {
    window.addEventListener('popstate', () => resolve(), { once: true });
    history.go(d);
  }), delta);
  await expect.poll(() => page.evaluate(() => rovovRestoring)).toBe(false);
}

const cardIds = (page) => page.locator('#grid .card').evaluateAll((cards) => cards.map((c) => c.getAttribute('data-id')));
const selectedIds = (page) => page.evaluate(() => [...selected]);
const toastText = (page) => page.locator('#toast');

// Keeps every text the status line shows, since a message may be gone before a busy test looks.
async function recordToasts(page) {
  await page.addInitScript(() => {
    window.__toasts = [];
    document.addEventListener('DOMContentLoaded', () => {
      const line = document.getElementById('toast');
      new MutationObserver(() => {
        const text = line.textContent;
        if (text && window.__toasts.at(-1) !== text) window.__toasts.push(text);
      }).observe(line, { childList: true, characterData: true, subtree: true });
    });
  });
}
const toasts = (page) => page.evaluate(() => window.__toasts);

module.exports = {
  test, expect, expectNoHostileScript, settle, press, allowFailedAnswer,
  catalogueQueries, openLibrary, catalogueDrawn, travel, cardIds, selectedIds, toastText, recordToasts, toasts, pauseClock,
};
