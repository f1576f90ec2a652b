// The image record: what it shows of an asset, typed text resolved to canonical terms, what a save
// sends, Save & next through the results, answers that arrive after the user moved on, the
// vocabulary that cannot be read, hostile texts and the desktop bar.
'use strict';
const {
  test, expect, expectNoHostileScript, SMALL_STUDIO, firstPage, openLibrary, inspectCard, settle, press, allowFailedAnswer,
  titleOf, useSpecies, recordOf, completeAsset, openRecord, openLibraryAndRecord, dialog, toast, section, chip, entry, entryRow,
  confirmButton, saveButton, nextButton, countBox, typeEntry, bulkWrites, draftKeys, stopClock, LIST_FIELDS,
} = require('./helpers');
const { CATALOGUE } = require('../catalogue/helpers');

test.use({ studio: SMALL_STUDIO });
// Each test walks one page through a whole task, many steps long.
test.beforeEach(() => test.slow());

const KINDS = [
  'Unclassified', 'Species art', 'Character art', 'Environment design', 'Motion trial', 'Advertisement', 'Graphic', 'Storyboard',
  'Keyframe', 'Map', 'Logo / wordmark', 'Book cover', 'Product mockup', 'Reference', 'Documentation', 'Flora design',
];
const SAVED = 'Image record saved using canonical studio tags.';

const texts = (locator) => locator.evaluateAll((nodes) => nodes.map((n) => n.textContent.replace(/\s+/g, ' ').trim()));
const visibleChips = (page, field) => page.locator(`.term-options[data-options-field="${field}"] .term-choice:not([hidden])`);
const suggestion = (page, text) => page.locator('#annotation-suggestions button', { hasText: text });

