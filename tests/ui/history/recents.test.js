// Enter searches at once; every search text is kept among the account's recent searches through
// the page's one personal-state queue; an empty result offers to clear all filters.
'use strict';
const {
  test, expect, press, settle, openLibrary, catalogueQueries, catalogueDrawn, pauseClock, recordToasts, toasts, allowFailedAnswer,
} = require('./helpers');

test.describe.configure({ timeout: 60000 });
test.use({ studio: { assets: 30, pageSize: 12 } });

const recentWrites = (fake) => fake.requests('POST /api/personal').filter((r) => r.json && 'recents' in r.json);

async function openPaused(page) {
  await page.clock.install();
  await openLibrary(page);
  await pauseClock(page);
}

// Types a search and presses Enter; resolves once its answer is drawn.
async function enterSearch(page, fake, text) {
  const before = catalogueQueries(fake).length;
  await page.locator('#search').fill(text);
  await page.locator('#search').press('Enter');
  await catalogueDrawn(page, fake, before + 1);
}

const twenty = Array.from({ length: 20 }, (_, i) => `query ${i + 1}`);
// [stored, searched, kept]
const cases = [
  [['beta', 'alpha'], 'alpha', ['alpha', 'beta']],
  [twenty, 'fresh', ['fresh', ...twenty.slice(0, 19)]],
  [['alpha'], 'Alpha', ['Alpha', 'alpha']],
  [[], '   ', []],
];

for (const [stored, searched, kept] of cases) {
  test(`Enter keeps “${searched}” among ${stored.length} recent searches at once, and once more 1.5 s after its results`, async ({ page, fake }) => {
    fake.state.writePersonal('recents', stored);
    await openPaused(page);
    await enterSearch(page, fake, searched);
    const expectedWrites = kept.length ? 1 : 0;
    await expect.poll(() => recentWrites(fake).length).toBe(expectedWrites);
    if (expectedWrites) expect(recentWrites(fake)[0].json.recents).toEqual(kept);

    await page.clock.runFor(1499);
    await settle(page);
    expect(recentWrites(fake)).toHaveLength(expectedWrites);
    await page.clock.runFor(1);
    await expect.poll(() => recentWrites(fake).length).toBe(expectedWrites * 2);
    expect(fake.state.personalOf().recents).toEqual(kept.length ? kept : stored);
  });
}

test('a search is kept once its results have stood for 1.5 s; a newer search within that time starts the wait again', async ({ page, fake }) => {
  await openPaused(page);
  let before = catalogueQueries(fake).length;
  await page.locator('#search').fill('moss');
  await page.clock.runFor(650);
  await catalogueDrawn(page, fake, before + 1);
  await page.clock.runFor(500);
  before = catalogueQueries(fake).length;
  await page.locator('#search').fill('moss drake');
  await page.clock.runFor(650);
  await catalogueDrawn(page, fake, before + 1);
  await page.clock.runFor(1000);
  await settle(page);
  expect(recentWrites(fake)).toHaveLength(0);
  await page.clock.runFor(500);
  await expect.poll(() => recentWrites(fake).length).toBe(1);
  expect(fake.state.personalOf().recents).toEqual(['moss drake']);
});

test('recent searches wait their turn behind a layout write instead of being refused as stale', async ({ page, fake }) => {
  await recordToasts(page);
  await openLibrary(page);
  const held = fake.on('POST /api/personal').hold().once();
  await page.evaluate(() => rememberLayout({ galleryView: 'list' }));
  await held.waitForHeld();
  const layoutWrite = fake.requests('POST /api/personal').at(-1);
  await enterSearch(page, fake, 'lantern');
  await settle(page);
  expect(fake.requests('POST /api/personal')).toHaveLength(1);
  held.release();
  await expect.poll(() => recentWrites(fake).length).toBeGreaterThanOrEqual(1);
  const writes = fake.requests('POST /api/personal');
  await Promise.all(writes.map((w) => w.finished));
  expect(writes.map((w) => w.status).every((status) => status === 200)).toBe(true);
  // The recent search read the version only once the layout write had been answered.
  const recentWrite = recentWrites(fake)[0];
  const itsRead = fake.requests('GET /api/personal').filter((r) => r.seq < recentWrite.seq).at(-1);
  expect(itsRead.at).toBeGreaterThanOrEqual(layoutWrite.respondedAt);
  expect(fake.state.personalOf().recents).toEqual(['lantern']);
  expect(fake.state.personalOf().layout.galleryView).toBe('list');
  expect((await toasts(page)).filter((t) => /not saved/.test(t))).toEqual([]);
});

test('a recent search the server refuses is reported', async ({ page, fake, pageGuard }) => {
  allowFailedAnswer(pageGuard, 409);
  await recordToasts(page);
  await openLibrary(page);
  fake.on('POST /api/personal').fail(409, 'Your personal settings changed elsewhere.').once();
  await enterSearch(page, fake, 'heron');
  await expect.poll(() => toasts(page)).toContain('Recent search was not saved: Your personal settings changed elsewhere.');
});

test('an empty result offers to clear all filters, which keeps only the scope', async ({ page, fake }) => {
  await openLibrary(page, '/?visual=false&preview=ready&status=Approved');
  await enterSearch(page, fake, 'zzqx nothing matches');
  const empty = page.locator('#empty');
  await expect(empty).toBeVisible();
  await expect(empty.locator('p')).toHaveText('Try clearing all filters or accept a suggested vocabulary match above.');
  const before = catalogueQueries(fake).length;
  await press(empty.getByRole('button', { name: 'clearing all filters' }));
  await catalogueDrawn(page, fake, before + 1);
  const query = catalogueQueries(fake).at(-1).query;
  expect([...query.keys()].sort()).toEqual(['preview', 'sort', 'visual']);
  expect([query.get('visual'), query.get('preview')]).toEqual(['false', 'ready']);
  await expect(page.locator('#search')).toHaveValue('');
});

test('an empty favourites list shows the same offer in place of the favourites hint', async ({ page, fake }) => {
  fake.state.starsOf(fake.state.user.id).clear();
  await openLibrary(page, '/?visual=false&preview=all&favoriteList=me');
  const empty = page.locator('#empty');
  await expect(empty).toBeVisible();
  await expect(empty.locator('p')).toHaveText('Try clearing all filters or accept a suggested vocabulary match above.');
});
