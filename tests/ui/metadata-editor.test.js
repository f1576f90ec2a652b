// The metadata editor in single and bulk mode (versions, list modes, Undo) and saving a search.
'use strict';
const { test, expect } = require('./harness/fixtures');
const { SMALL_STUDIO, firstPage, openLibrary, card, cardIds, inspectCard, inspectedId, press, allowFailedAnswer, titleOf } = require('./support/library');

test.use({ studio: SMALL_STUDIO });

const dialog = (page) => page.locator('#edit-dialog');
const field = (page, key) => page.locator(`#edit-fields [name="${key}"]`);
const toast = (page) => page.locator('#toast');
const metadataOf = (fake, id) => fake.state.entry(id).record.metadata;

// Opens one asset in the inspector and its editor from the panel.
async function editOne(page, fake, id) {
  await openLibrary(page);
  await inspectCard(page, id);
  await press(page.locator('#edit-one'));
  await expect(dialog(page)).toBeVisible();
}

async function showMoreFields(page) {
  const more = page.locator('#edit-fields details.bulk-more');
  await more.evaluate((details) => (details.open = true));
}

const save = (page) => press(page.locator('#edit-form button[type="submit"]'));

// Edits an asset's title, saves, and closes the editor while the server holds the save back.
// Returns the held save.
async function saveThenClose(page, fake, id, title) {
  await editOne(page, fake, id);
  await field(page, 'title').fill(title);
  const held = fake.on('POST /api/bulk').hold().once();
  await save(page);
  await held.waitForHeld();
  await press(page.locator('#cancel-edit'));
  await expect(dialog(page)).toBeHidden();
  return held;
}

// Names the current search, saves it, and closes the dialog while the server holds the save back.
// Returns the held save; `answer` scripts what the server then says.
async function saveSearchThenClose(page, fake, name, answer = (rule) => rule) {
  const held = answer(fake.on('POST /api/collections').hold().once());
  await openLibrary(page);
  await press(page.locator('#save-search'));
  await page.locator('#collection-name').fill(name);
  await press(page.locator('#collection-form button[type="submit"]'));
  await held.waitForHeld();
  await press(page.locator('#cancel-collection'));
  return held;
}

