// New vocabulary terms from the image record, and drafts of unsaved records per user and asset.
'use strict';
const {
  test, expect, SMALL_STUDIO, openLibrary, press, allowFailedAnswer, useSpecies, recordOf, completeAsset, openRecord,
  openLibraryAndRecord, dialog, toast, chip, entry, entryRow, confirmButton, saveButton, countBox, typeEntry, bulkWrites,
  draftKeys, storedDraft, stopClock,
} = require('./helpers');

test.use({ studio: SMALL_STUDIO });
// Each test walks one page through a whole task, many steps long.
test.beforeEach(() => test.slow());

const termDialog = (page) => page.locator('#term-dialog');
const termSubmit = (page) => page.locator('#term-form button[type="submit"]');
const existingButtons = (page) => page.locator('#term-existing .existing-term-buttons button');
const notice = (page) => page.locator('#annotation-draft-notice');
const termsIn = (fake, field) => fake.state.terms.filter((t) => t.field === field);
const buttonTexts = (locator) => locator.evaluateAll((all) => all.map((b) => b.textContent));

test.describe('new terms', () => {
  test('an unmatched entry creates the term and chooses it in the field the dialog names', async ({ page, fake, pageGuard }) => {
    allowFailedAnswer(pageGuard, 409);
    const asset = completeAsset(fake, 0);
    const lore = [...asset.metadata.lore];
    await openLibraryAndRecord(page, asset.id);
    await typeEntry(page, 'fauna', '  wyrm ');
    await expect(confirmButton(page, 'fauna')).toHaveText('Create “wyrm”');
    await entry(page, 'fauna').press('Enter');

    await expect(termDialog(page)).toBeVisible();
    await expect(dialog(page)).toHaveClass(/term-editing/);
    await expect(page.locator('#term-field')).toHaveValue('fauna');
    expect(await page.locator('#term-field option').evaluateAll((all) => all.map((o) => [o.value, o.textContent]).slice(0, 2))).toEqual([
      ['universes', 'Universe'], ['categories', 'Category'],
    ]);
    await expect(page.locator('#term-field option')).toHaveCount(32);
    await expect(page.locator('#term-name')).toHaveValue('wyrm');
    await expect(page.locator('#term-definition')).toBeFocused();
    await expect(termSubmit(page)).toHaveText('Save & select tag');
    await expect(page.locator('#term-existing')).toHaveText('Existing terms: No name or alias match. Check related concepts before creating a new term.');

    // A name or alias the field already has is refused with the server's text; nothing is chosen.
    await page.locator('#term-definition').fill('A wingless serpent of the fens.');
    await page.locator('#term-aliases').fill(' Wurm, ,marsh crane ,');
    await press(termSubmit(page));
    await expect(page.locator('#term-error')).toHaveText('“marsh crane” already names marsh-crane in this field.');
    await expect(termDialog(page)).toBeVisible();
    await expect(termSubmit(page)).toBeEnabled();
    expect(fake.requests('POST /api/taxonomy')[0].json).toEqual({ field: 'fauna', name: 'wyrm', definition: 'A wingless serpent of the fens.', aliases: ['Wurm', 'marsh crane'] });

    // Another field chosen in the dialog: the term lands there, and the entry it came from is emptied.
    await page.locator('#term-field').selectOption('lore');
    await expect(page.locator('#term-name')).toHaveValue('');
    await expect(page.locator('#term-definition')).toHaveValue('');
    await expect(page.locator('#term-existing')).toContainText('Existing terms — choose one to edit its definition or aliases: ');
    await page.locator('#term-name').fill('Wyrm-tide');
    await page.locator('#term-definition').fill('The season the wyrms come ashore.');
    await page.locator('#term-aliases').fill(' Wurm, ,wyrm season ,');
    await press(termSubmit(page));
    await expect(termDialog(page)).toBeHidden();
    await expect(dialog(page)).not.toHaveClass(/term-editing/);
    await expect(toast(page)).toHaveText('Wyrm-tide selected. Save image record to keep this change.');
    await expect(chip(page, 'lore', 'Wyrm-tide')).toHaveClass(/chosen/);
    await expect(chip(page, 'lore', 'Wyrm-tide')).toHaveText('Wyrm Tide');
    await expect(entry(page, 'fauna')).toHaveValue('');
    await expect(entryRow(page, 'fauna')).toBeHidden();
    const created = fake.requests('POST /api/taxonomy')[1];
    expect(created.json).toEqual({ field: 'lore', name: 'Wyrm-tide', definition: 'The season the wyrms come ashore.', aliases: ['Wurm', 'wyrm season'] });
    expect(fake.requests('GET /api/taxonomy').filter((r) => r.seq > created.seq)).toHaveLength(1);

    await press(saveButton(page));
    await expect(dialog(page)).toBeHidden();
    expect(bulkWrites(fake)[0].patch).toEqual({ lore: [...lore, 'Wyrm-tide'] });
  });

  test('a term whose save answers after its dialog was cancelled and opened again chooses nothing', async ({ page, fake }) => {
    const asset = completeAsset(fake, 2);
    await openLibraryAndRecord(page, asset.id);
    await typeEntry(page, 'fauna', 'wyrm');
    await entry(page, 'fauna').press('Enter');
    await page.locator('#term-definition').fill('A wingless serpent of the fens.');
    const save = fake.on('POST /api/taxonomy').hold();
    await press(termSubmit(page));
    await save.waitForHeld();
    await press(page.locator('#cancel-term'));
    await expect(termDialog(page)).toBeHidden();

    await typeEntry(page, 'lore', 'tidewrack');
    await entry(page, 'lore').press('Enter');
    await page.locator('#term-definition').fill('Weed the tide leaves behind.');
    const reads = fake.requests('GET /api/taxonomy').length;
    save.open();
    await expect.poll(() => fake.requests('GET /api/taxonomy').length).toBe(reads + 1);
    await expect(chip(page, 'fauna', 'wyrm')).toHaveCount(1);
    await expect(chip(page, 'fauna', 'wyrm')).not.toHaveClass(/chosen/);
    await expect(entry(page, 'fauna')).toHaveValue('wyrm');
    await expect(termDialog(page)).toBeVisible();
    await expect(page.locator('#term-name')).toHaveValue('tidewrack');
    await expect(page.locator('#term-definition')).toHaveValue('Weed the tide leaves behind.');
    await expect(termSubmit(page)).toBeEnabled();
    await expect(toast(page)).not.toHaveText(/selected/);

    await press(termSubmit(page));
    await expect(termDialog(page)).toBeHidden();
    await expect(chip(page, 'lore', 'tidewrack')).toHaveClass(/chosen/);
    await expect(chip(page, 'fauna', 'wyrm')).not.toHaveClass(/chosen/);
  });

  test('a term saved whose vocabulary could not be read again is saved again as an edit', async ({ page, fake, pageGuard }) => {
    allowFailedAnswer(pageGuard, 503);
    const asset = completeAsset(fake, 1);
    const count = termsIn(fake, 'flora').length;
    await openLibraryAndRecord(page, asset.id);
    await typeEntry(page, 'flora', 'fen lily');
    await press(confirmButton(page, 'flora'));
    await page.locator('#term-definition').fill('A pale lily of the fens.');
    fake.on('GET /api/taxonomy').fail(503, 'The vocabulary is being rebuilt.').once();
    await press(termSubmit(page));
    await expect(page.locator('#term-error')).toHaveText('The vocabulary is being rebuilt.');
    await expect(termDialog(page)).toBeVisible();
    await expect(termSubmit(page)).toBeEnabled();
    await page.locator('#term-aliases').fill('white lily');
    await press(termSubmit(page));
    await expect(termDialog(page)).toBeHidden();
    await expect(chip(page, 'flora', 'fen lily')).toHaveClass(/chosen/);
    expect(termsIn(fake, 'flora')).toHaveLength(count + 1);
    expect(termsIn(fake, 'flora').at(-1)).toMatchObject({ name: 'fen lily', aliases: ['white lily'] });
    expect(recordOf(fake, asset.id).metadata.flora).not.toContain('fen lily');
  });

  test('a term whose saved answer does not name it is chosen by the name that was sent', async ({ page, fake }) => {
    const asset = completeAsset(fake, 3);
    await openLibraryAndRecord(page, asset.id);
    await typeEntry(page, 'flora', 'fen lily');
    await press(confirmButton(page, 'flora'));
    await page.locator('#term-definition').fill('A pale lily of the fens.');
    fake.on('POST /api/taxonomy').once().transform((reply) => {
      const { name, ...rest } = JSON.parse(reply.body.toString('utf8'));
      return rest;
    });
    await press(termSubmit(page));
    await expect(termDialog(page)).toBeHidden();
    await expect(toast(page)).toHaveText('fen lily selected. Save image record to keep this change.');
    await expect(chip(page, 'flora', 'fen lily')).toHaveClass(/chosen/);
    await press(saveButton(page));
    await expect(dialog(page)).toBeHidden();
    expect(bulkWrites(fake)[0].patch.flora).toContain('fen lily');
    expect(bulkWrites(fake)[0].patch.flora).not.toContain('');
  });

  test('the term dialog cancelled and opened again before its close event arrives keeps the record behind it', async ({ page, fake }) => {
    const asset = completeAsset(fake, 2);
    await openLibraryAndRecord(page, asset.id);
    await press(page.locator('#open-term-form'));
    await expect(termDialog(page)).toBeVisible();
    // Both in one task: the close event comes after the new opening.
    await page.evaluate(() => new Promise((resolve) => {
      document.querySelector('#term-dialog').addEventListener('close', () => resolve(), { once: true });
      document.querySelector('#cancel-term').click();
      document.querySelector('#open-term-form').click();
    }));
    await expect(termDialog(page)).toBeVisible();
    await expect(dialog(page)).toHaveClass(/term-editing/);
  });

  test('managing the vocabulary lists the first matching terms to edit and offers a new term at once', async ({ page, fake }) => {
    useSpecies(fake, Array.from({ length: 20 }, (_, i) => ({
      id: `sp-${i}`, field: 'species', name: `drake-${String(i + 1).padStart(2, '0')}`, aliases: i === 19 ? ['wyvern', 'fire lizard'] : [], definition: `Drake number ${i + 1}.`,
    })));
    const asset = completeAsset(fake, 2);
    await openLibraryAndRecord(page, asset.id);
    await press(page.locator('#open-term-form'));
    await expect(termDialog(page)).toBeVisible();
    await expect(page.locator('#term-field')).toHaveValue('species');
    await expect(page.locator('#term-name')).toHaveValue('');
    await expect(termSubmit(page)).toHaveText('Save vocabulary entry');
    expect(await buttonTexts(existingButtons(page))).toEqual(Array.from({ length: 15 }, (_, i) => `drake-${String(i + 1).padStart(2, '0')}`));
    await expect(existingButtons(page).first()).toHaveAttribute('data-term-id', 'sp-0');

    await page.locator('#term-name').fill('DRAKE-1');
    expect(await buttonTexts(existingButtons(page))).toEqual(Array.from({ length: 10 }, (_, i) => `drake-${i + 10}`));
    await page.locator('#term-name').fill('Fire');
    expect(await buttonTexts(existingButtons(page))).toEqual(['drake-20']);
    await press(existingButtons(page).first());
    await expect(page.locator('#term-name')).toHaveValue('drake-20');
    await expect(page.locator('#term-definition')).toHaveValue('Drake number 20.');
    await expect(page.locator('#term-aliases')).toHaveValue('wyvern, fire lizard');

    // Escape closes the dialog and brings the record back unchanged.
    await page.locator('#term-name').press('Escape');
    await expect(termDialog(page)).toBeHidden();
    await expect(dialog(page)).toBeVisible();
    await expect(dialog(page)).not.toHaveClass(/term-editing/);

    await press(page.locator('#open-term-form'));
    await expect(page.locator('#term-definition')).toHaveValue('');
    await page.locator('#term-name').fill(' glass heron ');
    await page.locator('#term-definition').fill('A heron with clear wings.');
    await press(termSubmit(page));
    await expect(termDialog(page)).toBeHidden();
    await expect(toast(page)).toHaveText('Vocabulary saved. Aliases now resolve to the canonical term.');
    await expect(chip(page, 'species', 'glass heron')).toHaveText('Glass Heron');
    await expect(chip(page, 'species', 'glass heron')).not.toHaveClass(/chosen/);
    await press(page.locator('#open-term-form'));
    await press(page.locator('#cancel-term'));
    await expect(dialog(page)).not.toHaveClass(/term-editing/);
    await press(saveButton(page));
    await expect(dialog(page)).toBeHidden();
    expect(bulkWrites(fake)).toEqual([]);
  });

  test('viewers are refused new terms by the server', async ({ page, fake, pageGuard }) => {
    allowFailedAnswer(pageGuard, 403);
    fake.reset({ ...SMALL_STUDIO, role: 'viewer' });
    const asset = completeAsset(fake, 0);
    await openLibraryAndRecord(page, asset.id);
    await press(page.locator('#open-term-form'));
    await page.locator('#term-name').fill('glass heron');
    await page.locator('#term-definition').fill('A heron with clear wings.');
    await press(termSubmit(page));
    await expect(page.locator('#term-error')).toHaveText('Viewers cannot change the vocabulary.');
    await expect(termDialog(page)).toBeVisible();
  });
});