test.describe('opening', () => {
  test('the inspector opens the record of the asset with its terms, choices, counts and suggestions', async ({ page, fake }) => {
    useSpecies(fake);
    fake.state.terms.push({ id: 'tag-night', field: 'tags', name: 'night', aliases: [], definition: 'Not a list of the record.' });
    const asset = completeAsset(fake, 1, {
      species: ['Dragon', 'Ghost'],
      subjects: [{ species: 'Dragon', count: 3 }],
      creationOrigin: 'AI',
      sceneSummary: 'Two drakes circle the buoy.',
      colors: ['amber'],
    });
    asset.suggestions = [
      { field: 'species', value: 'Dragonfly' },
      { field: 'tags', value: 'night' },
      { field: 'colors', value: 'teal' },
      { field: 'species', value: 'dragon' },
    ];
    const { title } = asset.metadata;
    const { version } = asset;
    const { media } = fake.state.view(fake.state.entry(asset.id));
    await openLibrary(page);
    await inspectCard(page, asset.id);
    await press(page.locator('#teach-one'));
    await expect(dialog(page)).toBeVisible();

    await expect(page.locator('#annotation-title')).toHaveText(title);
    await expect(page.locator('#annotation-image')).toHaveAttribute('alt', title);
    if (media) await expect(page.locator('#annotation-image')).toHaveAttribute('data-preview-src', media.thumbnail);
    expect(await texts(page.locator('#annotation-kind option'))).toEqual(KINDS);
    await expect(page.locator('#annotation-kind')).toHaveValue('Species art');
    const picker = page.getByRole('group', { name: 'Creation origin for this image' });
    await expect(picker.locator('[data-origin-value="AI"]')).toHaveAttribute('aria-pressed', 'true');
    await expect(page.locator('#scene-summary')).toHaveValue('Two drakes circle the buoy.');
    await expect(page.locator('#annotation-filter')).toHaveAttribute('placeholder', 'Filter tag sections…');

    const sections = page.locator('#annotation-fields section.annotation-section');
    expect(await sections.evaluateAll((all) => all.map((s) => s.getAttribute('data-field')))).toEqual(LIST_FIELDS);
    await expect(section(page, 'universes').locator('h3')).toHaveText('Universe');
    await expect(section(page, 'artists')).toHaveAttribute('data-label-search', 'concept artists / art credits');
    await expect(section(page, 'objectives').locator('h3')).toHaveText('Objective / purpose');

    // Chips in vocabulary order and Title Case; a record value the vocabulary lacks has none.
    const speciesChips = page.locator('.term-options[data-options-field="species"] .term-choice');
    expect(await texts(speciesChips)).toEqual(['Dragon', 'Dragonfly', 'Sea Serpent', 'Deep One', 'Bête Noire']);
    expect(await speciesChips.evaluateAll((all) => all.map((c) => [c.title, c.getAttribute('data-term-search')]))).toEqual([
      ['A winged, fire-breathing reptile.', 'dragon'],
      ['A long-bodied insect of the marsh.', 'dragonfly darner'],
      ['A serpent of the open sea.', 'sea_serpent leviathan'],
      ['Deep One', 'deep one'],
      ['The dreaded beast.', 'bête-noire beast of gévaudan'],
    ]);
    await expect(chip(page, 'species', 'Dragon')).toHaveClass(/chosen/);
    await expect(chip(page, 'species', 'Dragon').locator('input')).toBeChecked();
    await expect(chip(page, 'species', 'Dragonfly')).not.toHaveClass(/chosen/);
    await expect(page.locator('.term-choice input[value="Ghost"]')).toHaveCount(0);
    await expect(page.locator('[data-add-field="species"]')).toHaveAttribute('aria-label', 'Add new species');
    await expect(entryRow(page, 'species')).toBeHidden();
    await expect(entry(page, 'species')).toHaveAttribute('placeholder', 'Add species');
    await expect(page.locator('input[data-term-field="tags"]')).toHaveCount(0);

    await expect(countBox(page, 'Dragon')).toHaveValue('3');
    await expect(countBox(page, 'Ghost')).toHaveValue('');
    await expect(page.getByRole('spinbutton', { name: 'Ghost count' })).toHaveAttribute('placeholder', 'Unknown');
    expect(await texts(page.locator('#annotation-suggestions button'))).toEqual([
      '+ Species: Dragonfly AI suggestion', '+ Color / palette: teal AI suggestion', '+ Species: dragon AI suggestion',
    ]);
    await expect(page.locator('#annotation-draft-notice')).toBeHidden();

    // Outside the desktop program the bar says so.
    await press(page.locator('#annotation-desktop-actions').getByRole('button', { name: 'Reveal in Finder' }));
    await expect(toast(page)).toHaveText('Desktop actions are only available in the Nesk Rovov app.');

    // A suggestion chooses its term by its exact name; one the vocabulary lacks chooses nothing.
    await press(suggestion(page, /Species: Dragonfly AI/));
    await expect(chip(page, 'species', 'Dragonfly')).toHaveClass(/chosen/);
    await expect(countBox(page, 'Dragonfly')).toHaveValue('');
    await press(suggestion(page, /teal/));
    await press(suggestion(page, /teal/));
    await expect(chip(page, 'colors', 'teal')).toHaveClass(/chosen/);
    await press(suggestion(page, /Species: dragon AI/));
    await expect(toast(page)).toHaveText('Add this term to the vocabulary first.');
    await expect(toast(page)).toHaveClass(/error/);
    await expect(page.locator('#annotation-suggestions button')).toHaveCount(3);

    await press(saveButton(page));
    await expect(dialog(page)).toBeHidden();
    expect(bulkWrites(fake)).toEqual([
      { items: [{ id: asset.id, version }], patch: { species: ['Dragon', 'Ghost', 'Dragonfly'], colors: ['amber', 'teal'] } },
    ]);
  });
});