test.describe('one asset', () => {
  test('a save sends only what changed with the version; Undo restores it', async ({ page, fake }) => {
    const id = firstPage(fake)[5].id;
    const { title, tags } = metadataOf(fake, id);
    const { version } = fake.state.entry(id).record;
    await editOne(page, fake, id);
    await expect(page.locator('#edit-title')).toHaveText('Edit metadata');
    await expect(page.locator('#edit-help')).toHaveText('Separate multiple names or tags with commas. Revision files remain attached to the artwork.');
    await expect(page.locator('#bulk-list-mode-label')).toBeHidden();
    await field(page, 'title').fill('Harbour lights, second pass');
    await showMoreFields(page);
    await field(page, 'tags').fill(' red, , blue ,');
    await save(page);

    await expect(toast(page)).toContainText('Saved metadata for 1 asset.');
    const undo = toast(page).getByRole('button', { name: 'Undo' });
    await expect(undo).toBeVisible();
    await expect(dialog(page)).toBeHidden();
    expect(fake.requests('POST /api/bulk').map((r) => r.json)).toEqual([
      { items: [{ id, version }], patch: { title: 'Harbour lights, second pass', tags: ['red', 'blue'] }, listMode: 'replace' },
    ]);
    await expect(page.locator('#inspector h2')).toHaveText('Harbour lights, second pass');

    await press(undo);
    await expect(toast(page)).toHaveText('Edit undone.');
    const [sent] = fake.requests('POST /api/undo');
    expect(sent.json).toEqual({ id, version: version + 1, at: expect.any(Number) });
    expect(metadataOf(fake, id)).toMatchObject({ title, tags });
    await expect(page.locator('#inspector h2')).toHaveText(title);
  });

  test('a save in which nothing differs sends nothing', async ({ page, fake }) => {
    const id = firstPage(fake)[2].id;
    await editOne(page, fake, id);
    await save(page);
    await expect(page.locator('#edit-error')).toHaveText('Choose at least one field to apply.');
    await expect(dialog(page)).toBeVisible();
    expect(fake.requests('POST /api/bulk')).toHaveLength(0);
  });

  test('a stored value the form cannot show is kept unless its control is changed', async ({ page, fake }) => {
    const id = firstPage(fake)[3].id;
    Object.assign(metadataOf(fake, id), { milestone: null, quality: 'Legendary', completion: null, created: '2019' });
    // The year-only date sorts the asset off the first page, so it is opened by its link.
    const editByLink = async () => {
      await openLibrary(page, `/?asset=${id}`);
      // The link opens its asset once the first answer is drawn and the asset is read.
      await expect.poll(() => inspectedId(page), { timeout: 15000 }).toBe(id);
      await expect(page.locator('#inspector h2')).toHaveText(metadataOf(fake, id).title);
      await press(page.locator('#edit-one'));
      await expect(dialog(page)).toBeVisible();
    };
    await editByLink();
    await save(page);
    await expect(dialog(page)).toBeHidden();
    // The empty text box sends the empty text; the choice and the date the form cannot show stay.
    expect(fake.requests('POST /api/bulk')[0].json.patch).toEqual({ milestone: '' });
    expect(metadataOf(fake, id)).toMatchObject({ quality: 'Legendary', created: '2019' });

    await editByLink();
    await showMoreFields(page);
    await field(page, 'quality').selectOption('Hero');
    await field(page, 'created').fill('2019-06-01');
    await save(page);
    await expect(dialog(page)).toBeHidden();
    expect(fake.requests('POST /api/bulk')[1].json.patch).toEqual({ quality: 'Hero', created: '2019-06-01' });
  });

  test('a stale version is refused with the server\'s text and the editor keeps the edits', async ({ page, fake, pageGuard }) => {
    allowFailedAnswer(pageGuard, 409);
    const id = firstPage(fake)[4].id;
    await editOne(page, fake, id);
    fake.state.updateAsset(id, { notes: 'Changed from another desk' });
    await field(page, 'title').fill('My version of the title');
    await save(page);
    await expect(page.locator('#edit-error')).toHaveText(
      `“${titleOf(fake, id)}” was changed by someone else since you opened it. Reopen it to edit the latest version.`,
    );
    await expect(dialog(page)).toBeVisible();
    await expect(field(page, 'title')).toHaveValue('My version of the title');
    await expect(page.locator('#edit-form button[type="submit"]')).toBeEnabled();
    expect(metadataOf(fake, id).title).not.toBe('My version of the title');
  });

  test('a stored choice the lists do not offer is shown as stored, and any offered choice replaces it', async ({ page, fake }) => {
    const id = firstPage(fake)[7].id;
    // [field, stored value the list lacks, the list's first choice]
    const choices = [
      ['kind', 'Sketch study', 'Unclassified'],
      ['status', 'Parked', 'Unreviewed'],
      ['applicability', 'Studio-wide', 'Project specific'],
      ['quality', 'Legendary', 'Unrated'],
      ['performance', 'Viral', 'Untested'],
    ];
    for (const [key, stored] of choices) metadataOf(fake, id)[key] = stored;
    await editOne(page, fake, id);
    await showMoreFields(page);
    for (const [key, stored] of choices) {
      await expect(field(page, key), key).toHaveValue(stored);
      await expect(field(page, key).locator('option:checked'), key).toHaveText(stored);
    }
    for (const [key, , first] of choices) await field(page, key).selectOption(first);
    await save(page);
    await expect(dialog(page)).toBeHidden();
    expect(fake.requests('POST /api/bulk')[0].json.patch).toEqual(Object.fromEntries(choices.map(([key, , first]) => [key, first])));
  });

  test('a field the browser refuses is unfolded and named, even when its group was folded', async ({ page, fake }) => {
    const id = firstPage(fake)[6].id;
    await editOne(page, fake, id);
    const more = page.locator('#edit-fields details.bulk-more');
    await showMoreFields(page);
    await field(page, 'evidence').fill('campaign sheet 4');
    await more.evaluate((details) => (details.open = false));
    await field(page, 'title').fill('A title that waits for the link');
    await save(page);
    await expect(more).toHaveJSProperty('open', true);
    await expect(field(page, 'evidence')).toBeFocused();
    await expect(dialog(page)).toBeVisible();
    expect(fake.requests('POST /api/bulk')).toHaveLength(0);
  });

  test('the form lists the editable fields in label order, the main ones first', async ({ page, fake }) => {
    const id = firstPage(fake)[1].id;
    await editOne(page, fake, id);
    const names = await page.locator('#edit-fields [name]').evaluateAll((els) => els.map((e) => e.name));
    const leading = ['creationOrigin', 'title', 'kind', 'species', 'characters', 'artists', 'styles', 'status'];
    expect(names.slice(0, 8)).toEqual(leading);
    expect(names).toHaveLength(33);
    const inMore = await page.locator('#edit-fields details.bulk-more [name]').evaluateAll((els) => els.map((e) => e.name));
    expect(inMore).toEqual(names.slice(8));
    expect(inMore.slice(0, 4)).toEqual(['locations', 'fauna', 'flora', 'objects']);
    await expect(field(page, 'creationOrigin').locator('option').first()).toHaveText('Unspecified');
    await expect(field(page, 'tags')).toHaveAttribute('placeholder', 'Comma-separated values');
    await expect(field(page, 'completion')).toHaveAttribute('type', 'number');
    await expect(field(page, 'notes')).toHaveJSProperty('tagName', 'TEXTAREA');
    await expect(page.locator('#edit-fields [data-enable]')).toHaveCount(0);
  });
});

