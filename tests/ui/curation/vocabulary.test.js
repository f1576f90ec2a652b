// The vocabulary tool: curators rename and merge concepts with their impact shown, and undo them from
// the change history; everybody else reads the terms and their definitions only.
'use strict';
const { test } = require('../harness/fixtures');
const {
  expect, dialog, title, content, errorLine, toast, openLibrary, openVocabulary, count, press, allowFailedAnswer, settle,
} = require('./helpers');

test.use({ studio: { assets: 40, pageSize: 12 } });
test.describe.configure({ timeout: 120000 });

const source = (page) => page.locator('#vocabulary-source');
const apply = (page) => page.locator('#apply-vocabulary-change');
const impact = (page) => page.locator('#vocabulary-impact');
const historyRows = (page) => content(page).locator('.revision');
const linked = (fake, field, name) => fake.state.list().filter((e) => (e.record.metadata[field] || []).includes(name)).length;
const term = (fake, id) => fake.state.terms.find((t) => t.id === id);

test('a curator renames a concept, sees it counted and journaled, and undoes it', async ({ page, fake }) => {
  await openLibrary(page);
  await openVocabulary(page);
  await expect(content(page).locator('p').first()).toHaveText('Names and aliases point to one canonical concept. Rename keeps the old name as an alias; Merge consolidates synonyms. Every affected image is audited. Conflicting later edits prevent unsafe undo.');
  // One option per term in the server's order; a field without a label reads as its key.
  const options = await source(page).locator('option').evaluateAll((list) => list.map((o) => [o.value, o.textContent]));
  expect(options.length).toBe(fake.state.terms.length);
  expect(options[0]).toEqual(['term-universes-1', 'universes · hollowfen']);
  expect(options.find(([id]) => id === 'term-species-1')).toEqual(['term-species-1', 'Species · moss-drake']);
  await expect(apply(page)).toHaveText('Apply change');
  await expect(page.locator('#vocabulary-target-label')).toBeHidden();

  await source(page).selectOption('term-species-1');
  await expect(page.locator('#vocabulary-definition')).toHaveText('Moss Drake as the studio uses it in species. · Aliases: moss drake');
  await expect(page.locator('#vocabulary-new-name')).toHaveValue('moss-drake');
  const before = linked(fake, 'species', 'moss-drake');
  expect(before).toBeGreaterThan(0);
  await expect(impact(page)).toHaveText(`This entry is linked to ${before} images. A catalog snapshot is taken before applying the change.`);
  expect(fake.requests('GET /api/vocabulary/usage').at(-1).query.get('id')).toBe('term-species-1');
  await expect(page.locator('#vocabulary-target option')).toHaveText(['sea-serpent', 'lantern-moth', 'thornback-boar', 'glass-heron', 'ember-fox', 'reed-sprite']);

  // The action switch shows the field it needs and names the button after it.
  await page.locator('#vocabulary-action').selectOption('merge');
  await expect(apply(page)).toHaveText('Merge concepts');
  await expect(page.locator('#vocabulary-name-label')).toBeHidden();
  await expect(page.locator('#vocabulary-target-label')).toBeVisible();
  await page.locator('#vocabulary-action').selectOption('rename');
  await expect(apply(page)).toHaveText('Rename concept');
  await expect(page.locator('#vocabulary-name-label')).toBeVisible();

  // The catalogue is asked again before the status line reports the change.
  await page.locator('#vocabulary-new-name').fill('mire-drake');
  const catalogue = fake.on('GET /api/catalog').once().hold();
  await press(apply(page));
  await catalogue.waitForHeld();
  expect(fake.requests('POST /api/vocabulary/change').map((e) => e.json)).toEqual([{ id: 'term-species-1', name: 'mire-drake' }]);
  await expect(toast(page)).not.toContainText('Vocabulary updated');
  catalogue.release();
  await expect(toast(page)).toHaveText(`Vocabulary updated on ${before} images. Undo is available in recent changes.`);
  expect(term(fake, 'term-species-1')).toMatchObject({ name: 'mire-drake', aliases: ['moss drake', 'moss-drake'] });
  await expect(source(page).locator('option[value="term-species-1"]')).toHaveText('Species · mire-drake');
  const [change] = fake.state.vocabularyChanges;
  const at = await page.evaluate((iso) => new Date(iso).toLocaleString(), change.at);
  await expect(historyRows(page)).toHaveCount(1);
  await expect(historyRows(page).locator('span').first()).toHaveText(`${at} · Olvar Renn`);

  await press(historyRows(page).getByRole('button', { name: 'Undo change' }));
  await expect(toast(page)).toHaveText('Vocabulary change undone.');
  expect(fake.requests('POST /api/vocabulary/undo').map((e) => e.json)).toEqual([{ id: change.id }]);
  await expect(historyRows(page).getByRole('button', { name: 'Undone' })).toBeDisabled();
  expect(term(fake, 'term-species-1')).toMatchObject({ name: 'moss-drake', aliases: ['moss drake'] });
  expect(linked(fake, 'species', 'moss-drake')).toBe(before);
  await expect(title(page)).toHaveText('Vocabulary & aliases');
});

