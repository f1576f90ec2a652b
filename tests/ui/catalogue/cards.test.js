// What a card shows: the format badge, the picture (preview slot, file placeholder or demo picture),
// the caption, and the counts and footer that come with an answer.
'use strict';
const { test, expect, openLibrary, assetRecord, answerWith } = require('./helpers');
const { withoutShell } = require('../support/design-page');

// Each test opens the whole page; on a busy machine that alone can take several seconds.
test.describe.configure({ timeout: 60000 });

// The cards as the card script draws them; the layout shell's decoration of them is tested with
// the shell (tests/ui/shell/).
test.beforeEach(({ page }) => withoutShell(page));

const card = (page, id) => page.locator(`#grid .card[data-id="${id}"]`);

function revisions(id, count) {
  return Array.from({ length: count }, (_, i) => ({ id: `${id}-r${count - i}`, label: `v${count - i}`, created: '2026-01-01', note: '' }));
}

function file(id, revision, format, extra = {}) {
  return { id, revision_id: revision, role: 'Master file', format, bytes: 1000, path: `/share/Art/${id}.${format.toLowerCase()}`, layered: null, ...extra };
}

const thumbnail = (fileId) => `/api/quick-preview/${fileId}/thumbnail?v=2`;

const BADGES = [
  {
    name: 'a current revision with only a flattened preview shows its first file’s format',
    asset: assetRecord('flat', {
      revisions: revisions('flat', 3),
      files: [file('flat-a', 'flat-r1', 'PSD'), file('flat-b', 'flat-r3', 'PNG', { role: 'Flattened preview' })],
    }),
    badge: 'PSD · 3 REV',
    placeholder: ['PSD', 'Viewing decoder needed · Open details'],
  },
  {
    name: 'the current revision’s own file wins over the first file',
    asset: assetRecord('own', {
      revisions: revisions('own', 2),
      files: [file('own-a', 'own-r1', 'PSD'), file('own-b', 'own-r2', 'TIFF')],
    }),
    badge: 'TIFF · 2 REV',
    placeholder: ['PSD', 'Viewing decoder needed · Open details'],
  },
  {
    name: 'a file that is no picture',
    asset: assetRecord('zip', { files: [file('zip-a', 'zip-r1', 'ZIP')] }),
    badge: 'ZIP · 1 REV',
    placeholder: ['ZIP', 'File · Open details'],
  },
  {
    name: 'an asset without files',
    asset: assetRecord('bare', { files: [] }),
    badge: 'FILE · 1 REV',
    placeholder: ['FILE', 'File · Open details'],
  },
];

test('the format badge and the file placeholder follow the asset’s files', async ({ page, fake }) => {
  answerWith(fake, BADGES.map((b) => b.asset));
  await openLibrary(page);
  for (const { name, asset, badge, placeholder } of BADGES) {
    await test.step(name, async () => {
      await expect(card(page, asset.id).locator('.format-label')).toHaveText(badge);
      const missing = card(page, asset.id).locator('.art .preview-missing.file-placeholder');
      await expect(missing.locator('small')).toHaveText(placeholder[1]);
      await expect(missing).toHaveText(placeholder.join(''));
    });
  }
});

test('preview slots: cached thumbnails load natively, others wait for the preview surface', async ({ page, fake }) => {
  const pictured = (id, cached, extra = {}) => assetRecord(id, {
    files: [file(`${id}-big`, `${id}-r1`, 'PSD', { bytes: 99 }), file(`${id}-f`, `${id}-r1`, 'PNG', { bytes: 4096 })],
    media: { thumbnail: thumbnail(`${id}-f`), thumbnailCached: cached, preview: `/api/quick-preview/${id}-f/preview?v=2` },
    ...extra,
  });
  const assets = [pictured('c1', true), pictured('u1', false), ...Array.from({ length: 6 }, (_, i) => pictured(`n${i}`, false))];
  answerWith(fake, assets);
  // Nothing is fetched in this test, so the slots stay as the card drew them.
  const previews = fake.on('GET /api/quick-preview/*').hold();
  await openLibrary(page);

  const cached = card(page, 'c1').locator('img');
  await expect(cached).toHaveAttribute('src', thumbnail('c1-f'));
  await expect(cached).toHaveAttribute('data-preview-native', 'true');
  await expect(cached).toHaveAttribute('data-preview-cached', 'true');
  await expect(cached).toHaveAttribute('data-preview-bytes', '4096');

  const waiting = card(page, 'u1').locator('img');
  await expect(waiting).toHaveAttribute('data-preview-src', thumbnail('u1-f'));
  await expect(waiting).toHaveAttribute('data-preview-cached', 'false');
  await expect(waiting).not.toHaveAttribute('data-preview-native', /.*/);
  await expect(waiting).not.toHaveAttribute('data-preview-full', /.*/);
  await expect(waiting).toHaveAttribute('alt', 'Asset u1');
  expect(await waiting.evaluate((img) => img.getAttribute('src'))).toBeNull();

  const loading = await page.locator('#grid .card img').evaluateAll((imgs) => imgs.map((i) => `${i.loading}/${i.getAttribute('fetchpriority')}/${i.decoding}`));
  expect(loading).toEqual([...Array(6).fill('eager/high/async'), 'lazy/auto/async', 'lazy/auto/async']);

  // The large variant asks for full detail.
  const large = await page.evaluate(() => {
    const holder = document.createElement('div');
    holder.innerHTML = art(data.assets[1], true);
    const img = holder.firstElementChild;
    return [img.getAttribute('data-preview-full'), img.loading, img.getAttribute('fetchpriority')];
  });
  expect(large).toEqual(['/api/quick-preview/u1-f/preview?v=2', 'eager', 'high']);
  expect(previews.held).toBeGreaterThan(0);
});