test.describe('answers the user no longer waits for', () => {
  test('a save the server accepted stays reported when the library cannot be refreshed; the record shown is not edited again until read', async ({ page, fake, pageGuard }) => {
    allowFailedAnswer(pageGuard, 503);
    const id = firstPage(fake)[5].id;
    const { title } = metadataOf(fake, id);
    const { version } = fake.state.entry(id).record;
    await openLibrary(page);
    await press(card(page, id).locator('.card-select'));
    await inspectCard(page, id);
    await press(page.locator('#edit-one'));
    fake.on('GET /api/catalog', { query: { offset: null, limit: null } }).fail(503, 'Catalogue offline').once();
    await field(page, 'title').fill('Harbour lights, second pass');
    await save(page);

    await expect(toast(page)).toContainText('Saved metadata for 1 asset. The library could not be refreshed: Catalogue offline');
    await expect(toast(page)).toHaveClass(/\berror\b/);
    await expect(toast(page).getByRole('button', { name: 'Undo' })).toBeVisible();
    expect(metadataOf(fake, id).title).toBe('Harbour lights, second pass');
    // What is on screen is the record before the save: editing it would send a version the server
    // no longer holds.
    await expect(page.locator('#inspector h2')).toHaveText(title);
    await expect(page.locator('#edit-one')).toBeDisabled();
    await expect(page.locator('#bulk')).toBeDisabled();
    await press(page.locator('#edit-one'));
    await expect(dialog(page)).toBeHidden();

    // Reading the asset again lets it be edited, with the version the save produced.
    await inspectCard(page, id);
    await expect(page.locator('#inspector h2')).toHaveText('Harbour lights, second pass');
    await expect(page.locator('#edit-one')).toBeEnabled();
    await press(page.locator('#edit-one'));
    await field(page, 'title').fill('Harbour lights, third pass');
    await save(page);
    await expect(dialog(page)).toBeHidden();
    expect(fake.requests('POST /api/bulk').map((r) => r.json.items)).toEqual([[{ id, version }], [{ id, version: version + 1 }]]);
    expect(metadataOf(fake, id).title).toBe('Harbour lights, third pass');
  });

  test('a refusal that arrives after the editor was closed is told in the status line', async ({ page, fake, pageGuard }) => {
    allowFailedAnswer(pageGuard, 409);
    const id = firstPage(fake)[4].id;
    const held = await saveThenClose(page, fake, id, 'My version of the title');
    fake.state.updateAsset(id, { notes: 'Changed from another desk' });
    held.release();

    await expect(toast(page)).toHaveText(
      `“${titleOf(fake, id)}” was changed by someone else since you opened it. Reopen it to edit the latest version.`,
    );
    await expect(toast(page)).toHaveClass(/\berror\b/);
    expect(metadataOf(fake, id).title).not.toBe('My version of the title');
  });

  test('an answer to an earlier opening leaves the editor opened since, and what is typed there, alone', async ({ page, fake }) => {
    const [first, second] = firstPage(fake).slice(2, 4).map((r) => r.id);
    const held = await saveThenClose(page, fake, first, 'First asset, renamed');
    await inspectCard(page, second);
    await press(page.locator('#edit-one'));
    await expect(dialog(page)).toBeVisible();
    await field(page, 'title').fill('Second asset, renamed');
    held.release();

    await expect(toast(page)).toContainText('Saved metadata for 1 asset.');
    await expect.poll(() => metadataOf(fake, first).title).toBe('First asset, renamed');
    await expect(dialog(page)).toBeVisible();
    await expect(field(page, 'title')).toHaveValue('Second asset, renamed');
    await expect(page.locator('#edit-form button[type="submit"]')).toBeEnabled();
    await save(page);
    await expect(dialog(page)).toBeHidden();
    expect(metadataOf(fake, second).title).toBe('Second asset, renamed');
  });
});

