// The catalogue loop: the debounced search, stale answers, the page URL and its history entries, the
// boot screen and its retry, and failures of later searches.
'use strict';
const { test, expect, catalogueQueries, waitForCatalogue, openLibrary, pauseClock, countRendered, rendered, traceCatalogue, catalogueSettled } = require('./helpers');

// Each test opens the whole page; on a busy machine that alone can take several seconds.
test.describe.configure({ timeout: 60000 });

const cards = (page) => page.locator('#grid .card');
const firstCardId = (page) => cards(page).first().getAttribute('data-id');

test.describe('the search box', () => {
  test('sends one search by relevance 650 ms after the last of three keys', async ({ page, fake }) => {
    await page.clock.install();
    await openLibrary(page);
    await pauseClock(page);
    const sequence = await page.evaluate(() => request);
    const search = page.locator('#search');
    await search.focus();
    for (const key of ['m', 'o', 's']) {
      await page.keyboard.type(key);
      await page.clock.runFor(600);
    }
    await page.clock.runFor(49);
    expect(await page.evaluate(() => request)).toBe(sequence);
    await expect(page.locator('#sort')).toHaveValue('relevance');

    await page.clock.runFor(1);
    const sent = await waitForCatalogue(fake, 2);
    expect(await page.evaluate(() => request)).toBe(sequence + 1);
    expect(sent.query.get('q')).toBe('mos');
    expect(sent.query.get('sort')).toBe('relevance');
    await expect(page).toHaveURL(/[?&]q=mos(&|$)/);
    expect(catalogueQueries(fake)).toHaveLength(2);
  });

  test('waits 800 ms while the search is by visual meaning', async ({ page }) => {
    await page.clock.install();
    await openLibrary(page, '/?meaning=true');
    await pauseClock(page);
    const sequence = await page.evaluate(() => request);
    await page.locator('#search').focus();
    await page.keyboard.type('m');
    await page.clock.runFor(799);
    expect(await page.evaluate(() => request)).toBe(sequence);
    await page.clock.runFor(1);
    expect(await page.evaluate(() => request)).toBe(sequence + 1);
    await expect(page.locator('#result-label')).toContainText(/Searching visual meaning…|matching assets/);
  });

  test('an emptied box keeps the order the user chose', async ({ page, fake }) => {
    await openLibrary(page);
    await page.locator('#sort').selectOption('title');
    await waitForCatalogue(fake, 2);
    await page.locator('#search').fill('moss');
    await waitForCatalogue(fake, 3);
    await page.locator('#search').fill('');
    const sent = await waitForCatalogue(fake, 4);
    expect(sent.query.get('sort')).toBe('relevance');
    expect(sent.query.has('q')).toBe(false);
  });
});

test.describe('stale answers', () => {
  for (const unabortable of [false, true]) {
    test(`an older answer released after a newer one changes nothing${unabortable ? ' (even when it was not aborted)' : ''}`, async ({ page, fake }) => {
      await openLibrary(page);
      await traceCatalogue(page, { unabortable });
      const older = fake.on('GET /api/catalog', { query: { q: 'moss' } }).hold();
      await page.locator('#search').fill('moss');
      await older.waitForHeld(1);
      await page.locator('#search').fill('harbour');
      await waitForCatalogue(fake, 1, { q: 'harbour' });
      await expect(page).toHaveURL(/[?&]q=harbour(&|$)/);
      await expect(page.locator('#grid')).toHaveAttribute('aria-busy', 'false');
      const shown = await page.evaluate(() => ({
        ids: [...document.querySelectorAll('#grid .card')].map((c) => c.dataset.id),
        label: document.querySelector('#result-label').textContent,
        history: history.length,
      }));

      older.release();
      const [late] = fake.requests('GET /api/catalog', { query: { q: 'moss' } });
      await late.finished;
      await catalogueSettled(page);
      expect(late.aborted).toBe(!unabortable);

      expect(await page.evaluate(() => ({
        ids: [...document.querySelectorAll('#grid .card')].map((c) => c.dataset.id),
        label: document.querySelector('#result-label').textContent,
        history: history.length,
      }))).toEqual(shown);
      await expect(page).toHaveURL(/[?&]q=harbour(&|$)/);
      await expect(page.locator('#grid')).toHaveAttribute('aria-busy', 'false');
      await expect(page.locator('#toast')).toBeHidden();
    });
  }
});

