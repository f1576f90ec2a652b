// The export basket kept on the server: the first load, the "Add to basket" button, the one queue of
// personal-state writes, the conflict rule, and another window's change never being overwritten.
'use strict';
const { test } = require('../harness/fixtures');
const {
  expect, DELIVERY_STUDIO, idsOf, titleOf, openWithBasket, openExports, basketRows, pageBasket, basketWrites, settle,
  press, allowFailedAnswer,
} = require('./helpers');

test.use({ studio: DELIVERY_STUDIO });
// Each test opens the whole page and draws the dialog several times; a busy machine needs room.
test.describe.configure({ timeout: 90000 });

const CONFLICT = 'Your basket changed on another window. It has been reloaded; repeat your last change.';
const toast = (page) => page.locator('#toast');
const count = (page) => page.locator('#basket-count');

// Runs saveBasket() in the page after `change` (a function of the Map, as page code) and reports
// how it ended.
function changeAndSave(page, change, argument) {
  return page.evaluate(async ([source, argument]) => {
    new Function('basket', 'argument', source)(exportBasket, argument);
    try {
      await saveBasket();
      return 'saved';
    } catch (failure) {
      return failure.message;
    }
  }, [change, argument]);
}

test('the first load adopts the server basket: titles, unavailable artwork and one entry per id', async ({ page, fake, pageGuard }) => {
  allowFailedAnswer(pageGuard, 404);
  const [a, b, gone] = idsOf(fake, 0, 3);
  fake.state.writePersonal('basket', [a, gone, b, a]);
  fake.state.entry(gone).removed = true;
  await openWithBasket(page);
  await expect(count(page)).toHaveText('3');
  expect(await page.evaluate(() => ({ user: studioUser, version: basketVersion, last: window.lastServerBasket })))
    .toEqual({ user: { ...fake.state.user }, version: 2, last: [a, gone, b, a] });
  // Each distinct id is asked for once, all at the same time.
  expect(fake.requests('GET /api/assets/*').map((e) => decodeURIComponent(e.path.split('/').pop())).sort()).toEqual([a, b, gone].sort());
  await openExports(page);
  expect(await basketRows(page)).toEqual([
    [titleOf(fake, a), `Remove ${titleOf(fake, a)} from basket`],
    ['Unavailable artwork', 'Remove Unavailable artwork from basket'],
    [titleOf(fake, b), `Remove ${titleOf(fake, b)} from basket`],
  ]);
  await expect(page.locator('#exports-content')).toContainText('3 images in your account’s basket');
});

test('"Add to basket" adds the chosen cards in catalogue order and counts at once', async ({ page, fake }) => {
  await openWithBasket(page);
  const cards = page.locator('#grid .card');
  const [first, second, third] = await cards.evaluateAll((all) => all.slice(0, 3).map((c) => c.getAttribute('data-id')));
  await cards.nth(1).locator('.card-select').check();

  // The count moves before the save has asked the server anything.
  const read = fake.on('GET /api/personal').once().hold();
  await press(page.locator('#add-to-basket'));
  await read.waitForHeld();
  await expect(count(page)).toHaveText('1');
  read.release();
  await expect(toast(page)).toHaveText('1 image in your export basket.');

  await cards.nth(2).locator('.card-select').check();
  await cards.nth(0).locator('.card-select').check();
  await press(page.locator('#add-to-basket'));
  await expect(toast(page)).toHaveText('3 images in your export basket.');
  // Adding what is there already keeps places and count, and still saves.
  await press(page.locator('#add-to-basket'));
  await (await fake.waitForRequest('POST /api/personal', { count: 3 })).finished;
  await expect(toast(page)).toHaveText('3 images in your export basket.');
  expect(basketWrites(fake).map((w) => w.basket)).toEqual([[second], [second, first, third], [second, first, third]]);
  expect(basketWrites(fake).map((w) => w.version)).toEqual([1, 2, 3]);
  await expect(count(page)).toHaveText('3');
  expect(fake.state.personalOf().basket).toEqual([second, first, third]);
});

