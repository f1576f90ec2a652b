// Search assist: vocabulary terms that the typed text names, offered above the results, and the
// account's recent searches when the empty search box gains the focus.
'use strict';
const { test, expect, press, settle, openLibrary, catalogueQueries, catalogueDrawn, allowFailedAnswer } = require('./helpers');

test.describe.configure({ timeout: 60000 });
test.use({ studio: { assets: 30, pageSize: 12 } });

const area = (page) => page.locator('#search-assist');
const lookups = (fake, q) => fake.requests('GET /api/search/assist', q === undefined ? undefined : { query: { q } });

// Types text into the search box and waits for its search to be drawn.
async function type(page, fake, text) {
  const before = catalogueQueries(fake).length;
  await page.locator('#search').fill(text);
  await catalogueDrawn(page, fake, before + 1);
}

test('a suggested term stands above the results, clear of the search box, and choosing it filters by it', async ({ page, fake }) => {
  await openLibrary(page);
  await type(page, fake, 'mos');
  await expect(area(page)).toBeVisible();
  await expect(area(page)).toContainText('Use a matching term:');
  await expect(area(page)).toHaveAttribute('aria-live', 'polite');
  const choice = area(page).getByRole('button', { name: 'Species: moss-drake · suggested' });
  await expect(choice).toBeVisible();
  const [box, assist] = await Promise.all([page.locator('#search').boundingBox(), area(page).boundingBox()]);
  const overlaps = assist.x < box.x + box.width && box.x < assist.x + assist.width && assist.y < box.y + box.height && box.y < assist.y + assist.height;
  expect(overlaps, 'the assist area covers the search box').toBe(false);

  const before = catalogueQueries(fake).length;
  await press(choice);
  await catalogueDrawn(page, fake, before + 1);
  const query = catalogueQueries(fake).at(-1).query;
  expect([query.getAll('species'), query.get('tagMatch'), query.get('q')]).toEqual([['moss-drake'], 'all', null]);
  await expect(page.locator('#search')).toHaveValue('');
  await expect(area(page)).toBeHidden();
});

test('an exact term is not marked suggested, and its words and every “by” leave the search text', async ({ page, fake }) => {
  await openLibrary(page);
  await type(page, fake, 'Ember  Fox by Wren');
  const choice = area(page).getByRole('button', { name: 'Species: ember-fox', exact: true });
  await expect(choice).toBeVisible();
  const before = catalogueQueries(fake).length;
  await press(choice);
  await catalogueDrawn(page, fake, before + 1);
  const query = catalogueQueries(fake).at(-1).query;
  expect([query.getAll('species'), query.get('q')]).toEqual([['ember-fox'], 'Wren']);
  await expect(page.locator('#search')).toHaveValue('Wren');
});

test('fewer than three characters ask nothing; a late answer for older text is dropped', async ({ page, fake }) => {
  await openLibrary(page);
  await type(page, fake, 'mo ');
  expect(lookups(fake)).toHaveLength(0);
  await expect(area(page)).toBeHidden();

  const late = fake.on('GET /api/search/assist', { query: { q: 'embe' } })
    .reply(200, { matches: [{ field: 'species', value: 'late answer', score: 1, text: 'embe' }] }).hold();
  await page.locator('#search').fill('embe');
  await late.waitForHeld();
  await type(page, fake, 'ember');
  await expect(area(page).getByRole('button', { name: /ember-fox/ })).toBeVisible();
  late.release();
  await lookups(fake, 'embe')[0].finished;
  await settle(page);
  await expect(area(page)).not.toContainText('late answer');
});

test('a failed lookup says that text search still works; a search without text empties the area', async ({ page, fake, pageGuard }) => {
  allowFailedAnswer(pageGuard, 500);
  await openLibrary(page);
  fake.on('GET /api/search/assist').fail(500, 'Assist is resting.').once();
  await type(page, fake, 'lantern');
  await expect(area(page)).toHaveText('Search suggestions unavailable. Text search still works.');
  await type(page, fake, '');
  await expect(area(page)).toBeHidden();
  await expect(area(page)).toBeEmpty();
});

test('the empty search box offers the account’s recent searches, newest first', async ({ page, fake }) => {
  fake.state.writePersonal('recents', ['heron', 'moss drake']);
  await openLibrary(page);
  await page.locator('#search').focus();
  await expect(area(page)).toContainText('Your recent searches:');
  expect(await area(page).getByRole('button').allTextContents()).toEqual(['heron', 'moss drake']);
  const before = catalogueQueries(fake).length;
  await press(area(page).getByRole('button', { name: 'moss drake' }));
  await catalogueDrawn(page, fake, before + 1);
  expect(catalogueQueries(fake).at(-1).query.get('q')).toBe('moss drake');
  await expect(page.locator('#search')).toHaveValue('moss drake');
  await expect(area(page)).toBeHidden();
});

// [typed, the match's text, what stays of the search text]
const removals = [
  ['c++ (x) by Wren', 'c++ (x)', 'Wren'],
  ['vert Émeraude  lune', 'émeraude', 'vert lune'],
  ['émeraudes émeraude', 'émeraude', 'émeraudes'],
  ['Bylines by the sea', 'sea', 'Bylines the'],
];

for (const [typed, text, kept] of removals) {
  test(`choosing a match takes “${text}” out of “${typed}” literally, as a whole word`, async ({ page, fake }) => {
    fake.on('GET /api/search/assist').reply(200, { matches: [{ field: 'status', value: 'Approved', score: 1, text }] });
    await openLibrary(page);
    await type(page, fake, typed);
    const before = catalogueQueries(fake).length;
    await press(area(page).getByRole('button', { name: 'Artwork approval: Approved' }));
    await catalogueDrawn(page, fake, before + 1);
    const query = catalogueQueries(fake).at(-1).query;
    expect([query.get('q'), query.get('status')]).toEqual([kept, 'Approved']);
  });
}
