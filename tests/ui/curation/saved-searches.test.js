// The saved-search tool: curators rename, delete and restore the studio's saved searches; every
// change renews the catalogue (which lists them) before the tool is drawn again.
'use strict';
const { test } = require('../harness/fixtures');
const {
  expect, title, content, errorLine, openLibrary, openSavedSearches, count, press, allowFailedAnswer,
} = require('./helpers');

test.use({ studio: { assets: 40, pageSize: 12 } });
test.describe.configure({ timeout: 120000 });

const searchForms = (page) => content(page).locator('form[data-search-id]');
const names = (page) => searchForms(page).locator('input').evaluateAll((fields) => fields.map((f) => f.value));
const deletedRows = (page) => content(page).locator('[data-deleted-index]');

test('delete moves a search to the deleted list after the catalogue is asked again; restore and rename bring changes back', async ({ page, fake }) => {
  await openLibrary(page);
  await openSavedSearches(page);
  await expect(content(page).locator('p').first()).toHaveText('Renaming keeps a search’s filters. Deleted searches stay recoverable here.');
  expect(await names(page)).toEqual(['Approved Hollowfen art', 'Moss drakes in review', 'Night scenes']);
  await expect(searchForms(page).nth(1).locator('input')).toHaveAttribute('aria-label', 'Name for Moss drakes in review');
  await expect(content(page)).toContainText('Deleted searchesNo deleted searches.');

  // Delete at once, without a confirmation; the list follows the renewed catalogue.
  const catalogue = fake.on('GET /api/catalog').once().hold();
  await press(searchForms(page).nth(1).getByRole('button', { name: 'Delete' }));
  await catalogue.waitForHeld();
  expect(fake.requests('POST /api/collections/manage').map((e) => e.json)).toEqual([{ id: 'col-2', action: 'delete' }]);
  expect(await names(page)).toHaveLength(3);
  catalogue.release();
  await expect(deletedRows(page)).toHaveCount(1);
  await expect(deletedRows(page)).toContainText('Moss drakes in review');
  expect(await names(page)).toEqual(['Approved Hollowfen art', 'Night scenes']);
  const trashReads = count(fake, 'GET /api/collections/trash');

  await press(deletedRows(page).getByRole('button', { name: 'Restore' }));
  await expect(deletedRows(page)).toHaveCount(0);
  expect(await names(page)).toEqual(['Approved Hollowfen art', 'Moss drakes in review', 'Night scenes']);
  expect(count(fake, 'GET /api/collections/trash')).toBe(trashReads + 1);

  await searchForms(page).nth(2).locator('input').fill('Night harbour scenes');
  await searchForms(page).nth(2).locator('input').press('Enter');
  // The field shows the typed name at once; the rename reaches the server a moment later.
  await expect.poll(() => fake.requests('POST /api/collections/manage').at(-1).json).toEqual({ id: 'col-3', action: 'rename', name: 'Night harbour scenes' });
  await expect.poll(() => names(page)).toEqual(['Approved Hollowfen art', 'Moss drakes in review', 'Night harbour scenes']);
  // The catalogue's own list follows once the refresh after the rename has answered.
  await expect.poll(() => page.evaluate(() => data.collections.map((c) => c.name))).toContain('Night harbour scenes');
  await expect(title(page)).toHaveText('Saved searches');
});

test('refusals go to the error line; without saved searches the tool says so', async ({ page, fake, pageGuard }) => {
  allowFailedAnswer(pageGuard, 400);
  allowFailedAnswer(pageGuard, 500);
  fake.state.collections.splice(1);
  await openLibrary(page);
  await openSavedSearches(page);
  // A blank name passes the browser's check; the server refuses it and the field keeps it.
  await searchForms(page).locator('input').fill('   ');
  await searchForms(page).locator('input').press('Enter');
  await expect(errorLine(page)).toHaveText('A saved search needs a name.');
  expect(fake.requests('POST /api/collections/manage')[0].json).toEqual({ id: 'col-1', action: 'rename', name: '   ' });
  expect(await names(page)).toEqual(['   ']);

  fake.on('POST /api/collections/manage').once().fail(500, 'The saved-search store is read-only.');
  await press(searchForms(page).getByRole('button', { name: 'Delete' }));
  await expect(errorLine(page)).toHaveText('The saved-search store is read-only.');

  await press(searchForms(page).getByRole('button', { name: 'Delete' }));
  await expect(content(page)).toContainText('No saved searches yet.');
  await expect(errorLine(page)).toHaveText('');

  // Opening fails: the dialog is open already and keeps its content under the heading.
  await press(page.locator('#close-organize'));
  fake.on('GET /api/collections/trash').once().fail(500, 'The trash cannot be read.');
  await press(page.locator('#manage-searches'));
  await expect(page.locator('#toast')).toHaveText('The trash cannot be read.');
  await expect(title(page)).toHaveText('Saved searches');
  await expect(content(page)).toContainText('No saved searches yet.');
});