test('a merge folds one concept into another; refusals keep the form and give the button back', async ({ page, fake, pageGuard }) => {
  allowFailedAnswer(pageGuard, 400);
  allowFailedAnswer(pageGuard, 409);
  allowFailedAnswer(pageGuard, 500);
  // The only term of its field: nothing to merge into.
  fake.state.terms.splice(fake.state.terms.findIndex((t) => t.id === 'term-programs-2'), 1);
  await openLibrary(page);
  await openVocabulary(page);

  const serpents = linked(fake, 'species', 'sea-serpent');
  const moths = linked(fake, 'species', 'lantern-moth');
  await source(page).selectOption('term-species-2');
  await expect(impact(page)).toContainText(`linked to ${serpents} images`);
  await page.locator('#vocabulary-action').selectOption('merge');
  await page.locator('#vocabulary-target').selectOption('term-species-3');
  await press(apply(page));
  await expect(toast(page)).toHaveText(`Vocabulary updated on ${serpents} images. Undo is available in recent changes.`);
  expect(fake.requests('POST /api/vocabulary/change').at(-1).json).toEqual({ id: 'term-species-2', name: 'sea-serpent', mergeInto: 'term-species-3' });
  await expect(source(page).locator('option[value="term-species-2"]')).toHaveCount(0);
  expect(linked(fake, 'species', 'lantern-moth')).toBeGreaterThanOrEqual(moths);
  // The choice of action stays with the tool's own state: a fresh render starts at rename.
  await expect(apply(page)).toHaveText('Apply change');

  // A later change to the same concept makes undoing the merge unsafe: the server says so.
  await source(page).selectOption('term-species-3');
  await page.locator('#vocabulary-new-name').fill('lamp-moth');
  await press(apply(page));
  await expect(historyRows(page)).toHaveCount(2);
  await press(historyRows(page).nth(1).getByRole('button', { name: 'Undo change' }));
  await expect(errorLine(page)).toHaveText('A later change to the same concept makes this undo unsafe. Undo the later change first.');
  await expect(historyRows(page).nth(1).getByRole('button', { name: 'Undo change' })).toBeEnabled();

  // The only term of its field: the merge sends an empty target and the server's answer decides.
  await source(page).selectOption('term-programs-1');
  await expect(page.locator('#vocabulary-target option')).toHaveCount(0);
  await page.locator('#vocabulary-action').selectOption('merge');
  await press(apply(page));
  await expect(errorLine(page)).toHaveText('Choose another concept of the same field to merge into.');
  expect(fake.requests('POST /api/vocabulary/change').at(-1).json).toEqual({ id: 'term-programs-1', name: 'artist-residency', mergeInto: '' });
  await expect(apply(page)).toBeEnabled();
  await expect(apply(page)).toHaveText('Merge concepts');

  // A usage count that cannot be read goes to the error line; the tool stays.
  fake.on('GET /api/vocabulary/usage').once().fail(500, 'Usage counts are being rebuilt.');
  await source(page).selectOption('term-colors-1');
  await expect(errorLine(page)).toHaveText('Usage counts are being rebuilt.');
  await expect(page.locator('#vocabulary-definition')).toHaveText('Teal as the studio uses it in colors.');
  await expect(dialog(page)).toHaveAttribute('open', '');
});

test('a change whose tool cannot be read again is reported as applied, and its button stays off', async ({ page, fake, pageGuard }) => {
  allowFailedAnswer(pageGuard, 500);
  allowFailedAnswer(pageGuard, 503);
  await openLibrary(page);
  await openVocabulary(page);
  const drakes = linked(fake, 'species', 'moss-drake');
  await source(page).selectOption('term-species-1');
  await expect(impact(page)).toContainText(`linked to ${drakes} images`);
  await page.locator('#vocabulary-new-name').fill('mire-drake');
  fake.on('GET /api/taxonomy').once().fail(503, 'The vocabulary is being rebuilt.');
  await press(apply(page));
  await expect(errorLine(page)).toHaveText('The change was applied, but the list could not be refreshed: The vocabulary is being rebuilt.');
  await expect(toast(page)).toHaveText(`Vocabulary updated on ${drakes} images. Undo is available in recent changes.`);
  await expect(apply(page)).toBeDisabled();
  await press(apply(page));
  await page.locator('#vocabulary-new-name').press('Enter');
  await settle(page);
  expect(fake.requests('POST /api/vocabulary/change')).toHaveLength(1);
  expect(term(fake, 'term-species-1').name).toBe('mire-drake');

  // An undo whose tool cannot be read again: reported as done, its button stays off.
  await openVocabulary(page);
  await expect(historyRows(page)).toHaveCount(1);
  fake.on('GET /api/vocabulary/history').once().fail(503, 'The journal is offline.');
  await press(historyRows(page).getByRole('button', { name: 'Undo change' }));
  await expect(errorLine(page)).toHaveText('The change was applied, but the list could not be refreshed: The journal is offline.');
  await expect(toast(page)).toHaveText('Vocabulary change undone.');
  await expect(historyRows(page).getByRole('button', { name: 'Undo change' })).toBeDisabled();
  expect(term(fake, 'term-species-1').name).toBe('moss-drake');
});