test.describe('typed entries', () => {
  test('typed text resolves to a canonical term by name or alias, in any compatible form', async ({ page, fake }) => {
    useSpecies(fake);
    const asset = completeAsset(fake, 2);
    const { version } = asset;
    await openLibraryAndRecord(page, asset.id);
    await press(page.locator('[data-add-field="species"]'));
    await expect(entry(page, 'species')).toBeFocused();
    const all = ['Dragon', 'Dragonfly', 'Sea Serpent', 'Deep One', 'Bête Noire'];
    const cases = [
      ['dragon', 'Add Dragon', ['Dragon', 'Dragonfly']],
      ['Ｄｒａｇｏｎ', 'Add Dragon', ['Dragon', 'Dragonfly']],
      ['drag', 'Create “drag”', ['Dragon', 'Dragonfly']],
      ['dragonf', 'Add Dragonfly', ['Dragonfly']],
      ['DARNER', 'Add Dragonfly', ['Dragonfly']],
      ['  leviathan  ', 'Add sea_serpent', ['Sea Serpent']],
      ['ＬＥＶＩＡＴＨＡＮ', 'Add sea_serpent', ['Sea Serpent']],
      ['sea', 'Add sea_serpent', ['Sea Serpent']],
      ['DEEP   one', 'Add Deep One', ['Deep One']],
      ['deep\u3000one', 'Add Deep One', ['Deep One']],
      ['BE\u0302TE-NOIRE', 'Add bête-noire', ['Bête Noire']],
      ['Beast of Ge\u0301vaudan', 'Add bête-noire', ['Bête Noire']],
      ['gévaudan', 'Add bête-noire', ['Bête Noire']],
      ['wyvern', 'Create “wyvern”', []],
      ['  <b>wyvern</b> ', 'Create “<b>wyvern</b>”', []],
      ['', 'Add', all],
      ['   ', 'Add', all],
    ];
    // Each text as typing leaves it in the box: the confirm button's label and state, the chips left.
    const outcomes = await page.evaluate((typed) => typed.map((text) => {
      const box = document.querySelector('.term-search[data-search-field="species"]');
      box.value = text;
      box.dispatchEvent(new Event('input', { bubbles: true }));
      const confirm = document.querySelector('[data-confirm-field="species"]');
      const chips = document.querySelectorAll('.term-options[data-options-field="species"] .term-choice:not([hidden])');
      return [text, confirm.textContent, confirm.disabled, [...chips].map((c) => c.textContent)];
    }), cases.map(([text]) => text));
    expect(outcomes).toEqual(cases.map(([text, label, shown]) => [text, label, label === 'Add', shown]));
    await entry(page, 'species').fill('   ');
    await entry(page, 'species').press('Enter');
    await expect(page.locator('#term-dialog')).toBeHidden();

    // Enter confirms the canonical term: it is chosen, the row closes, and nothing is saved yet.
    await entry(page, 'species').fill('ＬＥＶＩＡＴＨＡＮ');
    await entry(page, 'species').press('Enter');
    await expect(chip(page, 'species', 'sea_serpent')).toHaveClass(/chosen/);
    await expect(entryRow(page, 'species')).toBeHidden();
    await expect(entry(page, 'species')).toHaveValue('');
    await expect(dialog(page)).toBeVisible();
    expect(bulkWrites(fake)).toEqual([]);

    // Cancelling a row forgets its text and shows every chip again.
    await typeEntry(page, 'species', 'drag');
    await press(page.locator('[data-cancel-field="species"]'));
    await expect(entryRow(page, 'species')).toBeHidden();
    await expect(entry(page, 'species')).toHaveValue('');
    await expect(visibleChips(page, 'species')).toHaveCount(5);

    await press(saveButton(page));
    await expect(toast(page)).toContainText(SAVED);
    expect(bulkWrites(fake)).toEqual([{ items: [{ id: asset.id, version }], patch: { species: ['sea_serpent'] } }]);
    const undo = toast(page).getByRole('button', { name: 'Undo' });
    await press(undo);
    await expect(toast(page)).toHaveText('Edit undone.');
    expect(fake.requests('POST /api/undo')[0].json).toEqual({ id: asset.id, version: version + 1, at: expect.any(Number) });
    expect(recordOf(fake, asset.id).metadata.species).toEqual([]);

    expect(await page.evaluate(() => ['sea_serpent', 'moss-drake', '  the--SALT__queen ', 'éCLAIR au_chocolat', ''].map(annotationTitleCase))).toEqual([
      'Sea Serpent', 'Moss Drake', 'The Salt Queen', 'Éclair Au Chocolat', '',
    ]);
  });

  test('sections filter by label and term; a redraw keeps what is typed; origin and work type', async ({ page, fake }) => {
    useSpecies(fake);
    const asset = completeAsset(fake, 3, { creationOrigin: '' });
    await openLibraryAndRecord(page, asset.id);
    const shownSections = () => page.locator('#annotation-fields section.annotation-section:not([hidden])').evaluateAll((all) => all.map((s) => s.getAttribute('data-field')));
    const filter = page.locator('#annotation-filter');

    await typeEntry(page, 'artists', 'Someone New');
    await filter.fill('  SPECI ');
    expect(await shownSections()).toEqual(['species']);
    await expect(visibleChips(page, 'species')).toHaveCount(5);
    await filter.fill('ＳＰＥＣＩ'); // the filter lower-cases only
    expect(await shownSections()).toEqual([]);
    await filter.fill('dragon');
    await filter.press('Enter');
    expect(await shownSections()).toEqual(['species']);
    expect(await texts(visibleChips(page, 'species'))).toEqual(['Dragon', 'Dragonfly']);

    // Confirming in one section redraws them all: the other entry and the filter keep their text.
    await typeEntry(page, 'species', 'leviathan');
    await press(confirmButton(page, 'species'));
    await expect(chip(page, 'species', 'sea_serpent')).toHaveClass(/chosen/);
    await expect(entry(page, 'artists')).toHaveValue('Someone New');
    await expect(entryRow(page, 'artists')).not.toHaveAttribute('hidden');
    await expect(confirmButton(page, 'artists')).toHaveText('Create “Someone New”');
    await expect(filter).toHaveValue('dragon');
    await expect(filter).toBeFocused();
    expect(await texts(visibleChips(page, 'species'))).toEqual(['Dragon', 'Dragonfly']);
    await filter.fill('');
    await press(page.locator('[data-cancel-field="artists"]'));

    const picker = page.locator('#annotation-origin');
    await expect(picker.locator('.origin-clear')).toHaveCount(0);
    await press(picker.locator('[data-origin-value="Human + AI"]'));
    await expect(picker.locator('[data-origin-value="Human + AI"]')).toHaveAttribute('aria-pressed', 'true');
    await press(picker.locator('.origin-clear'));
    await expect(picker.locator('[aria-pressed="true"]')).toHaveCount(0);
    await press(picker.locator('[data-origin-value="AI"]'));
    await page.locator('#annotation-kind').selectOption('Map');
    await page.locator('#scene-summary').fill('  A lantern buoy at dusk.  ');
    await press(saveButton(page));
    await expect(dialog(page)).toBeHidden();
    expect(bulkWrites(fake).map((w) => w.patch)).toEqual([
      { species: ['sea_serpent'], kind: 'Map', creationOrigin: 'AI', sceneSummary: 'A lantern buoy at dusk.' },
    ]);
  });
});

