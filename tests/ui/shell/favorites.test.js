// The gallery heading's favourites strip: the favourites selection and its owner choice, the lists
// the server offers (latest answer only), and the Teach and Review entries with their target.
'use strict';
const { test } = require('../harness/fixtures');
const { expect, SHELL_STUDIO, openShell, settle } = require('./helpers');
const { inspectedId } = require('../support/library');

test.use({ studio: SHELL_STUDIO });

// Each test opens the whole page; on a busy machine that alone can take many seconds.
test.describe.configure({ timeout: 60000 });

const favorites = (page) => page.locator('#browse-favorites');
const owner = (page) => page.getByRole('combobox', { name: 'Whose favorites' });
const liveFilters = (page) => page.evaluate(() => ({ ...filters }));
const optionsOf = (page) => page.locator('.favorites-owner select').evaluate((select) =>
  [...select.children].map((group) => [group.label, [...group.children].map((option) => [option.value, option.textContent])]));

test('★ Favorites opens the own list, offers every list grouped, and a second press leaves the favourites', async ({ page, fake }) => {
  await openShell(page);
  await expect(favorites(page)).toHaveAttribute('aria-pressed', 'false');
  await expect(owner(page)).toBeHidden();

  await page.locator('#search').fill('moth');
  await favorites(page).click();
  await expect.poll(() => liveFilters(page)).toEqual({ visual: 'false', preview: 'all', favoriteList: 'me' });
  await expect(page.locator('#search')).toHaveValue('');
  await expect(favorites(page)).toHaveAttribute('aria-pressed', 'true');
  await expect(owner(page)).toBeVisible();
  await expect(page.locator('.favorites-owner')).toContainText('Show');
  const stars = fake.state.starsOf(fake.state.user.id).size;
  await expect.poll(() => optionsOf(page)).toEqual([
    ['Mine', [['me', `My favorites · ${stars}`]]],
    ['Shared curation', ['Olvar', 'Kesp', 'Thiane'].map((name) => [`curation:${name}`, expect.stringMatching(new RegExp(`^${name}’s favorites · \\d+$`))])],
  ]);
  await expect(owner(page)).toHaveValue('me');

  await owner(page).selectOption('curation:Kesp');
  await expect.poll(() => liveFilters(page)).toEqual({ visual: 'false', preview: 'all', favoriteList: 'curation:Kesp' });
  await expect(owner(page)).toHaveValue('curation:Kesp');

  await page.evaluate(() => { filters.status = 'Approved'; });
  await favorites(page).click();
  await expect.poll(() => liveFilters(page)).toEqual({ visual: 'false', preview: 'all', status: 'Approved' });
  await expect(favorites(page)).toHaveAttribute('aria-pressed', 'false');
  await expect(owner(page)).toBeHidden();
});

test('a shared curated list opened by member name counts as a favourites selection', async ({ page }) => {
  await openShell(page, { address: '/?favoritedBy=Kesp&visual=false' });
  await expect(favorites(page)).toHaveAttribute('aria-pressed', 'true');
  await expect(owner(page)).toHaveValue('curation:Kesp');
  await favorites(page).click();
  await expect.poll(() => liveFilters(page)).toEqual({ visual: 'false', preview: 'all' });
  await expect(page.locator('#library-scope')).toHaveValue('all');
});

// Two requests for the same address would wait for each other in the browser's cache; routing them
// in the page settle the cache off, so the older answer can land last.
test('a list answer older than the latest request is dropped', async ({ page }) => {
  await openShell(page);
  await expect.poll(() => optionsOf(page).then((groups) => groups.length)).toBe(2);
  let releaseOlder;
  const olderHeld = new Promise((resolve) => { releaseOlder = resolve; });
  const answered = [];
  let calls = 0;
  await page.route('**/api/favorites', async (route) => {
    calls += 1;
    const older = calls === 1;
    if (older) await olderHeld;
    await route.fulfill({ json: { lists: [{ id: 'me', name: older ? 'Old list' : 'New list', group: older ? 'Old' : 'New', count: 1 }] } });
    answered.push(older ? 'old' : 'new');
  });
  await page.evaluate(() => window.dispatchEvent(new Event('rovov-rendered')));
  await expect.poll(() => calls).toBe(1);
  await page.evaluate(() => window.dispatchEvent(new Event('rovov-rendered')));
  await expect.poll(() => optionsOf(page)).toEqual([['New', [['me', 'New list · 1']]]]);
  releaseOlder();
  await expect.poll(() => answered).toEqual(['new', 'old']);
  await settle(page);
  expect(await optionsOf(page)).toEqual([['New', [['me', 'New list · 1']]]]);
});

