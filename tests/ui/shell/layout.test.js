// The layout shell's rebuild of the page: where every region and entry ends up, the element
// contract and the style sheets' hooks afterwards, the menus and the entries that keep the
// skeleton's handlers where the shell moved them.
'use strict';
const { test } = require('../harness/fixtures');
const { contractFailures } = require('../support/element-contract');
const { openFrame, settledHeaderHeight } = require('../support/design-page');
const { styleHooks: frameHooks } = require('../support/style-hooks');
const { expect, SHELL_STUDIO, openShell, openMenu, childTexts, layoutWrites } = require('./helpers');

test.use({ studio: SHELL_STUDIO });

// Each test opens the whole page; on a busy machine that alone can take many seconds.
test.describe.configure({ timeout: 60000 });

// Every id and class the layout and final layers name for the frame (the feature surfaces' rules
// have their own walk in the design tests).
const styleHooks = () => [...new Set(['design.css', 'polish.css'].flatMap((file) => [...frameHooks(file, 'frame')]))];

// States other scripts set on the frame (the inspector, the selection, the workspace switch, a task
// surface, the loading page) and the comparison's parts, which exist only while it is open.
const STATE_HOOKS = new Set([
  '.inspector-open', '.selected', '.task-active', '.collections-active', '.task-surface', '.app-loading',
  '.compare-pan', '.compare-art',
]);

test('the page becomes top bar, rail, work head and gallery panel, and the element contract holds', async ({ page }) => {
  await openShell(page);
  const topbar = page.locator('body > header.rovov-topbar');
  await expect(topbar).toHaveCount(1);
  expect(await page.evaluate(() => document.body.firstElementChild.className)).toBe('rovov-topbar');
  expect(await topbar.evaluate((bar) => [...bar.children].map((child) => child.className))).toEqual([
    'brand', 'searchbar nv-searchbar', 'rovov-top-actions',
  ]);
  await expect(topbar.locator('.brand-sub')).toHaveText('ROVOV');
  await expect(page.locator('#toggle-refine')).toHaveText('Refine');
  await expect(page.locator('#toggle-refine')).toHaveAttribute('title', 'Show or hide search filters');
  await expect(page.locator('#toggle-refine svg')).toHaveCount(1);
  await expect(page.locator('#search')).toHaveAttribute('aria-controls', 'grid');
  expect(await page.locator('.rovov-top-actions > *').evaluateAll((nodes) => nodes.map((node) => node.id))).toEqual([
    'rovov-jobs', 'rovov-windows', 'rovov-account',
  ]);
  expect(await settledHeaderHeight(page)).toBeGreaterThan(0);

  // The rail: workspaces with their discs, Compare before Clean up, the Studio launcher, then the tools.
  const rail = page.locator('.workspace-rail');
  expect(await childTexts(rail)).toEqual(['Find', 'Tag', 'Compare', 'Clean up', 'Deliver', 'Collections', 'Folders']);
  expect(await rail.locator(':scope > button').evaluateAll((buttons) => buttons.every((b) => b.querySelector(':scope > .rail-icon > svg')))).toBe(true);
  await expect(rail.locator('#compare-selected')).toHaveClass(/rail-compare/);
  expect(await page.evaluate(() => {
    const launcher = document.getElementById('rovov-studio-launch');
    return [launcher.previousElementSibling.className, launcher.textContent, launcher.nextElementSibling.id, launcher.nextElementSibling.nextElementSibling.id];
  })).toEqual(['workspace-rail', 'Studio', 'open-duplicates', 'open-nesk-settings']);

  // The work head, then the library columns with the hidden Refine panel, the refine strip and the gallery panel.
  const total = await page.evaluate(() => data.total);
  await expect(page.locator('#library-main > .rovov-workhead')).toHaveCount(1);
  expect(await page.evaluate(() => document.getElementById('library-main').firstElementChild.className)).toBe('rovov-workhead');
  expect(await childTexts(page.locator('.rovov-workhead'))).toEqual([
    'Find', `${total.toLocaleString('en-US')} catalog records · originals stay in place`, expect.stringMatching(/^(Local setup|Studio account connected)$/),
  ]);
  // The refine strip's host joins them, above the gallery, once the strip has built itself.
  await expect(page.locator('.library-columns > #refine-host')).toHaveCount(1);
  expect(await page.evaluate(() => [...document.querySelector('.library-columns').children].map((child) => child.id))).toEqual(['refine-panel', 'refine-host', 'gallery-panel']);
  expect(await page.evaluate(() => document.querySelector('.library-columns').nextElementSibling.id)).toBe('collections-workspace');
  expect(await page.locator('#refine-panel').evaluate((panel) =>
    ['filters', 'include-ai', 'meaning-search', 'library-scope', 'preview-scope', 'tag-match', 'clear'].filter((id) => !panel.querySelector(`#${id}`)))).toEqual([]);
  await expect(page.locator('#refine-panel')).toBeHidden();
  await expect(page.locator('#clear')).toHaveText('Reset');
  await expect(page.locator('#gallery-panel')).toHaveAttribute('aria-label', 'Library');
  expect(await page.evaluate(() => [...document.getElementById('gallery-panel').children].map((child) => child.id || child.className))).toEqual([
    'gallery-heading', 'toolbar', 'active-filters', 'grid', 'load-more', 'empty',
  ]);
  expect(await page.locator('.toolbar-actions > *').evaluateAll((nodes) => nodes.map((node) => node.id))).toEqual([
    'select-all', 'add-to-basket', 'open-basket', 'export-json', 'bulk', 'sort', 'density',
  ]);
  const heading = page.locator('.gallery-heading');
  await expect(heading.locator('h2')).toHaveText('Library');
  expect(await heading.locator('#gallery-count > *').evaluateAll((nodes) => nodes.map((node) => node.id))).toEqual(['result-count', 'result-label', 'selection-count']);
  expect(await childTexts(heading.locator('.favorites-strip'))).toEqual(['★ Favorites', 'Teach', 'Review']);
  await expect(heading.locator('.view-segments')).toHaveAttribute('aria-label', 'Gallery view');
  expect(await childTexts(heading.locator('.view-segments'))).toEqual(['Mosaic', 'Large', 'List']);

  expect(await contractFailures(page, { declared: false, structureOnly: true })).toEqual([]);
});

