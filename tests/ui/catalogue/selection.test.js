// Selection and the controls that depend on it, personal stars, the active-filter chips and the
// filter form.
'use strict';
const { test, expect, waitForCatalogue, openLibrary } = require('./helpers');
const { withoutShell } = require('../support/design-page');

// Each test opens the whole page; on a busy machine that alone can take several seconds.
test.describe.configure({ timeout: 60000 });

const cards = (page) => page.locator('#grid .card');

async function controls(page) {
  return page.evaluate(() => {
    const state = (id) => {
      const el = document.getElementById(id);
      return { disabled: el.disabled, title: el.getAttribute('title') };
    };
    return {
      basket: state('add-to-basket').disabled,
      compare: state('compare-selected'),
      bulk: state('bulk'),
      count: document.getElementById('selection-count').textContent,
      selectAll: document.getElementById('select-all').textContent,
    };
  });
}

test.describe('selection', () => {
  test('the controls follow the number of chosen cards', async ({ page }) => {
    await openLibrary(page);
    const rows = [
      { chosen: 0, basket: true, compare: true, bulk: false },
      { chosen: 1, basket: false, compare: true, bulk: false },
      { chosen: 2, basket: false, compare: false, bulk: false },
      { chosen: 4, basket: false, compare: false, bulk: false },
      { chosen: 5, basket: false, compare: true, bulk: false },
    ];
    for (const row of rows) {
      await page.evaluate((n) => {
        for (const box of document.querySelectorAll('#grid .card-select')) {
          const wanted = [...document.querySelectorAll('#grid .card-select')].indexOf(box) < n;
          if (box.checked !== wanted) box.click();
        }
      }, row.chosen);
      expect(await controls(page), `${row.chosen} chosen`).toEqual({
        basket: row.basket,
        compare: { disabled: row.compare, title: 'Select 2–4 images to compare' },
        bulk: { disabled: row.chosen === 0, title: null },
        count: row.chosen ? `${row.chosen} selected` : '',
        selectAll: 'Select loaded',
      });
      await expect(page.locator('#grid .card.selected')).toHaveCount(row.chosen);
    }
    await cards(page).nth(4).locator('.card-select').uncheck();
    expect(await page.evaluate(() => [...selected])).toHaveLength(4);
  });

  test('"Select loaded" chooses every loaded card and then clears them', async ({ page }) => {
    await openLibrary(page);
    await cards(page).nth(3).locator('.card-select').check();
    await page.locator('#select-all').click();
    await expect(page.locator('#selection-count')).toHaveText('48 selected');
    await expect(page.locator('#select-all')).toHaveText('Clear selection');
    await expect(page.locator('#grid .card-select:checked')).toHaveCount(48);
    await expect(page.locator('#grid .card.selected')).toHaveCount(48);
    await page.locator('#select-all').click();
    await expect(page.locator('#selection-count')).toHaveText('');
    await expect(page.locator('#select-all')).toHaveText('Select loaded');
    await expect(page.locator('#grid .card-select:checked')).toHaveCount(0);
  });

  test('a selection drawn again keeps the cards it did not change', async ({ page }) => {
    await openLibrary(page);
    await page.evaluate(() => {
      window.__firstCard = document.querySelector('#grid .card');
    });
    await page.locator('#select-all').click();
    expect(await page.evaluate(() => document.querySelector('#grid .card') === window.__firstCard)).toBe(true);
  });

  test.describe('with many loaded assets', () => {
    test.use({ studio: { assets: 600, pageSize: 540, maxLimit: 600 } });

    test('more than 500 chosen cannot be edited at once', async ({ page }) => {
      await openLibrary(page);
      expect(await cards(page).count()).toBeGreaterThan(500);
      await page.locator('#select-all').click();
      const state = await controls(page);
      expect(state.bulk).toEqual({ disabled: true, title: 'Select up to 500 images per atomic edit.' });
      expect(state.compare.disabled).toBe(true);
      await cards(page).first().locator('.card-select').uncheck();
      await page.evaluate(() => {
        const boxes = [...document.querySelectorAll('#grid .card-select:checked')];
        boxes.slice(500).forEach((box) => box.click());
      });
      expect(await controls(page)).toMatchObject({ bulk: { disabled: false, title: null }, count: '500 selected' });
    });
  });

  test('a viewer can choose cards but not edit them; the role is read when the controls are drawn', async ({ page }) => {
    await openLibrary(page);
    await cards(page).first().locator('.card-select').check();
    await expect(page.locator('#bulk')).toBeEnabled();
    await page.evaluate(() => {
      window.studioRole = 'viewer';
    });
    await cards(page).nth(1).locator('.card-select').check();
    await expect(page.locator('#bulk')).toBeDisabled();
    await expect(page.locator('#add-to-basket')).toBeEnabled();
    await page.evaluate(() => {
      window.studioRole = 'contributor';
      renderSelection();
    });
    await expect(page.locator('#bulk')).toBeEnabled();
  });

  test.describe('with nothing loaded', () => {
    test.use({ studio: { catalogue: 'empty' } });

    test('"Select loaded" selects nothing and keeps its label', async ({ page }) => {
      await openLibrary(page);
      await page.locator('#select-all').click();
      await expect(page.locator('#select-all')).toHaveText('Select loaded');
      await expect(page.locator('#selection-count')).toHaveText('');
    });
  });
});