test.describe('saving', () => {
  test('only what changed is sent; a save with nothing to send sends nothing and offers no Undo', async ({ page, fake }) => {
    useSpecies(fake);
    const [a, b] = [completeAsset(fake, 4), completeAsset(fake, 5)];
    const { version } = a;
    const ids = firstPage(fake).map((r) => r.id);
    expect(ids.indexOf(b.id)).toBe(ids.indexOf(a.id) + 1);
    // The clock stands still, so the second save lands well inside the first one's Undo window.
    await page.clock.install();
    await openLibrary(page);
    await stopClock(page);
    await openRecord(page, a.id);
    await press(chip(page, 'species', 'Dragon'));
    await press(nextButton(page));
    await expect(page.locator('#annotation-title')).toHaveText(titleOf(fake, b.id));
    await expect(toast(page).getByRole('button', { name: 'Undo' })).toBeVisible();
    const catalogueBefore = fake.requests(...CATALOGUE).length;
    // A loader of suggestions, where one exists, is asked after the reload; its failure is its own.
    // An offer of another one-asset write that was never shown stays unshown too.
    await page.evaluate((id) => {
      lastUndo = { id, version: 9, at: Date.now() };
      window.loadAI = (flag) => {
        window.__loadAI = flag;
        throw new Error('no suggestions today');
      };
    }, a.id);
    await press(saveButton(page));
    await expect(dialog(page)).toBeHidden();
    await expect(toast(page)).toHaveText(SAVED);
    await expect.poll(() => page.evaluate(() => window.__loadAI)).toBe(false);
    expect(fake.requests(...CATALOGUE).length).toBe(catalogueBefore + 1);
    await expect(toast(page).getByRole('button', { name: 'Undo' })).toHaveCount(0);
    await expect(saveButton(page)).toBeEnabled();
    expect(bulkWrites(fake)).toEqual([{ items: [{ id: a.id, version }], patch: { species: ['Dragon'] } }]);
  });

  test('missing members are written by the first save; a work type outside the list is kept', async ({ page, fake }) => {
    useSpecies(fake);
    const lacking = completeAsset(fake, 6);
    for (const key of ['venues', 'lore', 'sceneSummary', 'subjects', 'reviewedFields', 'creationOrigin']) delete lacking.metadata[key];
    const odd = completeAsset(fake, 7, { kind: 'Banana', reviewedFields: ['species', 'colors'] });
    const { version } = odd;
    await openLibraryAndRecord(page, lacking.id);
    await press(saveButton(page));
    await expect(dialog(page)).toBeHidden();
    expect(bulkWrites(fake)[0].patch).toEqual({ venues: [], lore: [], subjects: [], reviewedFields: [], creationOrigin: '', sceneSummary: '' });

    await openRecord(page, odd.id);
    await expect(page.locator('#annotation-kind')).toHaveValue('Unclassified');
    await press(chip(page, 'species', 'Deep One'));
    await press(saveButton(page));
    await expect(dialog(page)).toBeHidden();
    expect(bulkWrites(fake)[1].patch).toEqual({ species: ['Deep One'] });
    expect(recordOf(fake, odd.id).metadata).toMatchObject({ kind: 'Banana', reviewedFields: ['species', 'colors'] });

    await openRecord(page, odd.id);
    await page.locator('#annotation-kind').selectOption('Keyframe');
    await press(saveButton(page));
    await expect(dialog(page)).toBeHidden();
    expect(bulkWrites(fake)[2]).toEqual({ items: [{ id: odd.id, version: version + 1 }], patch: { kind: 'Keyframe' } });
  });

  test('a list field the server holds as one text is one chosen value, and saving another field keeps it', async ({ page, fake }) => {
    useSpecies(fake);
    const asset = completeAsset(fake, 3, { species: 'Dragon', subjects: [{ species: 'Dragon', count: 2 }], colors: 'amber' });
    await openLibraryAndRecord(page, asset.id);
    await expect(chip(page, 'species', 'Dragon')).toHaveClass(/chosen/);
    await expect(countBox(page, 'Dragon')).toHaveValue('2');
    await page.locator('#annotation-kind').selectOption('Map');
    await press(saveButton(page));
    await expect(dialog(page)).toBeHidden();
    expect(bulkWrites(fake)[0].patch).toEqual({ species: ['Dragon'], colors: ['amber'], kind: 'Map' });
    expect(recordOf(fake, asset.id).metadata).toMatchObject({ species: ['Dragon'], colors: ['amber'], kind: 'Map' });
  });

  test('a stale version is refused with the server\'s text; the record stays open with its draft', async ({ page, fake, pageGuard }) => {
    allowFailedAnswer(pageGuard, 409);
    useSpecies(fake);
    const asset = completeAsset(fake, 0);
    await openLibraryAndRecord(page, asset.id);
    await press(chip(page, 'species', 'Dragonfly'));
    await expect.poll(() => draftKeys(page)).toEqual([`nesk-draft:u-olvar:${asset.id}`]);
    fake.state.updateAsset(asset.id, { notes: 'Changed at another desk' });
    await press(nextButton(page));
    await expect(page.locator('#annotation-error')).toHaveText(
      `“${titleOf(fake, asset.id)}” was changed by someone else since you opened it. Reopen it to edit the latest version.`,
    );
    await expect(dialog(page)).toBeVisible();
    await expect(chip(page, 'species', 'Dragonfly')).toHaveClass(/chosen/);
    await expect(nextButton(page)).toBeEnabled();
    expect(await draftKeys(page)).toEqual([`nesk-draft:u-olvar:${asset.id}`]);
    await press(page.locator('#close-annotation'));
    await expect(dialog(page)).toBeHidden();
    const draft = await page.evaluate((key) => JSON.parse(localStorage.getItem(key)), `nesk-draft:u-olvar:${asset.id}`);
    expect(draft.values.species).toEqual(['Dragonfly']);
    expect(fake.requests(`GET /api/assets/${firstPage(fake)[1].id}`)).toHaveLength(0);
  });

  test('an unconfirmed entry or a count the form refuses holds the save back', async ({ page, fake }) => {
    useSpecies(fake);
    const asset = completeAsset(fake, 1, { species: ['Dragon'], subjects: [{ species: 'Dragon', count: 3 }] });
    await openLibraryAndRecord(page, asset.id);

    await typeEntry(page, 'artists', 'Someone New');
    await page.locator('#annotation-filter').fill('species');
    await expect(section(page, 'artists')).toBeHidden();
    await press(saveButton(page));
    await expect(page.locator('#annotation-error')).toHaveText('Confirm or clear the typed concept artists / art credits entry before saving.');
    await expect(entry(page, 'artists')).toBeFocused();
    await expect(section(page, 'artists')).toBeVisible();
    await entry(page, 'artists').fill('x');
    await expect(page.locator('#annotation-error')).toHaveText('');
    await press(page.locator('[data-cancel-field="artists"]'));

    for (const [typed, broken] of [['2.5', 'stepMismatch'], ['0', 'rangeUnderflow'], ['10001', 'rangeOverflow']]) {
      await countBox(page, 'Dragon').fill(typed);
      await press(saveButton(page));
      expect(await countBox(page, 'Dragon').evaluate((box, key) => box.validity[key], broken), typed).toBe(true);
      await expect(dialog(page)).toBeVisible();
    }
    await countBox(page, 'Dragon').fill('7');
    await press(chip(page, 'species', 'Dragon'));
    await expect(countBox(page, 'Dragon')).toHaveCount(0);
    await expect(page.locator('#subject-counts')).toHaveText('Select species above to record counts. Blank means unknown.');
    await press(chip(page, 'species', 'Dragon'));
    await expect(countBox(page, 'Dragon')).toHaveValue('');
    await press(chip(page, 'species', 'Deep One'));
    await countBox(page, 'Deep One').fill('4');
    expect(bulkWrites(fake)).toEqual([]);
    await press(saveButton(page));
    await expect(dialog(page)).toBeHidden();
    expect(bulkWrites(fake)[0].patch).toEqual({ species: ['Dragon', 'Deep One'], subjects: [{ species: 'Deep One', count: 4 }] });
  });
});

