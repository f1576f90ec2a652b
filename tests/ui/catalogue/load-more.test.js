// Load more through the speculative page buffer, and the preview work each page starts.
'use strict';
const { test, expect, waitForCatalogue, openLibrary, countRendered, rendered } = require('./helpers');

// Each test opens the whole page; on a busy machine that alone can take several seconds.
test.describe.configure({ timeout: 60000 });

const cards = (page) => page.locator('#grid .card');
const pageQuery = (offset) => ['GET /api/catalog', { query: { offset: String(offset), limit: null } }];
const cardIds = (page) => cards(page).evaluateAll((all) => all.map((c) => c.dataset.id));

// Waits until the speculative page for `offset` has arrived (the page asks the server to prepare
// its thumbnails as soon as it is buffered).
async function buffered(fake, offset) {
  const entry = await fake.waitForRequest(...pageQuery(offset));
  await entry.finished;
  return entry;
}

test('appends the buffered page without a new request, keeps the scroll and marks the new cards', async ({ page, fake }) => {
  // No picture arrives during the test, so nothing but the page itself could move the scroll.
  fake.reset({ cachedShare: 0 });
  fake.on('GET /api/quick-preview/*').hold();
  await openLibrary(page);
  await buffered(fake, 48);
  await expect(cards(page)).toHaveCount(48);
  const scroll = await page.evaluate(() => {
    document.querySelector('#load-more').scrollIntoView({ block: 'end' });
    return window.scrollY;
  });
  expect(scroll).toBeGreaterThan(0);
  const first = await cardIds(page);

  await page.locator('#load-more').click();
  await expect(cards(page)).toHaveCount(96);
  expect(fake.requests(...pageQuery(48))).toHaveLength(1);
  expect(await page.evaluate(() => window.scrollY)).toBe(scroll);
  const all = await cardIds(page);
  expect(all.slice(0, 48)).toEqual(first);
  expect(await page.locator('#grid .card[data-page-added="true"]').count()).toBe(48);
  expect(await page.locator('#grid .card:not([data-page-added])').evaluateAll((c) => c.map((e) => e.dataset.id))).toEqual(first);
  await expect(page.locator('#result-count')).toHaveText('96');
  await expect(page.locator('#result-label')).toHaveText(/^loaded · \d+ matching assets$/);
  await expect(page.locator('#load-more')).toBeEnabled();
  expect(await page.locator('#grid').getAttribute('data-pagination-response-ms')).toMatch(/^\d+$/);
  // The page after is prepared at once.
  await fake.waitForRequest(...pageQuery(96));
});

test('twice in a row gives the first three pages without duplicates, also when the results shift', async ({ page, fake }) => {
  await openLibrary(page);
  await buffered(fake, 48);
  // Page 3 is asked for only after the server indexed a new asset, so it starts with the last
  // asset of page 2 again.
  const third = fake.on(...pageQuery(96)).hold();
  await page.locator('#load-more').click();
  await expect(cards(page)).toHaveCount(96);
  await third.waitForHeld();
  fake.state.addAsset({ metadata: { created: '2030-01-01' } });
  third.open();
  await buffered(fake, 96);
  await page.locator('#load-more').click();
  await expect(cards(page)).toHaveCount(143);
  const ids = await cardIds(page);
  expect(new Set(ids).size).toBe(ids.length);
  expect(await page.evaluate(() => data.assets.length)).toBe(143);
  expect(await page.evaluate(() => nextOffset)).toBe(144);
});

test('a press while the page is on its way shares that request', async ({ page, fake }) => {
  const second = fake.on(...pageQuery(48)).hold();
  await openLibrary(page);
  await second.waitForHeld();
  await page.locator('#load-more').click();
  await expect(page.locator('#load-more')).toBeDisabled();
  second.open();
  await expect(cards(page)).toHaveCount(96);
  expect(fake.requests(...pageQuery(48))).toHaveLength(1);
});