test('personal-state writes queue one behind another, each reading the version just before it writes', async ({ page, fake, pageGuard }) => {
  allowFailedAnswer(pageGuard, 500);
  const [a, b] = idsOf(fake, 0, 2);
  await openWithBasket(page);
  // The page's first reads (the basket, the account's layout) are done before the writes begin.
  await page.evaluate(() => personalReady);
  const reads = fake.requests('GET /api/personal').length;
  const posts = fake.on('POST /api/personal').hold();
  // A basket save, a layout patch, a recents list built on the stored one, and a second basket save,
  // asked for at once.
  const outcomes = page.evaluate(([a, b]) => {
    exportBasket.set(a, 'A');
    const first = saveBasket();
    const layout = queuePersonalWrite('layout', { galleryView: 'list' });
    const recents = queuePersonalWrite('recents', (current) => ['moss', ...current.recents]);
    exportBasket.set(b, 'B');
    const second = saveBasket();
    return Promise.all([first, layout, recents, second].map((p) => p.then((v) => (v && v.version) || 'saved', (f) => f.message)));
  }, [a, b]);
  for (let n = 1; n <= 4; n++) {
    await posts.waitForHeld(n);
    // Nothing else is read or written while a write is under way.
    await settle(page);
    expect(fake.requests('GET /api/personal').length - reads, `reads while write ${n} waits`).toBe(n);
    posts.release(1);
  }
  expect(await outcomes).toEqual(['saved', 3, 4, 'saved']);
  const order = fake.requests('/api/personal').slice(reads).map((e) => `${e.method} ${e.json ? JSON.stringify(e.json) : ''}`.trim());
  expect(order).toEqual([
    'GET', `POST {"version":1,"basket":["${a}"]}`,
    'GET', 'POST {"version":2,"layout":{"galleryView":"list"}}',
    'GET', 'POST {"version":3,"recents":["moss"]}',
    'GET', `POST {"version":4,"basket":["${a}","${b}"]}`,
  ]);
  expect(fake.state.personalOf()).toEqual({ version: 5, basket: [a, b], layout: { galleryView: 'list' }, recents: ['moss'] });
  posts.remove();

  // A failed write reports itself and does not hold up the next one.
  fake.on('POST /api/personal').once().fail(500, 'Personal store is busy');
  expect(await changeAndSave(page, 'basket.delete(argument)', a)).toBe('Personal store is busy');
  await expect(toast(page)).toHaveText('Basket not saved: Personal store is busy');
  await expect(toast(page)).toHaveClass(/\berror\b/);
  await expect(count(page)).toHaveText('1');
  expect(await changeAndSave(page, 'basket.set(argument, "A")', a)).toBe('saved');
  expect(fake.state.personalOf().basket).toEqual([b, a]);
});

test('a save writes over a version that moved elsewhere only while the basket there is the one this page knows', async ({ page, fake, pageGuard }) => {
  allowFailedAnswer(pageGuard, 409);
  const [a, b, c, d] = idsOf(fake, 0, 4);
  fake.state.writePersonal('basket', [a, b]);
  await openWithBasket(page);
  const cases = [
    { name: 'nothing moved', elsewhere: null, change: 'basket.set(argument, "C")', argument: c, written: [a, b, c] },
    { name: 'a layout write moved the version', elsewhere: ['layout', { thumbnailSize: 300 }], change: 'basket.delete(argument)', argument: c, written: [a, b] },
    { name: 'another window saved the same basket', elsewhere: ['basket', [a, b]], change: 'basket.set(argument, "D")', argument: d, written: [a, b, d] },
    { name: 'another window added an entry', elsewhere: ['basket', [a, b, d, c]], change: 'basket.delete(argument)', argument: a, conflict: [a, b, d, c] },
    { name: 'another window only reordered it', elsewhere: ['basket', [b, a, c, d]], change: 'basket.delete(argument)', argument: d, conflict: [b, a, c, d] },
  ];
  for (const row of cases) {
    const writesBefore = basketWrites(fake).length;
    if (row.elsewhere) fake.state.writePersonal(...row.elsewhere);
    const version = fake.state.personalOf().version;
    const outcome = await changeAndSave(page, row.change, row.argument);
    if (row.conflict) {
      expect(outcome, row.name).toBe(CONFLICT);
      expect(basketWrites(fake), row.name).toHaveLength(writesBefore);
      expect(await pageBasket(page), row.name).toEqual(row.conflict);
      await expect(count(page), row.name).toHaveText(String(row.conflict.length));
      await expect(toast(page), row.name).toHaveText(`Basket not saved: ${CONFLICT}`);
      expect(await page.evaluate(() => basketVersion), row.name).toBe(version);
    } else {
      expect(outcome, row.name).toBe('saved');
      expect(basketWrites(fake).at(-1), row.name).toEqual({ version, basket: row.written });
      expect(fake.state.personalOf().basket, row.name).toEqual(row.written);
    }
  }

  // Another window's write that lands between this save's read and its write is refused by the
  // server, and the page says so in the server's words.
  const post = fake.on('POST /api/personal').once().hold();
  const outcome = changeAndSave(page, 'basket.set(argument, "A")', a);
  await post.waitForHeld();
  fake.state.writePersonal('recents', ['drake']);
  post.release();
  expect(await outcome).toMatch(/^Your personal settings changed elsewhere/);
  await expect(toast(page)).toHaveText(/^Basket not saved: Your personal settings changed elsewhere/);
});