test.describe('a save on its way', () => {
  test('locks the record: nothing can be changed that the save would drop, and neither save button sends again', async ({ page, fake, pageGuard }) => {
    allowFailedAnswer(pageGuard, 409);
    useSpecies(fake);
    const asset = completeAsset(fake, 0);
    asset.suggestions = [{ field: 'species', value: 'Dragonfly' }];
    const { version } = asset;
    await openLibraryAndRecord(page, asset.id);
    await press(chip(page, 'species', 'Dragon'));
    await typeEntry(page, 'species', 'leviathan');
    await press(confirmButton(page, 'species'));
    await expect(chip(page, 'species', 'sea_serpent')).toHaveClass(/chosen/);
    const changeable = [
      page.locator('input[data-term-field="species"][value="Dragonfly"]'),
      page.locator('[data-add-field="lore"]'),
      page.locator('#annotation-kind'),
      page.locator('#scene-summary'),
      page.locator('#annotation-origin [data-origin-value="AI"]'),
      suggestion(page, 'Dragonfly'),
      page.locator('#open-term-form'),
      countBox(page, 'Dragon'),
      saveButton(page),
      nextButton(page),
    ];

    // The server is slow to answer: the user tries to add a species and to press Save & next.
    const write = fake.on('POST /api/bulk').hold();
    await press(saveButton(page));
    await write.waitForHeld();
    for (const control of changeable) await expect(control).toBeDisabled();
    await expect(page.locator('#close-annotation')).toBeEnabled();
    await expect(page.locator('#annotation-filter')).toBeEnabled();
    await press(page.locator('.term-options[data-options-field="species"] .term-choice', { hasText: 'Dragonfly' }));
    await press(suggestion(page, 'Dragonfly'));
    await press(nextButton(page));
    await page.keyboard.press('3');
    await page.keyboard.press('m');
    await expect(chip(page, 'species', 'Dragonfly')).not.toHaveClass(/chosen/);
    await expect(page.locator('#annotation-kind')).toHaveValue('Species art');
    await expect(page.locator('#annotation-origin [aria-pressed="true"]')).toHaveCount(0);

    write.release();
    await expect(dialog(page)).toBeHidden();
    await expect(toast(page)).toContainText(SAVED);
    expect(bulkWrites(fake)).toEqual([{ items: [{ id: asset.id, version }], patch: { species: ['Dragon', 'sea_serpent'] } }]);
    expect(recordOf(fake, asset.id).metadata.species).toEqual(['Dragon', 'sea_serpent']);
    expect(await draftKeys(page)).toEqual([]);
    write.remove();

    // A refused save gives every control back, and the focus to the button that was pressed.
    await openRecord(page, asset.id);
    await press(chip(page, 'species', 'Dragonfly'));
    fake.state.updateAsset(asset.id, { notes: 'Changed at another desk' });
    const refused = fake.on('POST /api/bulk').once().hold();
    await press(nextButton(page));
    await refused.waitForHeld();
    await expect(saveButton(page)).toBeDisabled();
    refused.release();
    await expect(page.locator('#annotation-error')).toContainText('was changed by someone else');
    for (const control of changeable) await expect(control).toBeEnabled();
    await expect(nextButton(page)).toBeFocused();
    await expect(confirmButton(page, 'species')).toBeDisabled();
    await expect(chip(page, 'species', 'Dragonfly')).toHaveClass(/chosen/);
    expect(bulkWrites(fake)).toHaveLength(2);
  });
});

