// The view kept across a software update: applied once, after the page's first load, only for the
// same address; anything unreadable is dropped.
'use strict';
const { test } = require('../harness/fixtures');
const { firstPage } = require('../support/library');
const { expect, settle, openLibrary, layoutSettled, layoutWrites } = require('./helpers');

test.use({ studio: { assets: 30, pageSize: 24 } });

const KEY = 'rovov-update-view';
// The address the library keeps for its first view, as a writer would store it.
const ADDRESS = '/?visual=true&preview=all';

// Stores a kept view before the page's scripts run; `build(href)` gives the stored text for the
// address being loaded.
const keepView = (page, build) => page.addInitScript(([key, source]) => {
  if (sessionStorage.getItem('__kept')) return;
  sessionStorage.setItem('__kept', '1');
  const text = new Function('href', `return (${source})(href)`)(location.href);
  sessionStorage.setItem(key, text);
}, [KEY, build.toString()]);

const selectedCards = (page) => page.locator('#grid .card.selected').evaluateAll((cards) => cards.map((c) => c.getAttribute('data-id')));
const checkedBoxes = (page) => page.locator('#grid .card .card-select:checked').count();
const keyGone = (page) => expect.poll(() => page.evaluate((key) => sessionStorage.getItem(key), KEY)).toBeNull();

test('the kept selection, view and scroll offset come back for the same address', async ({ page, fake }) => {
  const ids = firstPage(fake).map((record) => record.id);
  await page.addInitScript((chosen) => { window.__chosen = chosen; }, ids);
  await keepView(page, (href) => JSON.stringify({ href, selected: [...window.__chosen.slice(-2), 'ast-none'], view: 'list', scroll: 400 }));
  await openLibrary(page, { address: ADDRESS });
  await keyGone(page);
  const expected = ids.slice(-2);
  await expect.poll(() => selectedCards(page)).toEqual(expect.arrayContaining(expected));
  expect((await selectedCards(page)).length).toBe(2);
  expect(await checkedBoxes(page)).toBe(2);
  await expect(page.locator('#selection-count')).toHaveText('2 selected');
  await expect(page.locator('body')).toHaveAttribute('data-gallery-view', 'list');
  await expect.poll(() => page.evaluate(() => Math.round(window.scrollY))).toBe(400);
  await layoutSettled(page);
  expect(layoutWrites(fake).map((body) => body.layout)).toContainEqual({ galleryView: 'list' });
});

test('it waits for the page’s first load before it applies the kept view', async ({ page, fake }) => {
  const id = firstPage(fake)[3].id;
  await page.addInitScript((chosen) => { window.__chosen = chosen; }, id);
  await keepView(page, (href) => JSON.stringify({ href, selected: [window.__chosen], view: 'preview', scroll: 0 }));
  const layout = fake.on({ method: 'GET', path: '/design.js' }).hold();
  await page.goto(ADDRESS, { waitUntil: 'commit' });
  await layout.waitForHeld();
  await expect(page.locator('#grid .card').first()).toBeAttached();
  await settle(page);
  expect(await page.evaluate((key) => sessionStorage.getItem(key) !== null, KEY)).toBe(true);
  layout.open();
  await keyGone(page);
  await expect(page.locator('body')).toHaveAttribute('data-gallery-view', 'preview');
  await expect.poll(() => selectedCards(page)).toEqual([id]);
});

// [case, stored text for the address]
const DROPPED = [
  ['another address', (href) => JSON.stringify({ href: href.replace('preview=all', 'preview=ready'), selected: ['ast-0001'], view: 'list', scroll: 300 })],
  ['not JSON', () => '{"href": '],
  ['no selection', (href) => JSON.stringify({ href, view: 'list', scroll: 300 })],
  ['not an object', () => '42'],
];

for (const [name, build] of DROPPED) {
  test(`a kept view with ${name} is dropped and never applied`, async ({ page, fake }) => {
    await keepView(page, build);
    await openLibrary(page, { address: ADDRESS });
    await keyGone(page);
    await settle(page);
    expect(await selectedCards(page)).toEqual([]);
    await expect(page.locator('body')).not.toHaveAttribute('data-gallery-view', 'list');
    expect(await page.evaluate(() => window.scrollY)).toBe(0);
    await layoutSettled(page);
    expect(layoutWrites(fake)).toEqual([]);
  });
}