const PALETTE_DARK = ['#39372f', '#292f2b', '#2c3636', '#342c29', '#2c2c37', '#383126'];

test('demo assets get the abstract picture with the palette their id’s digits choose', async ({ page, fake }) => {
  const demo = (id, kind) => assetRecord(id, { demo: true, source: undefined, files: [], metadata: { kind } });
  const cases = [
    { id: 'demo-7', kind: 'Species art', palette: 0, number: '07' },
    { id: 'demo-13', kind: 'Environment design', palette: 0, number: '13' },
    { id: 'demo', kind: 'Graphic', palette: 0, number: '01' },
    { id: 'demo-0', kind: 'Motion trial', palette: 0, number: '01' },
    { id: 'demo-3', kind: 'Advertisement', palette: 2, number: '03' },
    { id: '12345678901234567890123-x', kind: 'Keyframe', palette: 2, number: '12345678901234567890123' },
  ];
  answerWith(fake, cases.map((c) => demo(c.id, c.kind)));
  await openLibrary(page);
  await expect(page.locator('.sidebar-footer small')).toHaveText('Fictional demo · no studio sources');
  const drawn = await page.locator('#grid .card').evaluateAll((all) => all.map((card) => {
    const svg = card.querySelector('.art svg');
    const texts = [...svg.querySelectorAll('text')].map((t) => t.textContent);
    return {
      id: card.dataset.id,
      role: svg.getAttribute('role'),
      name: svg.getAttribute('aria-label'),
      dark: svg.querySelector('radialGradient stop:last-child').getAttribute('stop-color'),
      gradient: svg.querySelector('radialGradient').id,
      fill: getComputedStyle(svg.querySelector('rect')).fill,
      play: svg.querySelectorAll('path[d="m313 226 22 14-22 14Z"]').length === 1,
      word: texts.includes('NESK'),
      captions: texts.filter((t) => t !== 'NESK'),
    };
  }));
  expect(drawn).toEqual(cases.map((c) => ({
    id: c.id,
    role: 'img',
    name: `Abstract demo placeholder for Asset ${c.id}`,
    dark: PALETTE_DARK[c.palette],
    gradient: `g${c.id}`,
    // The background is really painted with the card's own gradient.
    fill: `url("#g${c.id}")`,
    play: ['Motion trial', 'Advertisement'].includes(c.kind),
    word: c.kind === 'Graphic',
    captions: [`NESK / SPECIMEN ${c.number}`, 'DEMO · ABSTRACT PLACEHOLDER'],
  })));
  // The large variant carries its own gradient id, so a card and the viewer can show one asset at once.
  expect(await page.evaluate(() => /id="gdemo-7l"/.test(art(data.assets[0], true)))).toBe(true);
});