test.describe('save and next', () => {
  test('walks the loaded results to their end, and starts over when the saved asset dropped out', async ({ page, fake, pageGuard }) => {
    allowFailedAnswer(pageGuard, 500);
    const page1 = firstPage(fake);
    const [last, secondLast] = [page1[page1.length - 1], page1[page1.length - 2]];
    await openLibraryAndRecord(page, secondLast.id);
    await press(nextButton(page));
    await expect(page.locator('#annotation-title')).toHaveText(last.metadata.title);
    expect(fake.requests(`GET /api/assets/${last.id}`)).toHaveLength(1);

    await press(nextButton(page));
    await expect(toast(page)).toHaveText('You reached the end of the loaded results.');
    await expect(dialog(page)).toBeHidden();

    const dropped = page1[3];
    fake.on(...CATALOGUE).transform((reply) => {
      const answer = JSON.parse(reply.body.toString('utf8'));
      return { ...answer, assets: answer.assets.filter((a) => a.id !== dropped.id) };
    });
    await openRecord(page, dropped.id);
    await press(nextButton(page));
    await expect(page.locator('#annotation-title')).toHaveText(page1[0].metadata.title);

    // The next record cannot be read: the record is closed, so the status line says why.
    fake.on(`GET /api/assets/${page1[1].id}`).fail(500, 'The asset store is offline.');
    await press(nextButton(page));
    await expect(toast(page)).toHaveText('The asset store is offline.');
    await expect(toast(page)).toHaveClass(/error/);
    await expect(dialog(page)).toBeHidden();
  });
});