test('the Windows and Account menus hold their entries in order', async ({ page }) => {
  await openShell(page);
  const windows = await openMenu(page, 'windows');
  await expect(windows.locator(':scope > summary')).toHaveText('Windows');
  const content = windows.locator('.windows-content');
  expect(await content.evaluate((node) => [...node.children].map((child) => child.id || child.className || child.localName))).toEqual([
    'workspace studio-location', 'h3', 'window-inspector', 'window-reset-layout', 'library-menu', 'sidebar-footer',
    'saved-search-actions', expect.stringContaining('studio-tools'), 'ai-mini',
  ]);
  await expect(content.locator('h3')).toHaveText('Panels & tools');
  await expect(page.locator('#ai-mini')).toHaveClass(/background-line/);
  await expect(page.locator('.library-menu > summary')).toHaveText('Library views');
  expect(await page.locator('.library-menu > :not(summary)').evaluateAll((nodes) => nodes.map((node) => node.id || node.dataset.quick))).toEqual([
    'all', 'my-stars', 'review', 'approved',
  ]);
  await expect(content.locator('.saved-search-actions')).toHaveText(/^Save current search\s*\+$/);
  await expect(content.locator('.studio-tools > summary')).toHaveText('Studio');
  await expect(content.locator('.studio-tools > summary svg')).toHaveCount(1);

  const account = await openMenu(page, 'account');
  await expect(page.locator('#rovov-avatar')).toBeVisible();
  expect(await account.locator('.account-content > *').evaluateAll((nodes) => nodes.map((node) => node.id || node.textContent.trim()))).toEqual([
    'studio-user', 'Update notifications', 'Download app', 'Quick guide',
  ]);
  await expect(page.locator('#studio-user')).toBeVisible();
});

test('every hook the style sheets name is in the shell with its sample cards', async ({ page }) => {
  await openFrame(page, { count: 12 });
  const missing = await page.evaluate(
    (hooks) => hooks.filter((hook) => !document.querySelector(hook)),
    styleHooks().filter((hook) => !STATE_HOOKS.has(hook)),
  );
  expect(missing).toEqual([]);
});

test('Escape closes both menus; Close inspector follows the inspector and closes it', async ({ page }) => {
  await openShell(page);
  const closeInspector = page.locator('#window-inspector');
  await openMenu(page, 'windows');
  await expect(closeInspector).toBeDisabled();
  await page.locator('#grid .card .art').first().click();
  await expect(page.locator('#inspector')).toBeVisible();
  await expect(closeInspector).toBeEnabled();
  await openMenu(page, 'windows');
  await closeInspector.click();
  await expect(page.locator('#inspector')).toBeHidden();
  await expect(page.locator('#rovov-windows')).not.toHaveAttribute('open', '');
  await expect(closeInspector).toBeDisabled();

  await openMenu(page, 'windows');
  await openMenu(page, 'account');
  await page.locator('#grid').press('Escape');
  await expect(page.locator('#rovov-windows')).not.toHaveAttribute('open', '');
  await expect(page.locator('#rovov-account')).not.toHaveAttribute('open', '');
});

test('the Studio launcher follows the Studio tools menu and opens it in the Windows menu', async ({ page }) => {
  await openShell(page);
  const launcher = page.locator('#rovov-studio-launch');
  const tools = page.locator('.windows-content .studio-tools');
  await page.evaluate(() => { document.querySelector('.studio-tools').hidden = true; });
  await expect(launcher).toBeHidden();
  await page.evaluate(() => { document.querySelector('.studio-tools').hidden = false; });
  await expect(launcher).toBeVisible();
  await launcher.click();
  await expect(page.locator('#rovov-windows')).toHaveAttribute('open', '');
  await expect(tools).toHaveAttribute('open', '');
});