test('lists that cannot load are reported only while favourites are shown', async ({ page, fake, pageGuard }) => {
  pageGuard.allow(/the server responded with a status of 500 /);
  fake.on('GET /api/favorites').fail(500, 'Favourites index rebuilding');
  await openShell(page);
  await settle(page);
  await expect(page.locator('#toast')).toBeHidden();
  await favorites(page).click();
  await expect(page.locator('#toast')).toHaveText('Favorites could not load: Favourites index rebuilding');
  await expect(page.locator('#toast')).toHaveClass(/error/);
  await expect(owner(page).locator('option')).toHaveText(['My favorites']);
});

test.describe('Teach and Review', () => {
  test.use({ studio: { ...SHELL_STUDIO, role: 'contributor' } });

  test('Teach targets exactly one selected image, else the inspected one', async ({ page }) => {
    await openShell(page);
    const teach = page.locator('#browse-teach-image');
    await expect(teach).toBeVisible();
    await expect(page.locator('#browse-review-suggestions')).toBeVisible();
    await expect(teach).toBeDisabled();
    await expect(teach).toHaveAttribute('title', 'Select one image or open its inspector to teach it');
    await page.evaluate(() => {
      window.taught = [];
      window.teachImage = (asset) => window.taught.push(asset.id);
    });
    const ids = await page.locator('#grid .card').evaluateAll((cards) => cards.slice(0, 3).map((card) => card.dataset.id));
    const box = (id) => page.locator(`#grid .card[data-id="${id}"] .card-select`);

    await box(ids[0]).check();
    await expect(teach).toBeEnabled();
    await expect(teach).toHaveAttribute('title', 'Teach this selected image');
    await box(ids[1]).check();
    await expect(teach).toBeDisabled();

    await page.locator(`#grid .card[data-id="${ids[2]}"] .art`).click();
    await expect.poll(() => inspectedId(page)).toBe(ids[2]);
    await expect(teach).toBeEnabled();
    await teach.click();
    await box(ids[1]).uncheck();
    await teach.click();
    expect(await page.evaluate(() => window.taught)).toEqual([ids[2], ids[0]]);
  });

  test('Teach without a target, or without a teaching action, completes quietly', async ({ page }) => {
    await openShell(page);
    const teach = page.locator('#browse-teach-image');
    await teach.dispatchEvent('click');
    await expect(page.locator('#toast')).toHaveText('Select one image or open its inspector first.');
    await page.locator('#grid .card .card-select').first().check();
    await teach.click();
    await expect(teach).toBeEnabled();
  });

  test('Review returns to Find and opens Teach & review', async ({ page }) => {
    await openShell(page);
    await page.evaluate(() => {
      window.reviewOpened = 0;
      document.getElementById('open-ai').addEventListener('click', () => { window.reviewOpened += 1; });
    });
    await page.locator('.workspace-rail [data-workspace="collections"]').click();
    await expect(page.locator('body')).toHaveAttribute('data-workspace', 'collections');
    await page.locator('#browse-review-suggestions').dispatchEvent('click');
    await expect(page.locator('body')).toHaveAttribute('data-workspace', 'find');
    expect(await page.evaluate(() => window.reviewOpened)).toBe(1);
  });
});

test.describe('as a viewer', () => {
  test.use({ studio: { ...SHELL_STUDIO, role: 'viewer' } });

  test('Teach and Review are not offered', async ({ page }) => {
    await openShell(page);
    await expect.poll(() => page.evaluate(() => window.studioRole)).toBe('viewer');
    await expect(page.locator('#browse-teach-image')).toBeHidden();
    await expect(page.locator('#browse-review-suggestions')).toBeHidden();
  });
});
