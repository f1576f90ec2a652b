// Back and Forward bring back an earlier search with its selection and scroll offset, and write no
// history of their own.
'use strict';
const { searchCatalogue } = require('../../fake-upstream/state/catalogue');
const {
  test, expect, press, settle, allowFailedAnswer, catalogueQueries, openLibrary, catalogueDrawn, travel, cardIds, selectedIds, recordToasts, toasts,
  pauseClock,
} = require('./helpers');

test.describe.configure({ timeout: 60000 });
// Enough cards to scroll, and small pages so that a busy machine draws them quickly.
test.use({ studio: { assets: 80, pageSize: 30 } });

const historyLength = (page) => page.evaluate(() => history.length);
const search = (page) => new URL(page.url()).search;

// Chooses an order and waits for its answer to be drawn.
async function sortBy(page, fake, value) {
  const before = catalogueQueries(fake).length;
  await page.locator('#sort').selectOption(value);
  await catalogueDrawn(page, fake, before + 1);
}

async function selectCards(page, ids) {
  for (const id of ids) await page.locator(`#grid .card[data-id="${id}"] .card-select`).check();
}

test('Back restores the search with its selection and scroll offset; Forward the next one; no entry is written', async ({ page, fake }) => {
  await openLibrary(page);
  const first = await cardIds(page);
  await selectCards(page, first.slice(0, 2));
  await page.evaluate(() => window.scrollTo(0, 600));
  const searchA = search(page);
  await sortBy(page, fake, 'title');
  await page.evaluate(() => window.scrollTo(0, 250));
  // The page writes the offset of the entry it is on once scrolling has rested 300 ms; a Back before that leaves it out.
  await expect.poll(() => page.evaluate(() => history.state && history.state.scroll)).toBe(250);
  const searchB = search(page);
  const length = await historyLength(page);

  const before = catalogueQueries(fake).length;
  await travel(page, -1);
  expect(search(page)).toBe(searchA);
  const asked = catalogueQueries(fake)[before];
  expect(asked.query.get('sort')).toBe('newest');
  await expect(page.locator('#sort')).toHaveValue('newest');
  expect(await selectedIds(page)).toEqual(first.slice(0, 2));
  await expect(page.locator('#grid .card.selected')).toHaveCount(2);
  await expect(page.locator(`#grid .card[data-id="${first[0]}"] .card-select`)).toBeChecked();
  expect(await page.evaluate(() => window.scrollY)).toBe(600);

  await travel(page, 1);
  expect(search(page)).toBe(searchB);
  await expect(page.locator('#sort')).toHaveValue('title');
  expect(await page.evaluate(() => window.scrollY)).toBe(250);
  expect(await historyLength(page)).toBe(length);
});

test('Back to the first entry, whose address has no scope, shows All files', async ({ page, fake }) => {
  await openLibrary(page);
  expect(catalogueQueries(fake)[0].query.get('visual')).toBe('true');
  await travel(page, -1);
  expect(search(page)).toBe('');
  const restored = catalogueQueries(fake).at(-1);
  expect([restored.query.get('visual'), restored.query.get('preview')]).toEqual(['false', 'all']);
  await expect(page.locator('#library-scope')).toHaveValue('all');
});

test('Back to an entry with an open asset reopens it, also when the restored search no longer loads it', async ({ page, fake }) => {
  await openLibrary(page);
  const [id] = await cardIds(page);
  await press(page.locator(`#grid .card[data-id="${id}"] .art`));
  await expect(page).toHaveURL(new RegExp(`asset=${id}`));
  await page.evaluate(() => closeInspector());
  await expect(page).not.toHaveURL(/asset=/);
  await sortBy(page, fake, 'title');

  // From now on the catalogue no longer answers that asset.
  fake.on('GET /api/catalog').transform((reply) => {
    const answer = JSON.parse(reply.body.toString('utf8'));
    return { ...answer, assets: answer.assets.filter((a) => a.id !== id) };
  });
  const reads = fake.requests(`GET /api/assets/${id}`).length;
  await travel(page, -2);
  expect(search(page)).toContain(`asset=${id}`);
  await expect(page.locator(`#grid .card[data-id="${id}"]`)).toHaveCount(0);
  expect(fake.requests(`GET /api/assets/${id}`).length).toBeGreaterThan(reads);
  await expect(page.locator('#inspector')).toBeVisible();
  expect(await page.evaluate(() => [active, window.inspectedAsset.id])).toEqual([id, id]);
});

