// The gallery views and the shell's decoration of the cards: the view buttons and the stored view,
// the Mosaic and Large heights, the full-detail previews of the Large view, and the card details
// the shell rearranges.
'use strict';
const { test } = require('../harness/fixtures');
const { answerWith, assetRecord } = require('../catalogue/helpers');
const { expect, SHELL_STUDIO, openShell, settle, layoutWrites, storeLayout } = require('./helpers');

test.use({ studio: SHELL_STUDIO });

// Each test opens the whole page; on a busy machine that alone can take many seconds.
test.describe.configure({ timeout: 60000 });

const grid = (page) => page.locator('#grid');
const gridVar = (page, name) => grid(page).evaluate((node, name) => node.style.getPropertyValue(name), name);
const viewButton = (page, label) => page.locator('.view-segments button', { hasText: label });
const slots = (page) => page.locator('#grid .card .art img');

test('the view buttons switch the gallery, show the size range only in Mosaic and store the choice', async ({ page, fake }) => {
  await openShell(page);
  await expect(page.locator('body')).toHaveAttribute('data-gallery-view', 'mosaic');
  for (const [label, title] of [
    ['Mosaic', 'Equal-height previews with original image proportions'],
    ['Large', 'Large previews fitted inside the window'],
    ['List', 'Compact rows with artwork details'],
  ]) await expect(viewButton(page, label)).toHaveAttribute('title', title);

  for (const [label, value] of [['List', 'list'], ['Large', 'preview'], ['Mosaic', 'mosaic']]) {
    await viewButton(page, label).click();
    await expect(page.locator('body')).toHaveAttribute('data-gallery-view', value);
    expect(await page.locator('.view-segments button').evaluateAll((buttons) => buttons.map((b) => b.getAttribute('aria-pressed'))))
      .toEqual(['mosaic', 'preview', 'list'].map((view) => String(view === value)));
    await expect(page.locator('#density')).toBeVisible({ visible: value === 'mosaic' });
  }
  await expect.poll(() => layoutWrites(fake)).toEqual([{ galleryView: 'list' }, { galleryView: 'preview' }, { galleryView: 'mosaic' }]);

  // A value the page does not know becomes Mosaic.
  await page.evaluate(() => window.setGalleryView('wall', false));
  await expect(page.locator('body')).toHaveAttribute('data-gallery-view', 'mosaic');
});

test('the Mosaic height follows the thumbnail size', async ({ page }) => {
  await openShell(page);
  for (const [size, height] of [['260', '187.2px'], ['120', '86.4px'], ['520', '374.4px']]) {
    await page.locator('#density').evaluate((range, value) => {
      range.value = value;
      range.dispatchEvent(new Event('input', { bubbles: true }));
    }, size);
    await expect.poll(() => gridVar(page, '--mosaic-height'), `size ${size}`).toBe(height);
  }
});

test('the Large view fits its previews in the window and asks for the full-detail pictures', async ({ page }) => {
  await openShell(page);
  await expect(slots(page).first()).toBeAttached();
  expect(await slots(page).evaluateAll((images) => images.filter((img) => img.hasAttribute('data-preview-full')).length)).toBe(0);

  await viewButton(page, 'Large').click();
  const expected = () => page.evaluate(() => {
    const box = document.getElementById('grid').getBoundingClientRect();
    const caption = document.querySelector('#grid .card .card-meta');
    const height = (caption && caption.getBoundingClientRect().height) || 130;
    return `${Math.max(80, window.innerHeight - (box.top + window.scrollY) - height - 24)}px`;
  });
  await expect.poll(async () => (await gridVar(page, '--large-preview-height')) === (await expected())).toBe(true);
  const fullOf = () => page.evaluate(() => {
    const byId = new Map(data.assets.map((asset) => [String(asset.id), asset]));
    return [...document.querySelectorAll('#grid .card')].flatMap((card) => {
      const img = card.querySelector('.art img');
      const media = byId.get(card.dataset.id).media || {};
      return img ? [[img.getAttribute('data-preview-full'), media.preview !== media.thumbnail ? media.preview : null]] : [];
    });
  });
  const large = await fullOf();
  expect(large.length).toBeGreaterThan(0);
  for (const [actual, wanted] of large) expect(actual).toBe(wanted);

  await viewButton(page, 'Mosaic').click();
  expect((await fullOf()).every(([actual]) => actual === null)).toBe(true);
  expect(await slots(page).evaluateAll((images) => images.some((img) => img.hasAttribute('data-preview-detail')))).toBe(false);
  await viewButton(page, 'Large').click();
  expect(await fullOf()).toEqual(large);

  // A smaller window gives a smaller height, never below 80px.
  await page.setViewportSize({ width: 1400, height: 300 });
  await expect.poll(() => gridVar(page, '--large-preview-height')).toBe('80px');
});