// A read after an accepted change fails: the catalogue (which lists the saved searches) or the
// deleted searches.
for (const [read, status, refusal] of [['GET /api/catalog', 503, 'Catalogue offline'], ['GET /api/collections/trash', 500, 'The trash cannot be read.']]) {
  test(`a delete whose ${read} fails afterwards is reported as applied, and the lists follow every change`, async ({ page, fake, pageGuard }) => {
    allowFailedAnswer(pageGuard, status);
    await openLibrary(page);
    await openSavedSearches(page);
    fake.on(read).once().fail(status, refusal);
    await press(searchForms(page).nth(1).getByRole('button', { name: 'Delete' }));
    await expect(errorLine(page)).toHaveText(`The change was applied, but the list could not be refreshed: ${refusal}`);
    expect(await names(page)).toEqual(['Approved Hollowfen art', 'Night scenes']);
    await expect(deletedRows(page)).toHaveCount(1);
    await expect(deletedRows(page)).toContainText('Moss drakes in review');

    // Later changes still draw the tool, and the error line clears.
    await press(deletedRows(page).getByRole('button', { name: 'Restore' }));
    await expect(deletedRows(page)).toHaveCount(0);
    await expect(errorLine(page)).toHaveText('');
    expect(await names(page)).toEqual(['Approved Hollowfen art', 'Moss drakes in review', 'Night scenes']);

    // Pressed twice while its change is on the way, Delete sends one change.
    const slow = fake.on('POST /api/collections/manage').once().hold();
    await press(searchForms(page).nth(0).getByRole('button', { name: 'Delete' }));
    await slow.waitForHeld();
    await press(searchForms(page).nth(0).getByRole('button', { name: 'Delete' }));
    slow.release();
    await expect(deletedRows(page)).toHaveCount(1);
    expect(await names(page)).toEqual(['Moss drakes in review', 'Night scenes']);
    expect(fake.requests('POST /api/collections/manage').map((e) => e.json)).toEqual([
      { id: 'col-2', action: 'delete' }, { id: 'col-2', action: 'restore' }, { id: 'col-1', action: 'delete' },
    ]);
  });
}

test('a refusal that arrives after the tool was closed is reported in the status line', async ({ page, fake, pageGuard }) => {
  allowFailedAnswer(pageGuard, 500);
  await openLibrary(page);
  await openSavedSearches(page);
  const refused = fake.on('POST /api/collections/manage').once().fail(500, 'The saved-search store is read-only.').hold();
  await press(searchForms(page).nth(1).getByRole('button', { name: 'Delete' }));
  await refused.waitForHeld();
  await press(page.locator('#close-organize'));
  refused.release();
  await expect(page.locator('#toast')).toHaveText('The saved-search store is read-only.');
  await expect(page.locator('#toast')).toHaveClass(/error/);
});

test('others get the plain explanation and nothing is asked', async ({ page, fake }) => {
  for (const role of ['contributor', 'reviewer']) {
    fake.state.signInAs(role);
    await openLibrary(page);
    await openSavedSearches(page);
    await expect(content(page)).toHaveText('Library stewards manage shared saved searches. You can create a new search from the library.');
    await expect(content(page).locator('*')).toHaveCount(0);
    expect(count(fake, 'GET /api/collections/trash') + count(fake, 'POST /api/collections/manage'), role).toBe(0);
  }
});