test('two quick Back presses end on the second entry, and the restore holds until the last one ends', async ({ page, fake }) => {
  await openLibrary(page);
  const entryA = search(page);
  const idsA = await cardIds(page);
  await selectCards(page, [idsA[3]]);
  await page.evaluate(() => window.scrollTo(0, 300));
  await sortBy(page, fake, 'title');
  await sortBy(page, fake, 'completion');
  const length = await historyLength(page);

  const held = fake.on('GET /api/catalog', { query: { offset: null, limit: null } }).hold();
  await page.evaluate(() => history.back());
  await held.waitForHeld(1);
  await page.evaluate(() => history.back());
  await held.waitForHeld(2);
  held.release(1);
  await settle(page);
  expect(await page.evaluate(() => rovovRestoring)).toBe(true);
  held.release();
  await expect.poll(() => page.evaluate(() => rovovRestoring)).toBe(false);

  expect(search(page)).toBe(entryA);
  await expect(page.locator('#sort')).toHaveValue('newest');
  expect(await selectedIds(page)).toEqual([idsA[3]]);
  expect(await page.evaluate(() => window.scrollY)).toBe(300);
  expect(await historyLength(page)).toBe(length);
});

test('a restore whose catalogue request fails still ends, and the next search writes history again', async ({ page, fake, pageGuard }) => {
  allowFailedAnswer(pageGuard, 500);
  await recordToasts(page);
  await openLibrary(page);
  const entryA = search(page);
  await sortBy(page, fake, 'title');
  fake.on('GET /api/catalog', { query: { offset: null, limit: null } }).fail(500, 'The catalogue is resting.').once();
  await travel(page, -1);
  await expect.poll(() => toasts(page)).toContain('The catalogue is resting.');
  expect(search(page)).toBe(entryA);

  // A new entry after the restored one: Back leads to the restored entry again.
  await sortBy(page, fake, 'completion');
  expect(search(page)).toContain('sort=completion');
  await travel(page, -1);
  expect(search(page)).toBe(entryA);
});

test('a search started while a restore waits wins: the restore changes nothing after it', async ({ page, fake }) => {
  await openLibrary(page);
  await page.evaluate(() => window.scrollTo(0, 500));
  await sortBy(page, fake, 'title');
  const held = fake.on('GET /api/catalog', { query: { offset: null, limit: null } }).hold().once();
  await page.evaluate(() => history.back());
  await held.waitForHeld();
  await page.evaluate(() => window.scrollTo(0, 40));
  const restored = search(page);
  await page.locator('#sort').selectOption('completion');
  await catalogueDrawn(page, fake, catalogueQueries(fake).length);
  held.release();
  await expect.poll(() => page.evaluate(() => rovovRestoring)).toBe(false);
  await settle(page);

  expect(search(page)).toContain('sort=completion');
  expect(await page.evaluate(() => window.scrollY)).toBe(40);
  await expect(page.locator('#sort')).toHaveValue('completion');
  // The search wrote its own entry after the restored one.
  await travel(page, -1);
  expect(search(page)).toBe(restored);
});

test('scrolling writes the entry once it rests, so the page’s own history entries are never dropped', async ({ page, fake }) => {
  await openLibrary(page);
  await page.evaluate(() => {
    window.__writes = 0;
    const replace = history.replaceState.bind(history);
    history.replaceState = (...args) => {
      window.__writes += 1;
      return replace(...args);
    };
  });
  // Sixty frames of continuous scrolling write nothing while they last (a frame that comes close to
  // 300 ms after the one before may let one write through); the offset is written once scrolling rests.
  const scroll = await page.evaluate(async () => {
    let longGaps = 0;
    let last = performance.now();
    for (let frame = 0; frame < 60; frame++) {
      window.scrollBy(0, 7);
      const now = await new Promise((resolve) => requestAnimationFrame(resolve));
      if (now - last > 250) longGaps += 1;
      last = now;
    }
    return { longGaps, writes: window.__writes };
  });
  expect(scroll.writes).toBeLessThanOrEqual(scroll.longGaps);
  await expect.poll(() => page.evaluate(() => history.state.scroll === window.scrollY)).toBe(true);
  expect(await page.evaluate(() => window.__writes)).toBeLessThanOrEqual(scroll.longGaps + 1);

  const length = await historyLength(page);
  const scrolled = await page.evaluate(() => window.scrollY);
  await sortBy(page, fake, 'title');
  expect(await historyLength(page)).toBe(length + 1);
  await travel(page, -1);
  expect(await page.evaluate(() => window.scrollY)).toBe(scrolled);
});