test.describe('several assets', () => {
  const start = { a: ['red', 'night'], b: ['blue'], c: ['red'] };
  const cases = [
    ['add', { a: ['red', 'night'], b: ['blue', 'red'], c: ['red'] }],
    ['remove', { a: ['night'], b: ['blue'], c: [] }],
    ['replace', { a: ['red'], b: ['red'], c: ['red'] }],
  ];
  for (const [mode, expected] of cases) {
    test(`list mode "${mode}" changes the ticked field of every selected asset and nothing else`, async ({ page, fake }) => {
      const ids = firstPage(fake).slice(0, 3).map((r) => r.id);
      const named = { a: ids[0], b: ids[1], c: ids[2] };
      const before = Object.fromEntries(ids.map((id) => [id, JSON.parse(JSON.stringify(metadataOf(fake, id)))]));
      for (const [key, tags] of Object.entries(start)) metadataOf(fake, named[key]).tags = [...tags];
      await openLibrary(page);
      const versions = ids.map((id) => ({ id, version: fake.state.entry(id).record.version }));
      for (const id of [ids[2], ids[0], ids[1]]) await press(card(page, id).locator('.card-select'));
      await expect(page.locator('#bulk')).toBeEnabled();
      await press(page.locator('#bulk'));

      await expect(page.locator('#edit-title')).toHaveText('Edit 3 assets');
      await expect(page.locator('#edit-help')).toHaveText('Tick the fields to change. For list fields, choose Add, Remove or Replace. Other fields stay unchanged.');
      await expect(page.locator('#bulk-list-mode-label')).toBeVisible();
      await expect(page.locator('#bulk-list-mode')).toHaveValue('add');
      await expect(field(page, 'title')).toBeDisabled();
      await showMoreFields(page);
      await expect(field(page, 'tags')).toBeDisabled();
      await page.getByRole('checkbox', { name: 'Apply Tags' }).check();
      await expect(field(page, 'tags')).toBeEnabled();
      await field(page, 'tags').fill('red');
      await page.locator('#bulk-list-mode').selectOption(mode);
      await save(page);

      await expect(toast(page)).toHaveText('Saved metadata for 3 assets.');
      await expect(toast(page).getByRole('button', { name: 'Undo' })).toHaveCount(0);
      expect(fake.requests('POST /api/bulk').map((r) => r.json)).toEqual([{ items: versions, patch: { tags: ['red'] }, listMode: mode }]);
      for (const [key, tags] of Object.entries(expected)) {
        const metadata = metadataOf(fake, named[key]);
        expect(metadata.tags, key).toEqual(tags);
        expect(metadata.title).toBe(before[named[key]].title);
        expect(metadata.species).toEqual(before[named[key]].species);
      }
    });
  }

  test('a field shows its value only when every selected asset holds the same', async ({ page, fake }) => {
    const ids = firstPage(fake).slice(0, 2).map((r) => r.id);
    Object.assign(metadataOf(fake, ids[0]), { status: 'Approved', notes: 'one' });
    Object.assign(metadataOf(fake, ids[1]), { status: 'Approved', notes: 'two' });
    await openLibrary(page);
    for (const id of ids) await press(card(page, id).locator('.card-select'));
    await press(page.locator('#bulk'));
    await expect(field(page, 'status')).toHaveValue('Approved');
    await expect(field(page, 'notes')).toHaveValue('');
  });

  test('ticking and unticking decides what is sent', async ({ page, fake }) => {
    await openLibrary(page);
    const ids = await cardIds(page, 2);
    for (const id of ids) await press(card(page, id).locator('.card-select'));
    await press(page.locator('#bulk'));
    const apply = page.getByRole('checkbox', { name: 'Apply Artwork approval' });
    await apply.check();
    await field(page, 'status').selectOption('Approved');
    await apply.uncheck();
    await save(page);
    await expect(page.locator('#edit-error')).toHaveText('Choose at least one field to apply.');
    await apply.check();
    await save(page);
    await expect(toast(page)).toHaveText('Saved metadata for 2 assets.');
    expect(fake.requests('POST /api/bulk')[0].json.patch).toEqual({ status: 'Approved' });
  });

  test('with exactly one selected asset the editor works in single mode', async ({ page, fake }) => {
    await openLibrary(page);
    const [id] = await cardIds(page, 1);
    await press(card(page, id).locator('.card-select'));
    await press(page.locator('#bulk'));
    await expect(page.locator('#edit-title')).toHaveText('Edit metadata');
    await expect(field(page, 'title')).toHaveValue(titleOf(fake, id));
    await expect(field(page, 'title')).toBeEnabled();
    await press(page.locator('#cancel-edit'));
    await expect(dialog(page)).toBeHidden();
  });
});

