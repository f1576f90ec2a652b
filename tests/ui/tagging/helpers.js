// Shared steps of the image record tests: a small studio with a known species vocabulary, records
// prepared before the page loads, and the record's controls.
'use strict';
const { test, expect: baseExpect, expectNoHostileScript } = require('../harness/fixtures');
const { SMALL_STUDIO, firstPage, card, inspectedId, settle, press, allowFailedAnswer, titleOf } = require('../support/library');

// A loaded machine can take seconds to draw the record's sections; assertions wait that long.
const expect = baseExpect.configure({ timeout: 15000 });

// The species of these tests: names as the studio stores them, with aliases and one term whose
// definition is empty.
// The image record's list fields, in the record's order.
const LIST_FIELDS = [
  'universes', 'categories', 'productSlugs', 'campaigns', 'phases', 'deliverables', 'programs', 'expansions', 'components',
  'gameModes', 'channels', 'venues', 'publications', 'intents', 'interviewees', 'guests', 'artists', 'studios', 'species',
  'characters', 'environments', 'locations', 'objects', 'materials', 'fauna', 'flora', 'groups', 'lore', 'colors', 'styles',
  'techniques', 'objectives',
];

const SPECIES = [
  { id: 'sp-dragon', field: 'species', name: 'Dragon', aliases: [], definition: 'A winged, fire-breathing reptile.' },
  { id: 'sp-dragonfly', field: 'species', name: 'Dragonfly', aliases: ['darner'], definition: 'A long-bodied insect of the marsh.' },
  { id: 'sp-serpent', field: 'species', name: 'sea_serpent', aliases: ['Leviathan'], definition: 'A serpent of the open sea.' },
  { id: 'sp-deep-one', field: 'species', name: 'Deep One', aliases: [], definition: '' },
  { id: 'sp-beast', field: 'species', name: 'bête-noire', aliases: ['Beast of Gévaudan'], definition: 'The dreaded beast.' },
];

// Replaces the studio's species with these terms; every other field keeps its vocabulary.
function useSpecies(fake, species = SPECIES) {
  fake.state.terms = [...fake.state.terms.filter((t) => t.field !== 'species'), ...species.map((t) => ({ ...t, aliases: [...t.aliases] }))];
}

const recordOf = (fake, id) => fake.state.entry(id).record;

// An asset of the first page, with files, whose metadata is complete and holds exactly what the
// page would send back unchanged (`metadata` overrides it).
function completeAsset(fake, index = 0, metadata = {}) {
  const record = firstPage(fake).filter((r) => r.files.length > 0)[index];
  Object.assign(record.metadata, {
    species: [],
    subjects: [],
    kind: 'Species art',
    creationOrigin: '',
    sceneSummary: '',
    reviewedFields: [],
    ...metadata,
  });
  delete record.suggestions;
  return record;
}

// Opens the library and waits for its first cards.
async function openLibrary(page) {
  await page.goto('/', { waitUntil: 'domcontentloaded' });
  await expect(page.locator('#grid .card').first()).toBeVisible();
}

// Opens an asset in the inspector by its card and waits for its panel.
async function inspectCard(page, id) {
  await press(card(page, id).locator('button.art'));
  await expect.poll(() => inspectedId(page), { timeout: 15000 }).toBe(id);
  await expect(page.locator('#inspector')).toBeVisible();
}

// Stops the page's installed clock a little ahead of its time, so that only the test moves it. On
// a busy machine that moment can pass before the call arrives; then it aims again.
async function stopClock(page) {
  for (;;) {
    const now = await page.evaluate(() => Date.now());
    try {
      await page.clock.pauseAt(now + 3000);
      return;
    } catch (failure) {
      if (!/to the past/.test(String(failure && failure.message))) throw failure;
    }
  }
}

// Opens the record of an asset as every surface does: with its full record from the server.
async function openRecord(page, id) {
  await page.evaluate(async (assetId) => {
    const record = await api('/api/assets/' + encodeURIComponent(assetId));
    await window.openImageRecord(record);
  }, id);
  await expect(dialog(page)).toBeVisible();
}

async function openLibraryAndRecord(page, id) {
  await openLibrary(page);
  await openRecord(page, id);
}

const dialog = (page) => page.locator('#annotation-dialog');
const toast = (page) => page.locator('#toast');
const section = (page, field) => page.locator(`#annotation-fields section[data-field="${field}"]`);
// Names go into selectors as CSS strings, so hostile names with quotes find their element too.
const chip = (page, field, name) => page.locator(`.term-options[data-options-field="${field}"] .term-choice:has(input[value=${JSON.stringify(name)}])`);
const chipBox = (page, field, name) => page.locator(`input[data-term-field="${field}"][value=${JSON.stringify(name)}]`);
const entry = (page, field) => page.locator(`.term-search[data-search-field="${field}"]`);
const entryRow = (page, field) => page.locator(`.term-entry[data-search-row="${field}"]`);
const confirmButton = (page, field) => page.locator(`[data-confirm-field="${field}"]`);
const saveButton = (page) => page.locator('#annotation-form button.primary[type="submit"]');
const nextButton = (page) => page.locator('#save-tag-next');
const countBox = (page, species) => page.locator(`#subject-counts input[data-count-species=${JSON.stringify(species)}]`);

// Opens a field's entry row with its "+" and types there.
async function typeEntry(page, field, text) {
  await page.locator(`[data-add-field="${field}"]`).click();
  await entry(page, field).fill(text);
}

const bulkWrites = (fake) => fake.requests('POST /api/bulk').map((r) => r.json);
const draftKeys = (page) => page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('nesk-draft:')).sort());
const storedDraft = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(k)), key);

module.exports = {
  test,
  expect,
  expectNoHostileScript,
  SMALL_STUDIO,
  SPECIES,
  LIST_FIELDS,
  firstPage,
  openLibrary,
  inspectCard,
  stopClock,
  settle,
  press,
  allowFailedAnswer,
  titleOf,
  useSpecies,
  recordOf,
  completeAsset,
  openRecord,
  openLibraryAndRecord,
  dialog,
  toast,
  section,
  chip,
  chipBox,
  entry,
  entryRow,
  confirmButton,
  saveButton,
  nextButton,
  countBox,
  typeEntry,
  bulkWrites,
  draftKeys,
  storedDraft,
};