test.describe('answers after the user moved on', () => {
  test('a late vocabulary, next record or save answer does not touch the record now open', async ({ page, fake }) => {
    useSpecies(fake);
    const page1 = firstPage(fake);
    const [a, b, c] = [completeAsset(fake, 0), completeAsset(fake, 1), completeAsset(fake, 2)];
    await openLibrary(page);

    // An opening whose vocabulary arrives after a later opening finished shows nothing, and says so
    // to its caller: it rejects as an abort, which no caller shows.
    const vocabulary = fake.on('GET /api/taxonomy').hold().once();
    await page.evaluate(async (id) => {
      window.__firstOpening = window.openImageRecord(await api('/api/assets/' + id)).then(() => 'resolved', (e) => e.name);
    }, a.id);
    await vocabulary.waitForHeld();
    await openRecord(page, b.id);
    vocabulary.release();
    expect(await page.evaluate(() => window.__firstOpening)).toBe('AbortError');
    await expect(page.locator('#annotation-title')).toHaveText(b.metadata.title);

    // A save whose answer lands after the user closed the record and opened another.
    await press(chip(page, 'species', 'Dragon'));
    const write = fake.on('POST /api/bulk').hold();
    await press(saveButton(page));
    await write.waitForHeld();
    await page.keyboard.press('Escape');
    await expect(dialog(page)).toBeHidden();
    await openRecord(page, c.id);
    await press(chip(page, 'species', 'Deep One'));
    const answered = page.waitForResponse((r) => r.url().endsWith('/api/bulk'));
    write.release();
    await settle(page, await answered);
    await expect(toast(page)).toContainText(SAVED);
    await expect(dialog(page)).toBeVisible();
    await expect(page.locator('#annotation-title')).toHaveText(c.metadata.title);
    await expect(chip(page, 'species', 'Deep One')).toHaveClass(/chosen/);
    await expect(page.locator('#annotation-error')).toHaveText('');
    expect(recordOf(fake, b.id).metadata.species).toEqual(['Dragon']);
    await expect.poll(() => draftKeys(page)).toEqual([`nesk-draft:u-olvar:${c.id}`]);
    write.remove();

    // Save & next whose next record arrives after the user opened another one.
    const next = fake.on(`GET /api/assets/${page1[3].id}`).hold();
    await press(nextButton(page));
    await next.waitForHeld();
    await openRecord(page, a.id);
    const late = page.waitForResponse((r) => r.url().endsWith(`/api/assets/${page1[3].id}`));
    next.release();
    await settle(page, await late);
    await settle(page);
    await expect(page.locator('#annotation-title')).toHaveText(a.metadata.title);
  });
});