// Opens a Dragon record on a stopped clock and chooses Deep One in it.
async function openRecordWithDeepOne(page, fake) {
  useSpecies(fake);
  const asset = completeAsset(fake, 2, { species: ['Dragon'] });
  await page.clock.install();
  await openLibrary(page);
  await stopClock(page);
  await openRecord(page, asset.id);
  await press(chip(page, 'species', 'Deep One'));
  return { asset, key: `nesk-draft:u-olvar:${asset.id}` };
}

test.describe('drafts', () => {
  test('a change is kept as a draft that a reload offers to restore, entry text and all', async ({ page, fake }) => {
    useSpecies(fake);
    const asset = completeAsset(fake, 0, { species: ['Dragon'], subjects: [{ species: 'Dragon', count: 2 }] });
    const key = `nesk-draft:u-olvar:${asset.id}`;
    await page.clock.install();
    await openLibrary(page);
    await stopClock(page);
    await openRecord(page, asset.id);
    await press(page.locator('#annotation-origin [data-origin-value="Human + AI"]'));
    await press(chip(page, 'species', 'Deep One'));
    await countBox(page, 'Deep One').fill('5');
    await page.locator('#annotation-kind').selectOption('Keyframe');
    await page.locator('#scene-summary').fill('  Two drakes at dusk ');
    await typeEntry(page, 'fauna', 'marsh');
    await page.clock.runFor(249);
    expect(await draftKeys(page)).toEqual([]);
    await page.clock.runFor(1);
    expect(await draftKeys(page)).toEqual([key]);
    const draft = await storedDraft(page, key);
    expect(Object.keys(draft)).toEqual(['version', 'at', 'values', 'queries', 'counts', 'reviewed', 'origin', 'kind', 'summary']);
    expect(Object.keys(draft.values)).toHaveLength(32);
    expect(draft).toMatchObject({
      version: asset.version,
      at: expect.any(Number),
      counts: { Dragon: 2, 'Deep One': 5 },
      reviewed: [],
      origin: 'Human + AI',
      kind: 'Keyframe',
      summary: '  Two drakes at dusk ',
    });
    expect([draft.values.species, draft.values.fauna, draft.queries.fauna, draft.queries.species]).toEqual([['Dragon', 'Deep One'], [], 'marsh', '']);

    await page.reload();
    await openRecord(page, asset.id);
    await expect(notice(page)).toBeVisible();
    await expect(notice(page)).toHaveText('You have unsaved edits from this browser. Restore edits Discard draft');
    await expect(page.locator('#annotation-form > .dialog-top + #annotation-draft-notice')).toHaveCount(1);
    await expect(chip(page, 'species', 'Deep One')).not.toHaveClass(/chosen/);
    await press(notice(page).getByRole('button', { name: 'Restore edits' }));
    await expect(notice(page)).toBeHidden();
    await expect(chip(page, 'species', 'Deep One')).toHaveClass(/chosen/);
    await expect(countBox(page, 'Deep One')).toHaveValue('5');
    await expect(page.locator('#annotation-origin [data-origin-value="Human + AI"]')).toHaveAttribute('aria-pressed', 'true');
    await expect(page.locator('#annotation-kind')).toHaveValue('Keyframe');
    await expect(page.locator('#scene-summary')).toHaveValue('  Two drakes at dusk ');
    await expect(entry(page, 'fauna')).toHaveValue('marsh');
    await expect(entryRow(page, 'fauna')).toBeVisible();
    await expect(confirmButton(page, 'fauna')).toHaveText('Add marsh-crane');

    // The restored entry still has to be confirmed or cleared before the record saves.
    await press(saveButton(page));
    await expect(page.locator('#annotation-error')).toHaveText('Confirm or clear the typed fauna / creatures entry before saving.');
    expect(bulkWrites(fake)).toEqual([]);

    // Closing without another change writes the restored state back.
    await page.evaluate((k) => localStorage.removeItem(k), key);
    await press(page.locator('#close-annotation'));
    await expect(dialog(page)).toBeHidden();
    expect((await storedDraft(page, key)).values.species).toEqual(['Dragon', 'Deep One']);
    expect((await storedDraft(page, key)).queries.fauna).toBe('marsh');

  });

  test('cancelling a typed entry empties it in the draft as well', async ({ page, fake }) => {
    const asset = completeAsset(fake, 3);
    const key = `nesk-draft:u-olvar:${asset.id}`;
    await page.clock.install();
    await openLibrary(page);
    await stopClock(page);
    await openRecord(page, asset.id);
    await typeEntry(page, 'fauna', 'marsh');
    await page.clock.runFor(250);
    expect((await storedDraft(page, key)).queries.fauna).toBe('marsh');
    await press(page.locator('[data-cancel-field="fauna"]'));
    await expect(entryRow(page, 'fauna')).toBeHidden();
    await press(page.locator('#close-annotation'));
    await expect(dialog(page)).toBeHidden();
    expect((await storedDraft(page, key)).queries.fauna).toBe('');
  });

  test('a save removes the draft for good; leaving the page before the draft\'s moment still keeps a change', async ({ page, fake }) => {
    const { asset, key } = await openRecordWithDeepOne(page, fake);
    await page.clock.runFor(250);
    expect(await draftKeys(page)).toEqual([key]);
    await press(saveButton(page));
    await expect(dialog(page)).toBeHidden();
    await page.clock.runFor(1000);
    expect(await draftKeys(page)).toEqual([]);
    expect(bulkWrites(fake)[0].patch).toEqual({ species: ['Dragon', 'Deep One'] });

    await openRecord(page, asset.id);
    await expect(notice(page)).toBeHidden();
    await press(chip(page, 'species', 'Dragonfly'));
    expect(await draftKeys(page)).toEqual([]);
    await page.reload();
    expect((await storedDraft(page, key)).values.species).toEqual(['Dragon', 'Deep One', 'Dragonfly']);
  });

  test('a record saved and opened again before its close event arrives writes its new change only at the draft\'s moment', async ({ page, fake }) => {
    const { asset, key } = await openRecordWithDeepOne(page, fake);
    // The record's close event is held back until the record is open and changed again.
    await page.evaluate(() => {
      window.heldCloses = [];
      document.addEventListener('close', (event) => {
        if (event.target.id !== 'annotation-dialog' || !window.heldCloses) return;
        event.stopImmediatePropagation();
        window.heldCloses.push(event.target);
      }, true);
    });
    await press(saveButton(page));
    await expect(dialog(page)).toBeHidden();
    await expect.poll(() => page.evaluate(() => window.heldCloses.length)).toBe(1);
    expect(await draftKeys(page)).toEqual([]);

    await openRecord(page, asset.id);
    await press(chip(page, 'species', 'Dragonfly'));
    await page.evaluate(() => {
      const held = window.heldCloses;
      window.heldCloses = null;
      for (const target of held) target.dispatchEvent(new Event('close'));
    });
    expect(await draftKeys(page)).toEqual([]);
    await page.clock.runFor(250);
    expect((await storedDraft(page, key)).values.species).toEqual(['Dragon', 'Deep One', 'Dragonfly']);
  });

  test('a record changed since its draft offers only to discard it; discarding keeps what is on screen', async ({ page, fake }) => {
    useSpecies(fake);
    const asset = completeAsset(fake, 1);
    const key = `nesk-draft:u-olvar:${asset.id}`;
    await openLibraryAndRecord(page, asset.id);
    await press(chip(page, 'species', 'Dragon'));
    await press(page.locator('#close-annotation'));
    expect(await draftKeys(page)).toEqual([key]);

    fake.state.updateAsset(asset.id, { notes: 'Changed at another desk' });
    await openRecord(page, asset.id);
    await expect(notice(page)).toHaveText('This record changed since your unsaved draft. Your draft is kept on this browser; review the latest record before re-entering it. Discard draft');
    await expect(notice(page).getByRole('button')).toHaveCount(1);
    await press(notice(page).getByRole('button', { name: 'Discard draft' }));
    await expect(notice(page)).toBeHidden();
    expect(await draftKeys(page)).toEqual([]);
    await expect(chip(page, 'species', 'Dragon')).not.toHaveClass(/chosen/);
    await press(chip(page, 'species', 'Deep One'));
    await page.keyboard.press('Escape');
    await expect(dialog(page)).toBeHidden();
    // Escape closes the dialog first; its close event, a task later, writes the draft.
    await expect.poll(async () => (await storedDraft(page, key))?.values.species).toEqual(['Deep One']);

    // Stored text that is not a draft is no draft.
    await page.evaluate((k) => localStorage.setItem(k, '{not json'), key);
    await openRecord(page, asset.id);
    await expect(notice(page)).toBeHidden();
  });

  test('a draft made before the signed-in user is known stays with the local preview', async ({ page, fake }) => {
    useSpecies(fake);
    const [a, b] = [completeAsset(fake, 0), completeAsset(fake, 1)];
    const me = fake.on('GET /api/me').hold().once();
    await openLibrary(page);
    await openRecord(page, a.id);
    await press(chip(page, 'species', 'Dragon'));
    await press(page.locator('#close-annotation'));
    expect(await draftKeys(page)).toEqual([`nesk-draft:local-preview:${a.id}`]);
    me.release();
    await expect.poll(() => page.evaluate(() => window.studioIdentity)).toBe('u-olvar');
    await openRecord(page, a.id);
    await expect(notice(page)).toBeHidden();
    await press(chip(page, 'species', 'Deep One'));
    await press(page.locator('#close-annotation'));
    await openRecord(page, b.id);
    await expect(notice(page)).toBeHidden();
    await press(chip(page, 'species', 'Dragonfly'));
    await press(page.locator('#close-annotation'));
    expect(await draftKeys(page)).toEqual([`nesk-draft:local-preview:${a.id}`, `nesk-draft:u-olvar:${a.id}`, `nesk-draft:u-olvar:${b.id}`]);
    expect((await storedDraft(page, `nesk-draft:u-olvar:${a.id}`)).values.species).toEqual(['Deep One']);
  });

  test('two members at one browser never see each other\'s drafts', async ({ page, fake }) => {
    useSpecies(fake);
    const asset = completeAsset(fake, 1);
    const signedIn = (id) => expect.poll(() => page.evaluate(() => window.studioIdentity)).toBe(id);
    await openLibrary(page);
    await signedIn('u-olvar');
    await openRecord(page, asset.id);
    await press(chip(page, 'species', 'Dragonfly'));
    await press(page.locator('#close-annotation'));

    fake.state.signInAs('contributor');
    await page.reload();
    await signedIn('u-ivo');
    await openRecord(page, asset.id);
    await expect(notice(page)).toBeHidden();
    await expect(chip(page, 'species', 'Dragonfly')).not.toHaveClass(/chosen/);
    await page.keyboard.press('Escape');

    fake.state.signInAs('admin');
    await page.reload();
    await signedIn('u-olvar');
    await openRecord(page, asset.id);
    await press(notice(page).getByRole('button', { name: 'Restore edits' }));
    await expect(chip(page, 'species', 'Dragonfly')).toHaveClass(/chosen/);
    expect(await draftKeys(page)).toEqual([`nesk-draft:u-olvar:${asset.id}`]);
  });

  test('a browser that cannot store drafts still tags and saves', async ({ page, fake }) => {
    useSpecies(fake);
    const asset = completeAsset(fake, 0);
    await page.addInitScript(() => {
      Storage.prototype.setItem = () => {
        throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      };
    });
    await openLibraryAndRecord(page, asset.id);
    await press(chip(page, 'species', 'Dragon'));
    await press(page.locator('#close-annotation'));
    await openRecord(page, asset.id);
    await expect(notice(page)).toBeHidden();
    await press(chip(page, 'species', 'Dragon'));
    await press(saveButton(page));
    await expect(dialog(page)).toBeHidden();
    expect(bulkWrites(fake)[0].patch).toEqual({ species: ['Dragon'] });
  });
});