test('a failed speculative page is ignored and the press asks again', async ({ page, fake, pageGuard }) => {
  pageGuard.allow(/status of 500/);
  fake.on(...pageQuery(48)).fail(500, 'Busy').once();
  await openLibrary(page);
  await buffered(fake, 48);
  await expect(page.locator('#toast')).toBeHidden();
  await page.locator('#load-more').click();
  await expect(cards(page)).toHaveCount(96);
  expect(fake.requests(...pageQuery(48))).toHaveLength(2);
});

test('a buffered page that its callback could not take is asked for again at the press', async ({ page, fake }) => {
  // A page without its asset list makes the look-ahead callback fail while the page is buffered.
  fake.on(...pageQuery(48)).transform((reply) => ({ ...JSON.parse(reply.body.toString('utf8')), assets: null })).once();
  await openLibrary(page);
  await buffered(fake, 48);
  await page.locator('#load-more').click();
  await expect(cards(page)).toHaveCount(96);
  expect(fake.requests(...pageQuery(48))).toHaveLength(2);
  await expect(page.locator('#toast')).toBeHidden();
});

test('a page whose cards cannot be drawn is not appended, and the next press asks for it again', async ({ page, fake }) => {
  fake.on(...pageQuery(48)).transform((reply) => {
    const answer = JSON.parse(reply.body.toString('utf8'));
    answer.assets[5].metadata.studios = 'North Room';
    return answer;
  }).once();
  await countRendered(page);
  await openLibrary(page);
  await buffered(fake, 48);
  const before = await page.evaluate(() => ({ loaded: data.assets.map((a) => a.id), nextOffset, count: document.querySelector('#result-count').textContent }));
  await page.locator('#load-more').click();
  await expect(page.locator('#toast')).toHaveClass(/\berror\b/);
  await expect(page.locator('#toast')).toContainText('studios');
  await expect(page.locator('#load-more')).toBeEnabled();
  await expect(cards(page)).toHaveCount(48);
  expect(await page.evaluate(() => ({ loaded: data.assets.map((a) => a.id), nextOffset, count: document.querySelector('#result-count').textContent }))).toEqual(before);
  expect(await rendered(page)).toHaveLength(1);

  await page.locator('#load-more').click();
  await expect(cards(page)).toHaveCount(96);
  expect(fake.requests(...pageQuery(48))).toHaveLength(2);
  expect(await rendered(page)).toHaveLength(2);
});

test('`rovov-rendered` comes once the cards are drawn, after every answer and every appended page, and never for a failure', async ({ page, fake, pageGuard }) => {
  pageGuard.allow(/status of 503/);
  await countRendered(page);
  await openLibrary(page);
  await buffered(fake, 48);
  const [first] = await rendered(page);
  expect(first.cards).toHaveLength(48);
  expect(first).toEqual({ cards: first.loaded, loaded: first.loaded, search: '?visual=true&preview=all' });

  await page.locator('#load-more').click();
  await expect(cards(page)).toHaveCount(96);
  let events = await rendered(page);
  expect(events).toHaveLength(2);
  expect(events[1].cards).toHaveLength(96);
  expect(events[1].cards).toEqual(events[1].loaded);
  expect(events[1].cards.slice(0, 48)).toEqual(first.cards);

  // A failed search, and a failed next page, draw nothing and say nothing.
  fake.on('GET /api/catalog', { query: { sort: 'title' } }).fail(503, 'Catalog offline');
  await page.locator('#sort').selectOption('title');
  await expect(page.locator('#toast')).toHaveText('Catalog offline');
  await expect(page.locator('#grid')).toHaveAttribute('aria-busy', 'false');
  fake.on(...pageQuery(96)).fail(503, 'Page offline');
  await page.locator('#load-more').click();
  await expect(page.locator('#toast')).toHaveText('Page offline');
  await expect(page.locator('#load-more')).toBeEnabled();
  expect(await rendered(page)).toHaveLength(2);

  await page.locator('#sort').selectOption('completion');
  await waitForCatalogue(fake, 1, { sort: 'completion' });
  await expect.poll(async () => (await rendered(page)).length).toBe(3);
  events = await rendered(page);
  expect(events[2].cards).toHaveLength(48);
  expect(events[2].cards).toEqual(events[2].loaded);
  expect(events[2].search).toBe('?visual=true&preview=all&sort=completion');
});

