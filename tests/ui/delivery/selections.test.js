// Named selections in the export dialog: saving the basket as one, listing archived ones, renaming,
// archiving and restoring, and adding one back to the basket.
'use strict';
const { test } = require('../harness/fixtures');
const {
  expect, DELIVERY_STUDIO, idsOf, titleOf, openWithBasket, openExports, content, pageBasket, basketWrites, watchRenders, rendered, press,
} = require('./helpers');

test.use({ studio: DELIVERY_STUDIO });
// Each test opens the whole page and draws the dialog several times; a busy machine needs room.
test.describe.configure({ timeout: 90000 });

const toast = (page) => page.locator('#toast');
const list = (page) => content(page).locator('.saved-selection-list');

// Each listed selection as its text line and its buttons.
async function listed(page) {
  return list(page).locator('section').evaluateAll((sections) => sections.map((s) => [
    [...s.childNodes].filter((n) => !(n instanceof HTMLElement && n.classList.contains('service-actions'))).map((n) => n.textContent).join(''),
    [...s.querySelectorAll('.service-actions button')].map((b) => b.textContent),
  ]));
}

// Opens the named-selection block unless it is open: it stays as the user left it over re-renders.
async function openTools(page) {
  const block = content(page).locator('details.legacy-named-sets');
  if (!(await block.evaluate((details) => details.open))) await block.locator('summary').click();
}

test('the basket is saved as a selection; archived ones are listed on request; a selection is renamed', async ({ page, fake }) => {
  const [a, b] = idsOf(fake, 20, 2);
  fake.state.writePersonal('basket', [a, b]);
  await openWithBasket(page);
  await watchRenders(page);
  await openExports(page);
  await openTools(page);
  await expect(content(page).locator('.legacy-named-sets h3')).toHaveText('Named selections');
  expect(await listed(page)).toEqual([['Hollowfen pitch picks · 3 images', ['Add to basket', 'Rename', 'Archive']]]);

  await rendered(page, () => press(content(page).locator('#show-archived-sets')));
  await openTools(page);
  await expect(content(page).locator('#show-archived-sets')).toBeChecked();
  expect(await listed(page)).toEqual([
    ['Hollowfen pitch picks · 3 images', ['Add to basket', 'Rename', 'Archive']],
    ['Spring review (old) · 2 images · archived', ['Restore']],
  ]);

  await content(page).locator('#selection-name').fill('Thursday crit');
  await rendered(page, () => content(page).locator('#save-selection-form button[type=submit]').click());
  await expect(toast(page)).toHaveText('Named selection saved.');
  expect(fake.requests('POST /api/selections/save').map((e) => e.json)).toEqual([{ name: 'Thursday crit', ids: [a, b] }]);
  await openTools(page);
  expect((await listed(page)).at(-1)).toEqual(['Thursday crit · 2 images', ['Add to basket', 'Rename', 'Archive']]);

  // Rename: a form under the buttons holding the current name; the Rename button waits meanwhile.
  const saved = list(page).locator('section').last();
  await saved.getByRole('button', { name: 'Rename' }).click();
  await expect(saved.getByRole('button', { name: 'Rename' })).toBeDisabled();
  const field = saved.getByRole('textbox', { name: 'New selection name' });
  await expect(field).toHaveValue('Thursday crit');
  await expect(field).toHaveAttribute('maxlength', '100');
  await field.fill('');
  await saved.getByRole('button', { name: 'Save name' }).click();
  expect(fake.requests('POST /api/selections/change')).toHaveLength(0);
  await field.fill('Thursday crit, second pass');
  await rendered(page, () => saved.getByRole('button', { name: 'Save name' }).click());
  await openTools(page);
  expect((await listed(page)).at(-1)[0]).toBe('Thursday crit, second pass · 2 images');
  expect(fake.requests('POST /api/selections/change').map((e) => e.json)).toEqual([{ id: fake.state.selections.at(-1).id, name: 'Thursday crit, second pass' }]);
});

test('a selection is archived, restored and added back to the basket without its missing members', async ({ page, fake }) => {
  const [a, b] = idsOf(fake, 20, 2);
  fake.state.writePersonal('basket', [a, b]);
  const [kept, changed, gone] = idsOf(fake, 30, 3);
  const reused = fake.state.saveSelection('Harbour picks', [changed, a, gone, kept]);
  fake.state.updateAsset(changed, { title: 'Harbour at dusk, final' });
  fake.state.entry(gone).removed = true;
  await openWithBasket(page);
  await watchRenders(page);
  await openExports(page);
  await openTools(page);
  const first = list(page).locator('section').first();
  await rendered(page, () => first.getByRole('button', { name: 'Archive' }).click());
  // Archived and not listed: the list shows only what is in use.
  await openTools(page);
  expect(await listed(page)).toEqual([['Harbour picks · 4 images', ['Add to basket', 'Rename', 'Archive']]]);
  await rendered(page, () => press(content(page).locator('#show-archived-sets')));
  await openTools(page);
  await expect(first).toContainText('Hollowfen pitch picks · 3 images · archived');
  await rendered(page, () => first.getByRole('button', { name: 'Restore' }).click());
  await openTools(page);
  await expect(first).not.toContainText('archived');
  expect(fake.requests('POST /api/selections/change').map((e) => e.json)).toEqual([{ id: 'sel-1', restore: false }, { id: 'sel-1', restore: true }]);

  // Entries already in the basket keep their place.
  await rendered(page, () => list(page).locator('section', { hasText: 'Harbour picks' }).getByRole('button', { name: 'Add to basket' }).click());
  await expect(toast(page)).toHaveText('Selection added; 1 records changed since saving, 1 unavailable.');
  expect(fake.requests('GET /api/selections/open').map((e) => e.query.get('id'))).toEqual([reused]);
  expect(basketWrites(fake).at(-1).basket).toEqual([a, b, changed, kept]);
  expect(await pageBasket(page)).toEqual([a, b, changed, kept]);
  await expect(content(page).locator('.export-basket-list span')).toHaveText([a, b, changed, kept].map((id) => titleOf(fake, id)));
});