test.describe('the page URL and history', () => {
  test('the first answer adds one entry for the bare address, with a snapshot state', async ({ page, fake }) => {
    const first = fake.on('GET /api/catalog').hold().once();
    await page.goto('/');
    await first.waitForHeld();
    const opened = await page.evaluate(() => ({ length: history.length, search: location.search }));
    expect(opened.search).toBe('');
    first.release();
    await expect(page).toHaveURL(/\/\?visual=true&preview=all$/);
    expect(await page.evaluate(() => ({ length: history.length, state: history.state }))).toEqual({ length: opened.length + 1, state: { scroll: 0, selected: [] } });
    expect(await page.evaluate(() => location.search)).toBe('?visual=true&preview=all');
  });

  test('follows the search, snapshots the entry it leaves, and Back returns to it', async ({ page, fake }) => {
    await openLibrary(page);
    const chosen = await firstCardId(page);
    await cards(page).first().locator('.card-select').check();
    await page.evaluate(() => window.scrollTo(0, 400));
    const scroll = await page.evaluate(() => window.scrollY);
    expect(scroll).toBeGreaterThan(0);

    const entries = await page.evaluate(() => history.length);
    await page.locator('#sort').selectOption('title');
    await waitForCatalogue(fake, 1, { sort: 'title' });
    await expect(page).toHaveURL(/\/\?visual=true&preview=all&sort=title$/);
    expect(await page.evaluate(() => history.length)).toBe(entries + 1);
    // The new entry starts at the top with the selection as it was when the answer came.
    expect(await page.evaluate(() => history.state)).toEqual({ scroll: 0, selected: [chosen] });

    await page.goBack();
    await expect(page).toHaveURL(/\/\?visual=true&preview=all$/);
    expect(await page.evaluate(() => history.state)).toEqual({ scroll, selected: [chosen] });
    // Going back is a history restore's business; the loop itself neither queries nor writes history.
    expect(catalogueQueries(fake)).toHaveLength(2);
    expect(await page.evaluate(() => history.length)).toBe(entries + 1);
  });

  test('a refresh that keeps the address only refreshes the entry; none is written while a restore runs', async ({ page, fake }) => {
    await openLibrary(page);
    const entries = await page.evaluate(() => history.length);
    await page.locator('#all').dispatchEvent('click');
    await waitForCatalogue(fake, 2);
    await expect(page.locator('#grid')).toHaveAttribute('aria-busy', 'false');
    expect(await page.evaluate(() => history.length)).toBe(entries);

    await page.evaluate(() => {
      window.rovovRestoring = true;
      history.replaceState({ scroll: 7, selected: ['x'] }, '');
    });
    await page.locator('#sort').selectOption('completion');
    await waitForCatalogue(fake, 1, { sort: 'completion' });
    await expect(page.locator('#grid')).toHaveAttribute('aria-busy', 'false');
    expect(await page.evaluate(() => ({ length: history.length, state: history.state, search: location.search }))).toEqual({
      length: entries,
      state: { scroll: 7, selected: ['x'] },
      search: '?visual=true&preview=all',
    });
  });

  test('a quick view keeps the chosen order in the query but not in the URL', async ({ page, fake }) => {
    await openLibrary(page);
    await page.locator('#sort').selectOption('title');
    await waitForCatalogue(fake, 2);
    await page.locator('[data-quick="approved"]').dispatchEvent('click');
    const sent = await waitForCatalogue(fake, 3);
    expect(Object.fromEntries(sent.query)).toEqual({ visual: 'true', preview: 'all', status: 'Approved', sort: 'title' });
    await expect(page).toHaveURL(/\/\?visual=true&preview=all&status=Approved$/);

    await page.goto(page.url());
    const reopened = await waitForCatalogue(fake, 4);
    expect(reopened.query.get('sort')).toBe('newest');
  });

  test('"All assets" keeps the scope choices and the order, and empties the search', async ({ page, fake }) => {
    await openLibrary(page, '/?q=moss&species=x&preview=ready');
    await expect(page.locator('#search')).toHaveValue('moss');
    await expect(page.locator('#sort')).toHaveValue('relevance');
    await page.locator('#all').dispatchEvent('click');
    const sent = await waitForCatalogue(fake, 2);
    expect(Object.fromEntries(sent.query)).toEqual({ visual: 'true', preview: 'ready', sort: 'relevance' });
    await expect(page.locator('#search')).toHaveValue('');
  });
});

