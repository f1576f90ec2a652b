// Shared steps of the refine strip tests: opening the library with the strip ready, locating its
// facets and chips, and waiting on the page's own state.
'use strict';
const { test, expect: baseExpect } = require('../harness/fixtures');
const { pauseClock } = require('../support/library');
const { searchCatalogue } = require('../../fake-upstream/state/catalogue');

// A loaded machine can take seconds to draw the page; assertions wait that long.
const expect = baseExpect.configure({ timeout: 15000 });

// The strip's own facet queries carry `limit=0`; the catalogue loop's never do.
const FACETS = ['GET /api/catalog', { query: { limit: '0' } }];
const facetRequests = (fake, query = {}) => fake.requests({ method: 'GET', path: '/api/catalog', query: { limit: '0', ...query } });

// A CSS string literal for an attribute selector.
const cssString = (text) => `"${String(text).replace(/["\\]/g, '\\$&').replace(/\n/g, '\\a ')}"`;

const host = (page) => page.locator('#refine-host');
const facet = (page, field) => page.locator(`#refine-host .refine-facet[data-field=${cssString(field)}]`);
const chip = (page, field, value) => facet(page, field).locator(`.refine-chip[data-value=${cssString(value)}]`);
const chipValues = (page, field) => facet(page, field).locator('.refine-chip').evaluateAll((all) => all.map((c) => c.dataset.value));
const chosenValues = (page, field) => facet(page, field).locator('.refine-chip.chosen').evaluateAll((all) => all.map((c) => c.dataset.value));

// Opens the page and waits until the strip has built itself (after its first two requests), which
// is also when it takes over the Refine button.
async function openLibrary(page, path = '/') {
  await page.goto(path, { waitUntil: 'domcontentloaded' });
  await expect(page.locator('body')).not.toHaveClass(/app-loading/);
  await expect(page.locator('#grid')).toHaveAttribute('aria-busy', 'false');
  await expect(host(page)).toBeAttached();
}

async function openStrip(page, path = '/') {
  await openLibrary(page, path);
  await page.locator('#toggle-refine').click();
  await expect(host(page)).toBeVisible();
  await expect(page.locator('#toggle-refine')).toHaveAttribute('aria-expanded', 'true');
}

// The chosen values of a field as the page URL holds them.
async function urlValues(page, field) {
  return new URL(page.url()).searchParams.getAll(field);
}

async function expectUrl(page, field, values) {
  await expect.poll(() => urlValues(page, field)).toEqual(values);
}

// The live filters of the core: what the next catalogue query sends.
const liveValues = (page, field) => page.evaluate((key) => RovovSearch.values(filters[key]), field);

// The catalogue's own count of each value of `field` over the assets that the search `search`
// matches, recounted from the studio.
function catalogueCounts(fake, search, field) {
  const { matches } = searchCatalogue(fake.state, new URLSearchParams(search), fake.state.user);
  const counts = new Map();
  for (const { record } of matches) for (const value of new Set(record.metadata[field] || [])) counts.set(value, (counts.get(value) || 0) + 1);
  return counts;
}

// The chips of a facet as [value, count text or null].
const chipCounts = (page, field) => facet(page, field).locator('.refine-chip').evaluateAll((all) => all.map((c) => {
  const badge = c.querySelector('.refine-chip-count');
  return [c.dataset.value, badge ? badge.textContent : null];
}));

// Counts facet requests the page has settled (answered, failed or aborted); installed before the
// page opens, so a test can wait until a late answer has reached the page.
async function traceFacets(page) {
  await page.addInitScript(() => {
    window.__facets = { sent: 0, settled: 0 };
    const plain = window.fetch;
    window.fetch = function (input, init) {
      const url = String(input instanceof Request ? input.url : input);
      const tracked = url.includes('/api/catalog?') && new URL(url, location.href).searchParams.get('limit') === '0';
      const sent = plain.call(this, input, init);
      if (!tracked) return sent;
      window.__facets.sent += 1;
      const done = () => setTimeout(() => { window.__facets.settled += 1; }, 0);
      sent.then((response) => response.clone().text().then(done, done), done);
      return sent;
    };
  });
}

async function facetsSettled(page) {
  await expect.poll(() => page.evaluate(() => window.__facets.sent > 0 && window.__facets.sent === window.__facets.settled)).toBe(true);
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
}

module.exports = {
  test, expect, FACETS, facetRequests, cssString, host, facet, chip, chipValues, chosenValues, chipCounts, openLibrary, openStrip,
  urlValues, expectUrl, liveValues, catalogueCounts, traceFacets, facetsSettled, pauseClock,
};