test.describe('failures and hostile texts', () => {
  test('the record stays closed when the vocabulary cannot be read', async ({ page, fake, pageGuard }) => {
    allowFailedAnswer(pageGuard, 503);
    const asset = completeAsset(fake, 2);
    await openLibrary(page);
    await inspectCard(page, asset.id);
    fake.on('GET /api/taxonomy').fail(503, 'The vocabulary is being rebuilt.');
    await press(page.locator('#teach-one'));
    await expect(toast(page)).toHaveText('The vocabulary is being rebuilt.');
    await expect(toast(page)).toHaveClass(/error/);
    await expect(dialog(page)).toBeHidden();
    const outcome = await page.evaluate(async () => window.openImageRecord(window.inspectedAsset).then(() => 'opened', (e) => e.message));
    expect(outcome).toBe('The vocabulary is being rebuilt.');
    await expect(dialog(page)).toBeHidden();
  });

  test('texts from the server and the user stay text', async ({ page, fake }) => {
    fake.reset({ ...SMALL_STUDIO, hostile: true });
    const asset = completeAsset(fake, 0);
    const species = fake.state.terms.filter((t) => t.field === 'species');
    asset.suggestions = [{ field: 'species', value: species[0].name }, { field: 'colors', value: '<img src=x onerror="window.__neskHostile=1">' }];
    asset.metadata.sceneSummary = '</textarea><img src=x onerror="window.__neskHostile=1">';
    await openLibraryAndRecord(page, asset.id);
    await expect(page.locator('#annotation-title')).toHaveText(asset.metadata.title);
    await expect(page.locator('#scene-summary')).toHaveValue(asset.metadata.sceneSummary);
    await expect(chip(page, 'species', species[0].name)).toHaveAttribute('title', species[0].definition);
    await press(suggestion(page, 'AI suggestion').first());
    await expect(chip(page, 'species', species[0].name)).toHaveClass(/chosen/);
    await expect(countBox(page, species[0].name)).toHaveAttribute('aria-label', `${species[0].name} count`);
    await expect(suggestion(page, '+ Color / palette:')).toContainText('+ Color / palette: <img src=x onerror="window.__neskHostile=1">');
    await typeEntry(page, 'lore', '"><svg onload="window.__neskHostile=1">');
    await expect(confirmButton(page, 'lore')).toHaveText('Create “"><svg onload="window.__neskHostile=1">”');
    await expectNoHostileScript(page);
  });
});

test.describe('desktop bar', () => {
  test('opens or reveals the record\'s file through the host and recovers after a moment', async ({ page, fake, bridge }) => {
    const asset = completeAsset(fake, 0);
    const [first] = asset.files;
    asset.files = [
      { ...first, id: 'fq', path: '/share/Art/kept.psd', quarantinePath: '/share/Art/.quarantine/fq' },
      { ...first, path: '/share/Art/current.psd', quarantinePath: '' },
      ...asset.files.slice(1),
    ];
    const quarantined = completeAsset(fake, 1);
    quarantined.files = quarantined.files.map((f, i) => ({ ...f, path: `/share/Art/old-${i}.psd`, quarantinePath: `/q/${i}` }));
    const pathless = completeAsset(fake, 2);
    pathless.files = pathless.files.map((f) => ({ ...f, path: '' }));
    await page.clock.install();
    await openLibrary(page);
    await stopClock(page);
    await openRecord(page, asset.id);
    const bar = page.locator('#annotation-image + #annotation-desktop-actions');
    const [open, reveal] = [bar.locator('button').first(), bar.locator('button').last()];
    await expect(bar.locator('button')).toHaveText(['Open', 'Reveal in Finder']);
    await expect(open).toHaveClass(/primary/);
    await expect(open).toBeEnabled();

    // A pending button ignores presses; its label returns once the action is over.
    const held = bridge.hold('open_file');
    await press(open);
    await held.arrived;
    await expect(open).toHaveText('Opening…');
    await expect(open.locator('.nv-spinner')).toHaveCount(1);
    await press(open);
    held.resolve(null);
    await expect.poll(async () => {
      await page.clock.runFor(100);
      return open.textContent();
    }).toBe('Open');
    expect(bridge.callsOf('open_file').map((c) => c.args)).toEqual([{ path: '/share/Art/current.psd' }]);

    bridge.refuse('reveal_file', 'File not found on this machine: /share/Art/current.psd.');
    await press(reveal);
    await expect(toast(page)).toHaveText('File not found on this machine: /share/Art/current.psd.');
    await expect(toast(page)).toHaveClass(/error/);
    await expect(reveal).toHaveText('Revealing…');
    await page.clock.runFor(399);
    await expect(reveal).toHaveText('Revealing…');
    await page.clock.runFor(1);
    await expect(reveal).toHaveText('Reveal in Finder');

    // Every file in recoverable storage: Open is off, Reveal still shows the first file's place.
    await press(page.locator('#close-annotation'));
    await openRecord(page, quarantined.id);
    await expect(bar.locator('button')).toHaveCount(2);
    await expect(open).toBeDisabled();
    bridge.answer('reveal_file', null);
    await press(reveal);
    await expect.poll(() => bridge.callsOf('reveal_file').map((c) => c.args)).toEqual([
      { path: '/share/Art/current.psd' }, { path: '/share/Art/old-0.psd' },
    ]);

    await press(page.locator('#close-annotation'));
    await openRecord(page, pathless.id);
    await expect(page.locator('#annotation-desktop-actions')).toHaveCount(0);
  });
});