test.describe('loading and failures', () => {
  test('a failed first load offers a retry that works', async ({ page, fake, pageGuard }) => {
    pageGuard.allow(/status of 500/);
    const failing = fake.on('GET /api/catalog').fail(500, 'Catalog offline').once();
    await page.goto('/');
    await expect(page.locator('#boot-status')).toHaveText('The library could not load. Check the studio service, then retry.');
    await expect(page.locator('#retry-boot')).toBeVisible();
    await expect(page.locator('#toast')).toHaveText('Catalog offline');
    await expect(page.locator('#toast')).toHaveClass(/\berror\b/);
    await expect(page.locator('body')).toHaveClass(/app-loading/);
    expect(failing.hits).toBe(1);

    const retried = fake.on('GET /api/catalog').hold();
    await page.locator('#retry-boot').click();
    await expect(page.locator('#retry-boot')).toBeHidden();
    await expect(page.locator('#boot-status')).toHaveText('Opening your studio library…');
    retried.open();
    await expect(cards(page)).toHaveCount(48);
    await expect(page.locator('body')).not.toHaveClass(/app-loading/);
    await expect(page.locator('#boot-screen')).toBeHidden();
  });

  const laterFailures = [
    { name: 'the server’s error text', rule: (r) => r.fail(503, 'Studio service is restarting'), toast: /^Studio service is restarting$/ },
    { name: 'the JSON reader’s text for the local server’s plain-text answer', rule: (r) => r.plain(502, 'upstream: connection refused'), toast: /JSON/ },
  ];
  for (const failure of laterFailures) {
    test(`a failed later search shows ${failure.name} and keeps the grid and the URL`, async ({ page, fake, pageGuard }) => {
      pageGuard.allow(/status of 50\d/);
      await openLibrary(page);
      const before = { first: await firstCardId(page), url: page.url(), count: await cards(page).count(), label: await page.locator('#result-label').textContent() };
      failure.rule(fake.on('GET /api/catalog', { query: { sort: 'title' } }));
      await page.locator('#sort').selectOption('title');
      await expect(page.locator('#toast')).toHaveText(failure.toast);
      await expect(page.locator('#toast')).toHaveClass(/\berror\b/);
      await expect(page.locator('#grid')).toHaveAttribute('aria-busy', 'false');
      expect({ first: await firstCardId(page), url: page.url(), count: await cards(page).count(), label: await page.locator('#result-label').textContent() }).toEqual(before);
      await expect(page.locator('#retry-boot')).toBeHidden();
    });
  }

  test('a record without its always-present fields fails the render and changes nothing the user works with', async ({ page, fake }) => {
    await countRendered(page);
    await openLibrary(page);
    const first = await firstCardId(page);
    const state = () => page.evaluate(() => ({
      url: location.href,
      entries: history.length,
      loaded: data.assets.map((asset) => asset.id),
      nextOffset,
      shown: [...document.querySelectorAll('#grid .card')].map((card) => card.dataset.id),
      count: document.querySelector('#result-count').textContent,
      label: document.querySelector('#result-label').textContent,
      rendered: window.__rendered.length,
    }));
    const before = await state();
    expect(before.shown).toEqual(before.loaded);
    fake.on('GET /api/catalog', { query: { sort: 'title' } }).transform((reply) => {
      const answer = JSON.parse(reply.body.toString('utf8'));
      answer.assets[0].metadata.artists = 'Ilse Varro';
      answer.hasMore = false;
      return answer;
    });
    await page.locator('#sort').selectOption('title');
    await expect(page.locator('#toast')).toHaveClass(/\berror\b/);
    await expect(page.locator('#toast')).toContainText('artists');
    await expect(page.locator('#grid')).toHaveAttribute('aria-busy', 'false');
    expect(await firstCardId(page)).toBe(first);
    expect(await state()).toEqual(before);
    await expect(page.locator('#load-more')).toBeVisible();

    // The selection still works on the cards the user sees.
    await page.locator('#select-all').click();
    await expect(page.locator('#selection-count')).toHaveText(`${before.shown.length} selected`);
    await expect(page.locator('#grid .card.selected')).toHaveCount(before.shown.length);
    expect(await page.evaluate(() => [...selected])).toEqual(before.shown);
  });
});