test.describe('stars', () => {
  test('a star asks the server to mark the asset and the card follows the refreshed answer', async ({ page, fake }) => {
    await openLibrary(page);
    const star = page.locator('#grid .personal-star[aria-pressed="false"]').first();
    const id = await star.getAttribute('data-personal-star');
    const refreshed = fake.on('GET /api/catalog', { query: { offset: null } }).hold();
    await star.click();
    const sent = await fake.waitForRequest('POST /api/personal/star');
    expect(sent.json).toEqual({ id, starred: true });
    await refreshed.waitForHeld();
    const mine = page.locator(`#grid .card[data-id="${id}"] .personal-star`);
    await expect(mine).toBeDisabled();
    refreshed.open();
    await expect(mine).toHaveAttribute('aria-pressed', 'true');
    await expect(mine).toBeEnabled();
    expect(fake.state.starsOf(fake.state.user.id).has(id)).toBe(true);

    await mine.click();
    await expect(mine).toHaveAttribute('aria-pressed', 'false');
    expect(fake.requests('POST /api/personal/star').map((r) => r.json)).toEqual([{ id, starred: true }, { id, starred: false }]);
  });

  test('a refused star leaves the card as it was and shows the server’s text', async ({ page, fake, pageGuard }) => {
    pageGuard.allow(/status of 500/);
    await openLibrary(page);
    fake.on('POST /api/personal/star').fail(500, 'Stars are read-only right now');
    const star = page.locator('#grid .personal-star').first();
    const pressed = await star.getAttribute('aria-pressed');
    await star.click();
    await expect(page.locator('#toast')).toHaveText('Stars are read-only right now');
    await expect(page.locator('#toast')).toHaveClass(/\berror\b/);
    await expect(star).toBeEnabled();
    await expect(star).toHaveAttribute('aria-pressed', pressed);
    expect(fake.requests('GET /api/catalog', { query: { offset: null, limit: null } })).toHaveLength(1);
  });

  test('a star the server accepted shows pressed when the refresh after it fails', async ({ page, fake, pageGuard }) => {
    pageGuard.allow(/status of 503/);
    await openLibrary(page);
    const star = page.locator('#grid .personal-star[aria-pressed="false"]').first();
    const id = await star.getAttribute('data-personal-star');
    const mine = page.locator(`#grid .card[data-id="${id}"] .personal-star`);
    fake.on('GET /api/catalog', { query: { offset: null, limit: null } }).fail(503, 'Catalogue offline').once();
    await mine.click();
    await expect(page.locator('#toast')).toHaveText('Added to my favorites. The library could not be refreshed: Catalogue offline');
    await expect(page.locator('#toast')).toHaveClass(/\berror\b/);
    expect(fake.state.starsOf(fake.state.user.id).has(id)).toBe(true);
    await expect(mine).toHaveAttribute('aria-pressed', 'true');
    await expect(mine).toHaveAccessibleName('Remove from my favorites');
    await expect(mine).toBeEnabled();

    // Pressed again, it takes the star away, as it now says it will.
    await mine.click();
    await waitForCatalogue(fake, 3);
    await expect(mine).toHaveAttribute('aria-pressed', 'false');
    expect(fake.requests('POST /api/personal/star').map((r) => r.json)).toEqual([{ id, starred: true }, { id, starred: false }]);
    expect(fake.state.starsOf(fake.state.user.id).has(id)).toBe(false);
  });

  test('stars bound twice under one another still send one request per press', async ({ page, fake }) => {
    await openLibrary(page);
    await page.evaluate(() => bindFavoritePickers(document.querySelector('#library-main')));
    await page.locator('#grid .personal-star').first().click();
    await waitForCatalogue(fake, 2);
    expect(fake.requests('POST /api/personal/star')).toHaveLength(1);
  });
});

