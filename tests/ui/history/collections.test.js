// The Collections panel: named selections with their actions, the shared curated lists and the
// studio's saved searches.
'use strict';
const { test, expect, press, openLibrary, catalogueQueries, catalogueDrawn, recordToasts, toasts, allowFailedAnswer } = require('./helpers');

test.describe.configure({ timeout: 60000 });
test.use({ studio: { assets: 30, pageSize: 12 } });

const panel = (page) => page.locator('#collections-workspace');
const cards = (page) => panel(page).locator('.collection-card');

async function openCollections(page, fake) {
  const before = fake.requests('GET /api/selections').length;
  await press(page.locator('button[data-workspace="collections"]'));
  await expect.poll(() => fake.requests('GET /api/selections').length).toBe(before + 1);
  await expect(panel(page)).toBeVisible();
  await expect(panel(page).getByRole('heading', { name: 'Collections', exact: true })).toBeVisible();
}

// Each card as [name, count text, [[button, disabled]...]].
const cardRows = (page) => cards(page).evaluateAll((list) => list.map((card) => [
  card.querySelector('h3').textContent,
  card.querySelector('p').textContent,
  [...card.querySelectorAll('button')].map((b) => [b.textContent, b.disabled]),
]));

test('lists every named selection, archived ones too, then the shared lists and the saved searches', async ({ page, fake }) => {
  await openLibrary(page);
  await openCollections(page, fake);
  await expect(panel(page)).toContainText('Named selections keep a fixed list of artworks. Saved searches update as the catalog changes. Shared curated lists retain the studio’s existing choices.');
  expect(await cardRows(page)).toEqual([
    ['Hollowfen pitch picks', '3 images', [['Add to basket', false], ['Rename', false], ['Archive', false]]],
    ['Spring review (old)', '2 images · archived', [['Add to basket', true], ['Rename', false], ['Restore', false]]],
  ]);
  const shared = await panel(page).locator('[data-shared-list]').allTextContents();
  expect(shared).toEqual(['Olvar · shared curation', 'Kesp · shared curation', 'Thiane · shared curation']);
  const searches = await panel(page).locator('[data-saved-search]').allTextContents();
  expect(searches).toEqual(fake.state.collections.map((c) => c.name));
  await expect(panel(page).getByRole('button', { name: 'Manage saved searches' })).toBeVisible();
});

for (const [role, shown] of [['librarian', true], ['contributor', false], ['viewer', false]]) {
  test(`Manage saved searches follows the sidebar entry’s role gate (${role})`, async ({ page, fake }) => {
    fake.state.signInAs(role);
    await openLibrary(page);
    await expect.poll(() => page.evaluate(() => window.studioRole)).toBe(role);
    await openCollections(page, fake);
    const manage = panel(page).getByRole('button', { name: 'Manage saved searches', includeHidden: true });
    if (shown) {
      await expect(manage).toBeVisible();
      await press(manage);
      await expect(page.locator('#organize-dialog')).toHaveAttribute('open', '');
    } else {
      await expect(manage).toBeHidden();
    }
  });
}

test('without named selections the panel says how to make one', async ({ page, fake }) => {
  fake.state.selections.length = 0;
  await openLibrary(page);
  await openCollections(page, fake);
  await expect(cards(page)).toHaveCount(0);
  await expect(panel(page)).toContainText('No named selections yet. Collect artworks in the basket to save a set.');
});

test('Add to basket takes the selection’s available items and reports changed and unavailable ones', async ({ page, fake }) => {
  const ids = fake.state.list().map((e) => e.record.id);
  fake.state.selections.length = 0;
  fake.state.saveSelection('Three with a gap', [ids[0], ids[1], 'ast-gone']);
  fake.state.writePersonal('basket', [ids[5]]);
  await recordToasts(page);
  await openLibrary(page);
  await openCollections(page, fake);
  const listings = fake.requests('GET /api/selections').length;
  await press(cards(page).first().getByRole('button', { name: 'Add to basket' }));
  await expect.poll(() => toasts(page)).toContain('Added selection · 0 changed, 1 unavailable.');
  expect(fake.state.personalOf().basket).toEqual([ids[5], ids[0], ids[1]]);
  expect(await page.evaluate(() => [...exportBasket.keys()])).toEqual([ids[5], ids[0], ids[1]]);
  expect(fake.requests('GET /api/selections')).toHaveLength(listings);
});