test('another window’s change is never overwritten by saves queued before the page reloaded it', async ({ page, fake }) => {
  const [a, b, y] = idsOf(fake, 0, 3);
  fake.state.writePersonal('basket', [a]);
  await openWithBasket(page);
  fake.state.writePersonal('basket', [a, y]);
  // Two quick changes: the first meets the other window's change, the second was asked for before
  // the page reloaded the basket.
  const outcomes = await page.evaluate(async ([a, b]) => {
    exportBasket.delete(a);
    const first = saveBasket();
    exportBasket.set(b, 'B');
    const second = saveBasket();
    return Promise.all([first, second].map((p) => p.then(() => 'saved', (f) => f.message)));
  }, [a, b]);
  expect(outcomes).toEqual([CONFLICT, CONFLICT]);
  expect(basketWrites(fake)).toEqual([]);
  expect(fake.state.personalOf().basket).toEqual([a, y]);
  expect(await pageBasket(page)).toEqual([a, y]);
  await expect(count(page)).toHaveText('2');
});

test('a reload read before an accepted write is dropped, so a removed entry does not come back', async ({ page, fake }) => {
  const [a, b] = idsOf(fake, 0, 2);
  fake.state.writePersonal('basket', [a, b]);
  await openWithBasket(page);
  await openExports(page);
  // A re-render reads the basket and waits for a title; meanwhile the user removes an entry.
  const title = fake.on(`GET /api/assets/${a}`).once().hold();
  const exportsBefore = fake.requests('GET /api/exports').length;
  const stale = page.evaluate(() => showExportBasket());
  await title.waitForHeld();
  await press(page.locator(`#exports-content [data-remove-basket="${a}"]`));
  await fake.waitForRequest('GET /api/exports', { count: exportsBefore + 1 });
  await expect.poll(() => basketRows(page)).toEqual([[titleOf(fake, b), `Remove ${titleOf(fake, b)} from basket`]]);
  title.release();
  await stale;
  expect(await pageBasket(page)).toEqual([b]);
  expect(await basketRows(page)).toEqual([[titleOf(fake, b), `Remove ${titleOf(fake, b)} from basket`]]);
  expect(fake.state.personalOf().basket).toEqual([b]);
  await expect(page.locator('#basket-count')).toHaveText('1');
});

test('a first load that fails leaves every basket action failing with its error', async ({ page, fake, pageGuard }) => {
  allowFailedAnswer(pageGuard, 503);
  fake.on('GET /api/personal').fail(503, 'Personal state offline');
  await openWithBasket(page);
  await expect(toast(page)).toHaveText('Your basket could not load: Personal state offline');
  await expect(toast(page)).toHaveClass(/\berror\b/);
  await page.locator('#grid .card').first().locator('.card-select').check();
  for (let attempt = 0; attempt < 2; attempt++) {
    await page.evaluate(() => toast(''));
    await press(page.locator('#add-to-basket'));
    await expect(toast(page)).toHaveText('Personal state offline');
    await page.evaluate(() => toast(''));
    await press(page.locator('#open-basket'));
    await expect(toast(page)).toHaveText('Personal state offline');
  }
  await expect(page.locator('#exports-dialog')).not.toHaveAttribute('open');
  await expect(count(page)).toHaveText('0');
  // The dialog asked for nothing; the one job-list read is the top bar's jobs indicator at start.
  expect(fake.requests('GET /api/exports/preflight')).toHaveLength(0);
  expect(fake.requests('GET /api/selections')).toHaveLength(0);
  expect(fake.requests('GET /api/exports').length).toBeLessThanOrEqual(1);
  expect(fake.requests('POST /api/personal')).toHaveLength(0);
});