test('the entries keep their handlers where the shell put them: Save search, Reset, Library views', async ({ page, fake }) => {
  await openShell(page);
  await openMenu(page, 'windows');
  await page.locator('#save-search').click();
  await expect(page.locator('#collection-dialog')).toHaveAttribute('open', '');
  await page.locator('#cancel-collection').click();

  // Reset sits in the hidden Refine panel; its click runs the All assets reset.
  await page.evaluate(() => { filters.status = 'Approved'; });
  const before = fake.requests('GET /api/catalog').length;
  await page.locator('#clear').dispatchEvent('click');
  await expect.poll(() => fake.requests('GET /api/catalog').length).toBeGreaterThan(before);
  expect(await page.evaluate(() => filters.status)).toBeUndefined();

  await openMenu(page, 'windows');
  await page.locator('.library-menu > summary').click();
  await page.locator('#my-stars').click();
  await expect.poll(() => page.evaluate(() => JSON.stringify(filters))).toBe(JSON.stringify({ visual: 'false', preview: 'all', favoriteList: 'me' }));
});

test.describe('as a viewer', () => {
  test.use({ studio: { ...SHELL_STUDIO, role: 'viewer' } });

  test('the Save current search row is not shown', async ({ page }) => {
    await openShell(page);
    await expect.poll(() => page.evaluate(() => window.studioRole)).toBe('viewer');
    await openMenu(page, 'windows');
    await expect(page.locator('.saved-search-actions')).toBeHidden();
  });
});

test('Reset display layout restores Mosaic, size 260 and inspector width 360 and stores them', async ({ page, fake }) => {
  await openShell(page);
  await page.locator('.view-segments button', { hasText: 'List' }).click();
  await page.evaluate(() => {
    const range = document.getElementById('density');
    range.value = '400';
    range.dispatchEvent(new Event('input', { bubbles: true }));
    document.documentElement.style.setProperty('--inspector-width', '520px');
  });
  await openMenu(page, 'windows');
  await page.locator('#window-reset-layout').click();
  await expect(page.locator('#rovov-windows')).not.toHaveAttribute('open', '');
  await expect(page.locator('body')).toHaveAttribute('data-gallery-view', 'mosaic');
  await expect(page.locator('#density')).toHaveValue('260');
  expect(await page.evaluate(() => ['--card-size', '--inspector-width'].map((name) => document.documentElement.style.getPropertyValue(name)))).toEqual(['260px', '360px']);
  await expect.poll(() => layoutWrites(fake).slice(-2)).toEqual([
    { galleryView: 'mosaic' },
    { density: 260, inspectorWidth: 360, refine: false, galleryView: 'mosaic' },
  ]);

  await page.reload();
  await expect(page.locator('body')).toHaveAttribute('data-gallery-view', 'mosaic');
  await expect(page.locator('#density')).toHaveValue('260');
  await expect.poll(() => page.evaluate(() => document.documentElement.style.getPropertyValue('--inspector-width'))).toBe('360px');
});

test('the work head names the workspace and counts the catalogue once it has answered', async ({ page, fake }) => {
  const catalogue = fake.on('GET /api/catalog', { query: { limit: null, offset: null } }).hold();
  await page.goto('/');
  await catalogue.waitForHeld();
  await expect(page.locator('#workspace-heading')).toHaveText('Find');
  await expect(page.locator('#workspace-subtitle')).toHaveText('Your studio library');
  catalogue.open();
  const total = await page.waitForFunction(() => window.data && window.data.total).then((handle) => handle.jsonValue());
  await expect(page.locator('#workspace-subtitle')).toHaveText(`${total.toLocaleString('en-US')} catalog records · originals stay in place`);
  for (const [name, heading] of [['tag', 'Tag'], ['clean', 'Clean up'], ['deliver', 'Deliver'], ['collections', 'Collections'], ['folders', 'Find'], ['find', 'Find']]) {
    await page.evaluate((name) => { document.body.dataset.workspace = name; }, name);
    await expect(page.locator('#workspace-heading'), name).toHaveText(heading);
  }
});

test('the search box drops a visual-meaning search as soon as the user types; the tag match follows the search', async ({ page }) => {
  await openShell(page, { address: '/?tagMatch=any' });
  await expect(page.locator('#tag-match')).toHaveValue('any');
  await page.evaluate(() => {
    filters.meaning = 'true';
    delete filters.tagMatch;
    window.dispatchEvent(new Event('rovov-rendered'));
  });
  await expect(page.locator('#tag-match')).toHaveValue('all');
  await page.locator('#search').pressSequentially('m');
  expect(await page.evaluate(() => 'meaning' in filters)).toBe(false);
});