test('a search that comes while a scroll write waits takes the offset into the entry it leaves; the entry it adds keeps its own', async ({ page, fake }) => {
  await page.clock.install();
  await openLibrary(page);
  await pauseClock(page);
  await page.evaluate(() => window.scrollTo(0, 400));
  await expect.poll(() => page.evaluate(() => window.scrollY)).toBe(400);
  // The write waits for the scrolling to rest; the search comes first.
  await sortBy(page, fake, 'title');
  expect(await page.evaluate(() => history.state.scroll)).toBe(0);
  await page.clock.runFor(1000);
  expect(await page.evaluate(() => history.state.scroll)).toBe(0);
  await travel(page, -1);
  expect(await page.evaluate(() => history.state.scroll)).toBe(400);
});

// An asset that a search by its own status loads and that none of the searches below loads: not on
// the newest page of artwork, and neither "In review" nor "Approved".
function assetLeftBehind(fake) {
  const matches = (query) => searchCatalogue(fake.state, new URLSearchParams(query)).matches.map((m) => m.record);
  const pageOf = (query) => matches(query).slice(0, fake.state.options.pageSize).map((r) => r.id);
  const newest = pageOf('visual=true&preview=all&sort=newest');
  return matches('visual=true&preview=all&sort=newest').find(({ id, metadata: { status } }) =>
    !newest.includes(id) && status !== 'In review' && status !== 'Approved'
      && pageOf(`visual=true&preview=all&status=${encodeURIComponent(status)}&sort=newest`).includes(id));
}

// [what the user does, doing it] with the inspector open on an asset the new search does not load
const searchesLeavingTheAsset = [
  ['a typed search', (page) => page.locator('#search').fill('no such words anywhere')],
  ['removing a chip', (page) => press(page.locator('#active-filters [data-remove="status"]'))],
  ['a quick view', (page) => press(page.locator('[data-quick="approved"]'))],
  ['"All assets"', (page) => press(page.locator('#all'))],
];
for (const [action, act] of searchesLeavingTheAsset) {
  test(`${action} with an asset open writes one entry, and one Back returns to the asset and its search`, async ({ page, fake }) => {
    const { id, metadata: { status } } = assetLeftBehind(fake);
    await openLibrary(page, `/?status=${encodeURIComponent(status)}`);
    await press(page.locator(`#grid .card[data-id="${id}"] .art`));
    await expect(page).toHaveURL(new RegExp(`asset=${id}`));
    await expect(page.locator('#history')).not.toHaveText('Loading…');
    const before = search(page);
    const length = await historyLength(page);
    const queries = catalogueQueries(fake).length;

    await act(page);
    await catalogueDrawn(page, fake, queries + 1);
    await expect(page.locator('#inspector')).toBeHidden();
    expect(search(page)).not.toContain('asset=');
    expect(await historyLength(page)).toBe(length + 1);

    await travel(page, -1);
    expect(search(page)).toBe(before);
    await expect(page.locator('#inspector')).toBeVisible();
    expect(await page.evaluate(() => [filters.status, active, window.inspectedAsset.id])).toEqual([status, id, id]);
  });
}

test('a new search that still loads the open asset keeps it open and writes one entry with it; one Back returns', async ({ page, fake }) => {
  await openLibrary(page);
  const newest = await cardIds(page);
  const byTitle = searchCatalogue(fake.state, new URLSearchParams('visual=true&preview=all&sort=title')).matches
    .slice(0, fake.state.options.pageSize).map((m) => m.record.id);
  const id = newest.find((candidate) => byTitle.includes(candidate));
  await press(page.locator(`#grid .card[data-id="${id}"] .art`));
  await expect(page).toHaveURL(new RegExp(`asset=${id}`));
  await expect(page.locator('#history')).not.toHaveText('Loading…');
  const before = search(page);
  const length = await historyLength(page);

  await sortBy(page, fake, 'title');
  await expect.poll(() => page.evaluate(() => window.inspectedAsset && window.inspectedAsset.id)).toBe(id);
  await settle(page);
  expect(new URLSearchParams(search(page)).get('sort')).toBe('title');
  expect(new URLSearchParams(search(page)).getAll('asset')).toEqual([id]);
  expect(await historyLength(page)).toBe(length + 1);

  await travel(page, -1);
  expect(search(page)).toBe(before);
  await expect(page.locator('#inspector')).toBeVisible();
  await expect(page.locator('#sort')).toHaveValue('newest');
  expect(await page.evaluate(() => [active, window.inspectedAsset.id])).toEqual([id, id]);
});
