// Shared steps of the catalogue tests: opening the library, counting catalogue queries, stand-ins for
// the inspector, and crafted asset records for the card tests.
'use strict';
const { test, expect: baseExpect } = require('../harness/fixtures');
const { pauseClock } = require('../support/library');

// A loaded machine can take seconds to render a page of cards; assertions wait that long.
const expect = baseExpect.configure({ timeout: 15000 });

// First-page catalogue queries of the loop: next pages carry `offset`, and the refine strip's
// facet-only queries carry `limit`.
const CATALOGUE = ['GET /api/catalog', { query: { limit: null, offset: null } }];

function catalogueQueries(fake, query = {}) {
  return fake.requests(CATALOGUE[0], { query: { ...CATALOGUE[1].query, ...query } });
}

function waitForCatalogue(fake, count, query = {}) {
  return fake.waitForRequest(CATALOGUE[0], { count, query: { ...CATALOGUE[1].query, ...query } });
}

// The page's load event can wait on pictures a test holds back, so the gates are the page's own.
async function openLibrary(page, path = '/') {
  await page.goto(path, { waitUntil: 'domcontentloaded' });
  await expect(page.locator('body')).not.toHaveClass(/app-loading/);
  await expect(page.locator('#grid')).toHaveAttribute('aria-busy', 'false');
}

// Records what the loop hands the inspector. A real inspector, once the page has one, still runs;
// until then the stand-in does the two things the loop relies on: it marks the asset active and
// writes it into the page URL.
async function recordInspector(page) {
  await page.evaluate(() => {
    window.__inspected = [];
    window.__closed = 0;
    const realInspect = typeof inspect === 'function' ? inspect : null;
    const realClose = typeof closeInspector === 'function' ? closeInspector : null;
    window.inspect = (asset) => {
      window.__inspected.push(asset.id);
      if (realInspect) return realInspect(asset);
      active = asset.id;
      rovovNavigate(pageAddress());
      return Promise.resolve();
    };
    window.closeInspector = () => {
      window.__closed += 1;
      if (realClose) return realClose();
      active = null;
      rovovNavigate(pageAddress());
      return undefined;
    };
  });
}

// Records every `rovov-rendered` with what a listener finds at that moment: the cards in the grid,
// the loaded assets and the page URL. Call before the page opens.
async function countRendered(page) {
  await page.addInitScript(() => {
    window.__rendered = [];
    window.addEventListener('rovov-rendered', () => {
      window.__rendered.push({
        cards: [...document.querySelectorAll('#grid .card')].map((card) => card.dataset.id),
        loaded: data.assets.map((asset) => asset.id),
        search: location.search,
      });
    });
  });
}

const rendered = (page) => page.evaluate(() => window.__rendered);

// Wraps the page's request function so a test can wait until every catalogue answer sent so far has
// been handled, and optionally keep catalogue requests from being aborted, so that a late answer
// really reaches the page and only the sequence check can drop it.
async function traceCatalogue(page, { unabortable = false } = {}) {
  await page.evaluate((keep) => {
    const real = api;
    window.__catalogue = [];
    window.api = (url, body, options) => {
      const catalogue = String(url).startsWith('/api/catalog?');
      const call = real(url, body, catalogue && keep ? {} : options);
      if (catalogue) window.__catalogue.push(call.then(() => {}, () => {}));
      return call;
    };
  }, unabortable);
}

async function catalogueSettled(page) {
  await page.evaluate(async () => {
    await Promise.all(window.__catalogue);
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

// A complete asset record; `patch` replaces top-level fields and `metadata` metadata fields.
function assetRecord(id, { metadata = {}, ...patch } = {}) {
  return {
    id,
    version: 1,
    source: 'Art NAS',
    metadata: {
      title: `Asset ${id}`,
      kind: 'Species art',
      status: 'Approved',
      completion: 80,
      creationOrigin: '',
      created: '2026-01-01',
      artists: ['Ilse Varro'],
      studios: ['North Room'],
      styles: [],
      favoritedBy: [],
      ...metadata,
    },
    revisions: [{ id: `${id}-r1`, label: 'v1', created: '2026-01-01T10:00:00Z', note: '' }],
    files: [{ id: `${id}-f1`, revision_id: `${id}-r1`, role: 'Master file', format: 'PNG', bytes: 2048, path: `/share/Art/${id}.png`, layered: 0 }],
    ...patch,
  };
}

// Makes the next catalogue answers list exactly these assets (everything else stays the studio's).
function answerWith(fake, assets, extra = {}) {
  return fake.on(CATALOGUE[0], CATALOGUE[1]).transform((reply) => {
    const page = JSON.parse(reply.body.toString('utf8'));
    return { ...page, offset: 0, hasMore: false, matched: assets.length, ...extra, assets };
  });
}

module.exports = {
  test,
  expect,
  CATALOGUE,
  catalogueQueries,
  waitForCatalogue,
  openLibrary,
  pauseClock,
  recordInspector,
  countRendered,
  rendered,
  traceCatalogue,
  catalogueSettled,
  assetRecord,
  answerWith,
};
