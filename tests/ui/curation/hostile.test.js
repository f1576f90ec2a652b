// Names, paths, titles and ids from the server reach every curation view as inert text.
'use strict';
const { test, expectNoHostileScript } = require('../harness/fixtures');
const { expect, content, toast, openLibrary, openVocabulary, openSavedSearches, openDuplicates, tab, answered, press } = require('./helpers');

test.use({ studio: { assets: 40, pageSize: 12, hostile: true } });
test.describe.configure({ timeout: 120000 });

test('hostile names and paths stay text in the vocabulary, saved-search and duplicate views', async ({ page, fake }) => {
  const hostileAsset = fake.state.list().find((e) => e.record.id.includes('"'));
  fake.state.addRelinkCopy({ missing: hostileAsset.record.id });
  await openLibrary(page);

  await openVocabulary(page);
  const species = fake.state.terms.find((t) => t.id === 'term-species-1');
  expect(species.name).toContain('<');
  await expect(page.locator('#vocabulary-source option[value="term-species-1"]')).toHaveText(`Species · ${species.name}`);
  await page.locator('#vocabulary-source').selectOption('term-species-1');
  await expect(page.locator('#vocabulary-new-name')).toHaveValue(species.name);
  await expect(page.locator('#vocabulary-definition')).toHaveText(`${species.definition} · Aliases: ${species.aliases.join(', ')}`);
  await press(page.locator('#apply-vocabulary-change'));
  await expect(toast(page)).toContainText('Vocabulary updated on');
  await expect(content(page).locator('.revision span').first()).toContainText(fake.state.members[0].name);

  await openSavedSearches(page);
  const [search] = fake.state.collections;
  await expect(content(page).locator('form[data-search-id] input').first()).toHaveValue(search.name);
  await expect(content(page).locator('form[data-search-id] input').first()).toHaveAttribute('aria-label', `Name for ${search.name}`);
  await press(content(page).locator('[data-delete-search]').first());
  await expect(content(page).locator('[data-deleted-index]')).toContainText(search.name);

  await openDuplicates(page, 'form.exact-duplicate-group');
  await page.locator('#duplicate-scope').selectOption('all');
  await expect.poll(() => fake.requests('GET /api/duplicates/exact').length).toBe(2);
  await answered(page, fake, 'GET /api/duplicates/exact');
  await page.locator('#duplicate-minimum').selectOption('2');
  await expect.poll(() => fake.requests('GET /api/duplicates/exact').length).toBe(3);
  await answered(page, fake, 'GET /api/duplicates/exact');
  const [group] = fake.state.duplicates.groups;
  await expect(content(page).locator('.duplicate-file > span').first()).toContainText(group.copies[0].path);
  const text = fake.state.duplicates.groups.find((g) => g.text);
  await press(page.locator('#next-duplicate-groups'));
  await expect(content(page).locator('pre.duplicate-text')).toHaveText(text.text);

  await tab(page, 'recovery');
  await expect(content(page).locator('.form-error').first()).toHaveText(fake.state.duplicates.operations.find((o) => o.error).error);
  await press(content(page).locator('[data-show-recovery]').first());
  const [kept] = fake.state.duplicates.recovery;
  await expect(content(page).locator('.recovery-file strong')).toHaveText(kept.copy.title);
  await expect(content(page).locator('.recovery-file small')).toContainText(`Original: ${kept.copy.path}`);

  await tab(page, 'relink');
  const reconnect = content(page).locator('[data-relink-from]');
  await expect(reconnect).toHaveAttribute('data-relink-to', hostileAsset.record.id);
  await expect(content(page).locator('section.revision h3').last()).toHaveText(hostileAsset.record.metadata.title);
  await press(reconnect);
  await expect(toast(page)).toHaveText('Source reconnected. Metadata and favorites retained.');
  expect(fake.requests('POST /api/relink')[0].json.to).toBe(hostileAsset.record.id);

  await expectNoHostileScript(page);
});

test('hostile titles, paths and texts stay text in near-duplicate review, its comparison, retirement and the purge', async ({ page, fake }) => {
  const [pair] = fake.state.near.pairs;
  fake.state.near.error = fake.state.text('Comparison paused');
  const held = { title: fake.state.text('Lantern alternate'), path: fake.state.text('/share/Art/Lanterns/alternate.psd') };
  fake.state.addRecoveryCopy({ kind: 'retire', ...held });
  await openLibrary(page);
  await openDuplicates(page, 'form.exact-duplicate-group');
  await tab(page, 'near');
  const first = content(page).locator('section.near-pair').first();
  await expect(first.locator('h3')).toHaveText([pair.left.title, pair.right.title]);
  await expect(content(page)).toContainText(fake.state.near.error);
  await expect(first.locator('a').first()).toHaveAttribute('href', `/?asset=${encodeURIComponent(pair.left.id)}`);

  await press(first.getByRole('button', { name: 'Overlay and synchronized zoom' }));
  await expect(page.locator('#compare-content .near-synchronized h3')).toHaveText([pair.left.title, pair.right.title]);
  await expect(page.locator('#compare-content .near-zoom-pane img').first()).toHaveAttribute('alt', pair.left.title);
  await press(page.locator('#close-compare'));

  await press(first.getByRole('button', { name: 'Retire left source…' }));
  await expect(content(page).locator('.retirement-comparison > section').first()).toContainText(pair.left.path);
  await expect(content(page).locator('.retirement-comparison > section strong').first()).toHaveText(pair.left.title);

  await page.evaluate(() => reviewDuplicates('purge'));
  const candidate = content(page).locator('.purge-candidates label').last();
  await expect(candidate.locator('strong')).toHaveText(held.title);
  await expect(candidate).toContainText(held.path);
  await candidate.locator('input').check();
  await press(content(page).getByRole('button', { name: 'Preview permanent purge' }));
  await expect(content(page).locator('.file-plan-table td').first()).toContainText('/.rovov-recovery/');
  expect(fake.requests('POST /api/purge/preview')[0].json.ids).toHaveLength(1);
  await expect(content(page)).toContainText('Protected master: ');
  await expectNoHostileScript(page);
});