test('Rename, Archive and Restore change the selection and draw the panel again', async ({ page, fake }) => {
  await openLibrary(page);
  await openCollections(page, fake);
  const [first, archived] = fake.state.selections.map((s) => s.id);

  await press(cards(page).first().getByRole('button', { name: 'Rename' }));
  const field = cards(page).first().getByLabel('New selection name');
  await expect(field).toHaveValue('Hollowfen pitch picks');
  await expect(field).toBeFocused();
  await expect(field).toHaveAttribute('maxlength', '100');
  await expect(cards(page).first().getByRole('button', { name: 'Rename' })).toBeDisabled();
  await field.fill('Pitch picks, final');
  await press(cards(page).first().getByRole('button', { name: 'Save name' }));
  await expect(cards(page).first().locator('h3')).toHaveText('Pitch picks, final');
  expect(fake.requests('POST /api/selections/change').at(-1).json).toEqual({ id: first, name: 'Pitch picks, final' });

  await press(cards(page).first().getByRole('button', { name: 'Archive' }));
  await expect(cards(page).first()).toContainText('3 images · archived');
  expect(fake.requests('POST /api/selections/change').at(-1).json).toEqual({ id: first, restore: false });

  await press(cards(page).nth(1).getByRole('button', { name: 'Restore' }));
  await expect(cards(page).nth(1)).toHaveText(/2 images(?! · archived)/);
  await expect(cards(page).nth(1).getByRole('button', { name: 'Add to basket' })).toBeEnabled();
  expect(fake.requests('POST /api/selections/change').at(-1).json).toEqual({ id: archived, restore: true });
});

test('saving the basket as a selection sends the name as typed; a refusal is shown and the panel stays', async ({ page, fake, pageGuard }) => {
  allowFailedAnswer(pageGuard, 400);
  const ids = fake.state.list().map((e) => e.record.id);
  fake.state.writePersonal('basket', [ids[2], ids[1]]);
  await recordToasts(page);
  await openLibrary(page);
  await openCollections(page, fake);

  await press(panel(page).getByRole('button', { name: 'Save current basket as a selection' }));
  await expect.poll(() => toasts(page)).toContain('A selection needs a name.');
  expect(fake.requests('POST /api/selections/save')[0].json).toEqual({ name: '', ids: [ids[2], ids[1]] });
  await expect(cards(page)).toHaveCount(2);

  await panel(page).getByLabel('Selection name').fill('Basket of two');
  await press(panel(page).getByRole('button', { name: 'Save current basket as a selection' }));
  await expect(cards(page)).toHaveCount(3);
  await expect(cards(page).nth(2)).toContainText('Basket of two');
  await expect(cards(page).nth(2)).toContainText('2 images');
});

test('a shared curated list opens in Find with every file of that member’s favourites', async ({ page, fake }) => {
  await openLibrary(page);
  await page.locator('#search').fill('moss');
  await openCollections(page, fake);
  const before = catalogueQueries(fake).length;
  await press(panel(page).locator('[data-shared-list="Kesp"]'));
  await catalogueDrawn(page, fake, before + 1);
  const query = catalogueQueries(fake).at(-1).query;
  expect([query.get('visual'), query.get('preview'), query.get('favoritedBy'), query.get('q')]).toEqual(['false', 'all', 'Kesp', null]);
  await expect(page.locator('#search')).toHaveValue('');
  await expect(page.locator('button[data-workspace="find"]')).toHaveAttribute('aria-pressed', 'true');
  await expect(panel(page)).toBeHidden();
});

test('a saved search opens in Find with its own filters and text; the order stays as chosen', async ({ page, fake }) => {
  fake.state.collections.push({ id: 'col-words', name: 'Moss words', filters: { visual: 'false', preview: 'all', q: 'moss', status: 'Approved' } });
  await openLibrary(page);
  await page.locator('#sort').selectOption('title');
  await openCollections(page, fake);
  const before = catalogueQueries(fake).length;
  await press(panel(page).getByRole('button', { name: 'Moss words' }));
  await catalogueDrawn(page, fake, before + 1);
  const query = catalogueQueries(fake).at(-1).query;
  expect([query.get('q'), query.get('status'), query.get('visual'), query.get('sort')]).toEqual(['moss', 'Approved', 'false', 'title']);
  await expect(page.locator('#search')).toHaveValue('moss');
  await expect(page.locator('#sort')).toHaveValue('title');
});