test.describe('the stored view', () => {
  test('applies when no view was chosen, and is not stored again', async ({ page, fake }) => {
    storeLayout(fake, { galleryView: 'preview' });
    await openShell(page);
    await expect(page.locator('body')).toHaveAttribute('data-gallery-view', 'preview');
    await expect(viewButton(page, 'Large')).toHaveAttribute('aria-pressed', 'true');
    await settle(page);
    expect(layoutWrites(fake)).toEqual([]);
  });

  test('gives way to a view the user chose before it arrived', async ({ page, fake }) => {
    storeLayout(fake, { galleryView: 'preview' });
    const personal = fake.on('GET /api/personal').hold();
    await page.goto('/');
    await expect(page.locator('#grid > .card').first()).toBeAttached();
    await viewButton(page, 'List').click();
    personal.open();
    await expect.poll(() => fake.requests('GET /api/personal').filter((entry) => entry.finishedAt).length).toBeGreaterThan(0);
    await settle(page);
    await expect(page.locator('body')).toHaveAttribute('data-gallery-view', 'list');
  });

  test('falls back to Mosaic when the account preferences cannot be read', async ({ page, fake, pageGuard }) => {
    pageGuard.allow(/the server responded with a status of 500 /);
    fake.on('GET /api/personal').fail(500, 'Preferences store offline');
    await openShell(page);
    await expect(page.locator('body')).toHaveAttribute('data-gallery-view', 'mosaic');
  });

  test('keeps the Mosaic height in step with a stored thumbnail size', async ({ page, fake }) => {
    storeLayout(fake, { density: 400 });
    await openShell(page);
    await expect(page.locator('#density')).toHaveValue('400');
    await expect.poll(() => gridVar(page, '--mosaic-height')).toBe('288px');
  });
});

test('cards: proportions, format badge, warning, titles and an empty completion', async ({ page, fake }) => {
  const real = fake.state.view(fake.state.list().find((entry) => entry.mediaFileId));
  const unsized = { ...real, id: 'unsized', media: { ...real.media, width: undefined, height: undefined } };
  const assets = [
    unsized,
    assetRecord('wide', {
      media: { width: 1600, height: 400 },
      sourceState: { state: 'changed' },
      metadata: { completion: null, status: 'In review', artists: ['Ilse Varro'], studios: ['North Room'] },
      revisions: [1, 2, 3].map((n) => ({ id: `wide-r${n}`, label: `v${n}`, created: '2026-01-01', note: '' })),
      files: [{ id: 'wide-f1', revision_id: 'wide-r3', role: 'Master file', format: 'PSD', bytes: 1, path: '/share/wide.psd', layered: 1 }],
    }),
  ];
  answerWith(fake, assets);
  await openShell(page);
  const card = (id) => page.locator(`#grid .card[data-id="${id}"]`);
  const aspect = (id) => card(id).evaluate((node) => node.style.getPropertyValue('--layout-aspect'));

  expect(Number(await aspect('wide'))).toBe(4);
  const bottom = card('wide').locator('.card-bottom');
  expect(await bottom.evaluate((row) => [...row.children].map((child) => [child.className, child.textContent, child.title]))).toEqual([
    ['format-label', 'PSD', 'PSD · 3 REV'],
    ['status review', 'In review', 'Artwork approval: In review'],
    ['', '', ''],
    ['source-warning', 'Source changed · review revision', 'Source changed · review revision'],
  ]);
  await expect(card('wide').locator('.card-credit')).toHaveAttribute('title', 'Ilse Varro / North Room');

  // Decorating again changes nothing.
  const before = await card('wide').innerHTML();
  await page.evaluate(() => window.decorateGrid());
  expect(await card('wide').innerHTML()).toBe(before);

  // Without media dimensions the card starts at 4:3 and takes its picture's proportions once loaded.
  const image = card('unsized').locator('.art img');
  await expect.poll(() => image.evaluate((img) => img.complete && img.naturalWidth > 0)).toBe(true);
  const natural = await image.evaluate((img) => String(img.naturalWidth / img.naturalHeight));
  await expect.poll(() => aspect('unsized')).toBe(natural);
  await expect(card('unsized').locator('.art img')).toHaveAttribute('data-preview-src', real.media.thumbnail);
});

test('a card without media dimensions starts at 4:3', async ({ page, fake }) => {
  const held = fake.on(/^\/api\/quick-preview\//).hold();
  const real = fake.state.view(fake.state.list().find((entry) => entry.mediaFileId));
  answerWith(fake, [{ ...real, id: 'unsized', media: { ...real.media, width: undefined, height: undefined } }]);
  await openShell(page);
  expect(Number(await page.locator('#grid .card').first().evaluate((node) => node.style.getPropertyValue('--layout-aspect')))).toBeCloseTo(4 / 3, 10);
  held.open();
});