test('a term shows its own count only: none while it is read, none when it cannot be', async ({ page, fake, pageGuard }) => {
  allowFailedAnswer(pageGuard, 500);
  await openLibrary(page);
  await openVocabulary(page);
  await source(page).selectOption('term-species-1');
  await expect(impact(page)).toContainText(`linked to ${linked(fake, 'species', 'moss-drake')} images`);
  const usage = fake.on('GET /api/vocabulary/usage').once().hold();
  await source(page).selectOption('term-species-2');
  await usage.waitForHeld();
  await expect(impact(page)).toHaveText('');
  usage.release();
  await expect(impact(page)).toContainText(`linked to ${linked(fake, 'species', 'sea-serpent')} images`);
  fake.on('GET /api/vocabulary/usage').once().fail(500, 'Usage counts are being rebuilt.');
  await source(page).selectOption('term-species-3');
  await expect(errorLine(page)).toHaveText('Usage counts are being rebuilt.');
  await expect(impact(page)).toHaveText('');
});

test('a merge whose hidden name box was emptied merges under the term\'s own name', async ({ page, fake }) => {
  await openLibrary(page);
  await openVocabulary(page);
  const serpents = linked(fake, 'species', 'sea-serpent');
  await source(page).selectOption('term-species-2');
  await page.locator('#vocabulary-new-name').fill('');
  await page.locator('#vocabulary-action').selectOption('merge');
  await page.locator('#vocabulary-target').selectOption('term-species-3');
  await press(apply(page));
  await expect(toast(page)).toHaveText(`Vocabulary updated on ${serpents} images. Undo is available in recent changes.`);
  expect(fake.requests('POST /api/vocabulary/change').map((e) => e.json)).toEqual([{ id: 'term-species-2', name: 'sea-serpent', mergeInto: 'term-species-3' }]);
  await expect(source(page).locator('option[value="term-species-2"]')).toHaveCount(0);
});

test('stewards alone change the vocabulary: others read definitions, and nothing is asked before the role is known', async ({ page, fake, pageGuard }) => {
  allowFailedAnswer(pageGuard, 500);
  for (const role of ['viewer', 'reviewer']) {
    fake.state.signInAs(role);
    await openLibrary(page);
    await openVocabulary(page);
    await expect(content(page).locator('#vocabulary-admin-form')).toContainText('Library stewards manage canonical names and merges.');
    await expect(page.locator('#vocabulary-definition')).toHaveText('Hollowfen as the studio uses it in universes.');
    await source(page).selectOption('term-species-1');
    await expect(page.locator('#vocabulary-definition')).toHaveText('Moss Drake as the studio uses it in species. · Aliases: moss drake');
    await expect(content(page).locator('#vocabulary-action, #vocabulary-new-name, #apply-vocabulary-change, [data-undo-vocabulary]')).toHaveCount(0);
    expect(count(fake, 'GET /api/vocabulary/usage') + count(fake, 'GET /api/vocabulary/history'), role).toBe(0);
  }

  // An administrator whose role has not arrived yet is treated as a reader.
  fake.state.signInAs('admin');
  const me = fake.on('GET /api/me').hold();
  await page.goto('/');
  await expect(page.locator('body')).not.toHaveClass(/app-loading/);
  await me.waitForHeld();
  await openVocabulary(page);
  await expect(content(page)).toContainText('Library stewards manage canonical names and merges.');
  expect(count(fake, 'GET /api/vocabulary/history')).toBe(0);
  me.open();

  // A tool that cannot be read does not open; the status line says why. It is chosen in the same
  // task as the close; the close event comes later and must not end the new opening.
  const history = fake.on('GET /api/vocabulary/history').once().fail(500, 'The journal is offline.').hold();
  await expect.poll(() => page.evaluate(() => window.studioRole)).toBe('admin');
  await page.evaluate(() => {
    const organize = document.querySelector('#organize-dialog');
    organize.addEventListener('close', () => { organize.dataset.closeSeen = 'yes'; }, { once: true });
    document.querySelector('#close-organize').click();
    document.querySelector('#open-vocabulary-admin').click();
  });
  await history.waitForHeld();
  await expect(dialog(page)).toHaveAttribute('data-close-seen', 'yes');
  history.release();
  await expect(toast(page)).toHaveText('The journal is offline.');
  await expect(toast(page)).toHaveClass(/error/);
  await expect(dialog(page)).not.toHaveAttribute('open', '');
});