test('the caption: warning, title, suggestions, reason, credits, star, status and completion', async ({ page, fake }) => {
  const states = ['changed', 'missing', 'quarantined', 'offline', 'root-incomplete', 'unsupported', 'failed', 'queued', 'settling', 'running', 'melted'];
  const labels = [
    'Source changed · review revision', 'Source file missing', 'Copy in recoverable storage', 'Source folder offline', 'Folder scan incomplete',
    'Inventoried · no supported preview', 'Inventoried · preview needs attention', 'Indexing queued', 'File settling before processing',
    'Processing file', 'melted',
  ];
  const assets = [
    assetRecord('full', {
      starred: true,
      matchReason: 'Title matches “moss”',
      suggestions: [{ field: 'species', value: 'Moss drake' }, { field: 'species', value: 'Owl' }, { field: 'species', value: 'Fox' }],
      metadata: { title: 'Moss drake study', artists: ['Ilse Varro', 'Tomas Wend'], studios: ['North Room', 'Kiln'], status: 'In review', completion: 0 },
    }),
    assetRecord('plain', { metadata: { artists: [], studios: [], kind: 'Map', status: 'Changes requested', completion: null } }),
    ...states.map((state, i) => assetRecord(`state-${i}`, { sourceState: { state }, metadata: { status: 'Unreviewed' } })),
  ];
  answerWith(fake, assets, { total: 321, reviewCount: 17, matched: 13, source: { roots: ['/Volumes/Backup/Art'] } });
  await openLibrary(page);

  const full = card(page, 'full');
  await expect(full.locator('.card-select')).toHaveAccessibleName('Select Moss drake study');
  await expect(full.locator('.art')).toHaveAccessibleName('Inspect Moss drake study');
  await expect(full.locator('.source-warning')).toHaveCount(0);
  await expect(full.locator('.card-title')).toHaveText('Moss drake study');
  await expect(full.locator('.card-title')).toHaveAttribute('title', 'Moss drake study');
  await expect(full.locator('.ai-card-tags span')).toHaveText(['✧ Moss drake', '✧ Owl']);
  await expect(full.locator('.ai-card-tags span').first()).toHaveAttribute('title', 'Unverified model suggestion');
  await expect(full.locator('.match-reason')).toHaveText('Title matches “moss”');
  await expect(full.locator('.card-credit')).toHaveText('Ilse Varro, Tomas Wend / North Room, Kiln');
  await expect(full.locator('.personal-star')).toHaveText('★ My favorite');
  await expect(full.locator('.personal-star')).toHaveAttribute('aria-pressed', 'true');
  await expect(full.locator('.personal-star')).toHaveAccessibleName('Remove from my favorites');
  await expect(full.locator('.card-bottom .status')).toHaveClass('status review');
  await expect(full.locator('.card-bottom span').last()).toHaveText('0%');
  // The caption's parts come in this order.
  expect(await full.locator('.card-meta > *').evaluateAll((els) => els.map((e) => e.className))).toEqual(
    ['card-title', 'ai-card-tags', 'match-reason', 'card-credit', 'personal-star', 'card-bottom'],
  );
  expect(await full.evaluate((c) => [...c.children].map((e) => e.className))).toEqual(['card-select', 'format-label', 'art', 'card-meta']);

  const plain = card(page, 'plain');
  await expect(plain.locator('.card-credit')).toHaveText('Uncredited / Map');
  await expect(plain.locator('.personal-star')).toHaveText('☆ My favorite');
  await expect(plain.locator('.personal-star')).toHaveAccessibleName('Add to my favorites');
  await expect(plain.locator('.status')).toHaveClass('status changes');
  await expect(plain.locator('.card-bottom span').last()).toHaveText('Unspecified');
  await expect(plain.locator('.match-reason')).toHaveCount(0);
  await expect(plain.locator('.ai-card-tags')).toBeEmpty();
  await expect(card(page, 'state-0').locator('.status')).toHaveClass('status');

  await expect(page.locator('#grid .source-warning')).toHaveText(labels);

  await expect(page.locator('#total')).toHaveText('321');
  await expect(page.locator('#review-count')).toHaveText('17');
  await expect(page.locator('#review-count')).toHaveAttribute('title', 'In the entire catalog');
  await expect(page.locator('#result-count')).toHaveText(String(assets.length));
  await expect(page.locator('#result-label')).toHaveText('loaded · 13 matching assets');
  await expect(page.locator('.sidebar-footer small')).toHaveText('Local backup · NAS source unverified');
});

const FOOTERS = [
  { name: 'a network share', extra: { source: { roots: ['/local', '\\\\art-nas\\Art'] } }, text: 'NAS + local sources · read-only indexing' },
  { name: 'no source', extra: { source: undefined }, text: 'Sample records · no NAS connected' },
];
for (const footer of FOOTERS) {
  test(`the sidebar footer with ${footer.name}`, async ({ page, fake }) => {
    answerWith(fake, [assetRecord('one')], footer.extra);
    await openLibrary(page);
    await expect(page.locator('.sidebar-footer small')).toHaveText(footer.text);
  });
}

test.describe('an empty answer', () => {
  test.use({ studio: { catalogue: 'empty' } });

  test('shows the empty state, named for a favourites view', async ({ page, fake }) => {
    await openLibrary(page, '/?favoriteList=me');
    await expect(page.locator('#empty')).toBeVisible();
    await expect(page.locator('#empty h2')).toHaveText('No favorites in this list yet');
    await expect(page.locator('#result-label')).toHaveText('loaded · 0 matching assets');
    await expect(page.locator('#load-more')).toBeHidden();
    await page.locator('#search').fill('moss');
    await fake.waitForRequest('GET /api/catalog', { query: { q: 'moss' } });
    await expect(page.locator('#empty h2')).toHaveText('No assets match this search');
  });
});