test.describe('saving the search', () => {
  test('the current filters are saved under the name and the library reloads', async ({ page, fake }) => {
    await openLibrary(page, '/?species=moss-drake&species=ember-fox&tagMatch=any');
    const filters = await page.evaluate(() => JSON.parse(JSON.stringify(filters)));
    await press(page.locator('#save-search'));
    await expect(page.locator('#collection-dialog')).toBeVisible();
    await page.locator('#collection-name').fill('Drakes or foxes');
    const reads = fake.requests('GET /api/catalog', { query: { limit: null } }).length;
    await press(page.locator('#collection-form button[type="submit"]'));
    await expect(toast(page)).toHaveText('Live collection saved.');
    await expect(page.locator('#collection-dialog')).toBeHidden();
    await expect(page.locator('#collection-name')).toHaveValue('');
    expect(fake.requests('POST /api/collections').map((r) => r.json)).toEqual([{ name: 'Drakes or foxes', filters }]);
    expect(filters).toMatchObject({ species: ['moss-drake', 'ember-fox'], tagMatch: 'any' });
    await expect.poll(() => fake.requests('GET /api/catalog', { query: { limit: null } }).length).toBeGreaterThan(reads);
    expect(await page.evaluate(() => data.collections.map((c) => c.name))).toContain('Drakes or foxes');
  });

  test('a refused save shows the server\'s text in the dialog', async ({ page, fake, pageGuard }) => {
    allowFailedAnswer(pageGuard, 400);
    fake.on('POST /api/collections').fail(400, 'Saved searches are full for this studio.');
    await openLibrary(page);
    await press(page.locator('#save-search'));
    await page.locator('#collection-name').fill('Dusk studies');
    await press(page.locator('#collection-form button[type="submit"]'));
    await expect(page.locator('#collection-error')).toHaveText('Saved searches are full for this studio.');
    await expect(page.locator('#collection-dialog')).toBeVisible();
    await expect(page.locator('#collection-name')).toHaveValue('Dusk studies');
    await press(page.locator('#cancel-collection'));
    await expect(page.locator('#collection-dialog')).toBeHidden();
    await press(page.locator('#save-search'));
    await expect(page.locator('#collection-error')).toHaveText('');
  });

  test('a refusal that arrives after the dialog was closed is told in the status line', async ({ page, fake, pageGuard }) => {
    allowFailedAnswer(pageGuard, 400);
    const held = await saveSearchThenClose(page, fake, 'Dusk studies', (rule) => rule.fail(400, 'Saved searches are full for this studio.'));
    held.release();
    await expect(toast(page)).toHaveText('Saved searches are full for this studio.');
    await expect(toast(page)).toHaveClass(/\berror\b/);
  });

  test('an answer to an earlier opening leaves the dialog opened since, and the name typed there, alone', async ({ page, fake }) => {
    const held = await saveSearchThenClose(page, fake, 'Dusk studies');
    await press(page.locator('#save-search'));
    await page.locator('#collection-name').fill('Dawn studies');
    held.release();

    await expect(toast(page)).toHaveText('Live collection saved.');
    await expect(page.locator('#collection-dialog')).toBeVisible();
    await expect(page.locator('#collection-name')).toHaveValue('Dawn studies');
    await press(page.locator('#collection-form button[type="submit"]'));
    await expect(page.locator('#collection-dialog')).toBeHidden();
    expect(fake.requests('POST /api/collections').map((r) => r.json.name)).toEqual(['Dusk studies', 'Dawn studies']);
  });
});