test('a search started while the page is on its way wins; the press ends silently', async ({ page, fake }) => {
  const second = fake.on(...pageQuery(48)).hold();
  await openLibrary(page);
  await second.waitForHeld();
  await page.locator('#load-more').click();
  await page.locator('#sort').selectOption('title');
  await waitForCatalogue(fake, 1, { sort: 'title' });
  second.open();
  await expect(page.locator('#grid')).toHaveAttribute('aria-busy', 'false');
  await expect(page.locator('#load-more')).toBeEnabled();
  await expect(cards(page)).toHaveCount(48);
  await expect(page.locator('#grid .card[data-page-added]')).toHaveCount(0);
  await expect(page.locator('#toast')).toBeHidden();
});

test('the last page hides the button and nothing more is prepared', async ({ page, fake }) => {
  fake.reset({ assets: 60 });
  await openLibrary(page);
  const matched = await page.evaluate(() => data.matched);
  await buffered(fake, 48);
  await page.locator('#load-more').click();
  await expect(cards(page)).toHaveCount(matched);
  await expect(page.locator('#load-more')).toBeHidden();
  expect(fake.requests('GET /api/catalog', { query: { offset: (v) => v.length > 0 && v[0] !== '48' } })).toHaveLength(0);
});

test('a new answer prunes a selection made on a later page', async ({ page, fake }) => {
  await openLibrary(page);
  await buffered(fake, 48);
  await page.locator('#load-more').click();
  await expect(cards(page)).toHaveCount(96);
  await cards(page).nth(1).locator('.card-select').check();
  await cards(page).nth(60).locator('.card-select').check();
  await expect(page.locator('#selection-count')).toHaveText('2 selected');
  await page.locator('#all').dispatchEvent('click');
  await waitForCatalogue(fake, 2);
  await expect(cards(page)).toHaveCount(48);
  await expect(page.locator('#selection-count')).toHaveText('1 selected');
  await page.locator('#select-all').click();
  await expect(page.locator('#selection-count')).toHaveText('48 selected');
});

test.describe('preview work', () => {
  test.use({ studio: { cachedShare: 0.3 } });

  test('asks the server to prepare the loaded thumbnails and looks ahead into the buffered page', async ({ page, fake }) => {
    await openLibrary(page);
    await buffered(fake, 48);
    const expected = (assets) => assets.map((a) => a.media && a.media.thumbnail).filter(Boolean)
      .map((t) => /^\/api\/quick-preview\/([\w-]+)\/thumbnail/.exec(t)[1]);
    await expect.poll(() => fake.state.preparedPreviews.length).toBe(2);
    const [firstPage, bufferedPage] = await page.evaluate(async () => [data.assets, (await pageBuffer.take(nextPageQuery())).assets]);
    expect(fake.state.preparedPreviews[0]).toEqual(expected(firstPage));
    expect(fake.state.preparedPreviews[1]).toEqual(expected(bufferedPage.slice(0, 36)));
    const ahead = bufferedPage.filter((a) => a.media && a.media.thumbnail && !a.media.thumbnailCached).slice(0, 18).map((a) => a.media.thumbnail);
    expect(await page.evaluate(() => previewSurface.pageAhead)).toEqual(ahead);

    // A new search forgets the look-ahead of the old one.
    const held = fake.on('GET /api/catalog', { query: { sort: 'title' } }).hold();
    await page.locator('#sort').selectOption('title');
    await held.waitForHeld();
    expect(await page.evaluate(() => previewSurface.pageAhead)).toEqual([]);
    held.open();
  });

  test('prepares at most 200 thumbnails of a large page', async ({ page, fake }) => {
    fake.reset({ pageSize: 260, cachedShare: 0.3 });
    await openLibrary(page);
    await expect.poll(() => fake.state.preparedPreviews.length).toBeGreaterThan(0);
    expect(fake.state.preparedPreviews[0]).toHaveLength(200);
  });
});