test.describe('chips and the filter form', () => {
  test('removing the approval chip of a quick view shows all assets again', async ({ page, fake }) => {
    await openLibrary(page);
    await page.locator('[data-quick="approved"]').dispatchEvent('click');
    await waitForCatalogue(fake, 2);
    const chip = page.locator('#active-filters button');
    await expect(chip).toHaveText(['Artwork approval: Approved ×']);
    await expect(chip).toHaveAttribute('data-remove', 'status');
    await expect(chip).toHaveAttribute('data-remove-value', 'Approved');
    await chip.click();
    const sent = await waitForCatalogue(fake, 3);
    expect(Object.fromEntries(sent.query)).toEqual({ visual: 'true', preview: 'all', sort: 'newest' });
    await expect(page.locator('#active-filters button')).toHaveCount(0);
  });

  test('one chip per value; removing one of two leaves the other as a plain value', async ({ page, fake }) => {
    await openLibrary(page, '/?species=Fox&species=Owl&q=moss&odd=1&meaning=&tagMatch=any&ai=true');
    await expect(page.locator('#active-filters button')).toHaveText(['Species: Fox ×', 'Species: Owl ×', 'q: moss ×', 'odd: 1 ×']);
    await page.locator('#active-filters button', { hasText: 'Owl' }).click();
    const sent = await waitForCatalogue(fake, 2);
    expect(sent.query.getAll('species')).toEqual(['Fox']);
    expect(await page.evaluate(() => filters.species)).toBe('Fox');
    await page.locator('#active-filters button', { hasText: 'q: moss' }).click();
    await waitForCatalogue(fake, 3);
    await expect(page.locator('#search')).toHaveValue('');
    await expect(page.locator('#sort')).toHaveValue('newest');
    await expect(page).toHaveURL(/\?visual=true&preview=all&species=Fox&odd=1&tagMatch=any&ai=true$/);
  });

  test('the form offers the answer’s values and changes the search', async ({ page, fake }) => {
    // The form as the core draws and uses it: the layout shell keeps it out of sight as the refine
    // strip's state, and the strip moves it off-screen.
    await withoutShell(page);
    fake.on('GET /refine.js').plain(200, '', 'text/javascript; charset=utf-8');
    await openLibrary(page);
    const form = page.locator('#filters');
    const groups = await form.locator('details.multi-filter').evaluateAll((all) => all.map((d) => d.dataset.filterGroup));
    expect(groups).toEqual([
      'favoritedBy', 'locations', 'fauna', 'flora', 'objects', 'materials', 'groups', 'lore', 'environments', 'colors', 'objectives',
      'techniques', 'tags', 'kind', 'species', 'characters', 'artists', 'studios', 'projects', 'styles', 'platforms',
    ]);
    expect(await form.locator('select').evaluateAll((all) => all.map((s) => s.name))).toEqual(
      ['creationOrigin', 'status', 'format', 'layered', 'minCompletion', 'quality', 'performance', 'milestoneRelation'],
    );
    await expect(form.locator('[data-filter-group="favoritedBy"] input')).toHaveCount(3);
    await expect(form.locator('select[name="layered"] option')).toHaveText(['Any', 'Layered source available']);
    await expect(form.locator('input[name="milestone"]')).toHaveAttribute('placeholder', 'Exact milestone name');
    await expect(form.getByLabel('Artwork date from')).toHaveAttribute('type', 'date');
    await expect(form.getByLabel('Artwork date through')).toHaveAttribute('type', 'date');
    const facets = await page.evaluate(() => data.facets.species);
    await expect(form.locator('[data-filter-group="species"] input')).toHaveCount(facets.length);

    const group = form.locator('[data-filter-group="species"]');
    await group.locator('summary').click();
    await group.locator(`input[value="${facets[1]}"]`).check();
    let sent = await waitForCatalogue(fake, 2);
    expect(sent.query.getAll('species')).toEqual([facets[1]]);
    expect(sent.query.get('tagMatch')).toBe('all');
    // Re-drawn with the value first, and still open.
    await expect(group).toHaveAttribute('open', '');
    await expect(group.locator('summary')).toHaveText('Species · 1 selected');
    await expect(group.locator('input').first()).toHaveAttribute('value', facets[1]);
    await expect(group.locator('input').first()).toBeChecked();

    await form.locator('select[name="status"]').selectOption('In review');
    sent = await waitForCatalogue(fake, 3);
    expect(sent.query.get('status')).toBe('In review');
    await expect(form.locator('select[name="status"]')).toHaveValue('In review');
    await form.locator('select[name="status"]').selectOption('');
    sent = await waitForCatalogue(fake, 4);
    expect(sent.query.has('status')).toBe(false);
  });
});
