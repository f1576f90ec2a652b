// What the refine strip offers: values from the vocabulary and from the catalogue's facet answers
// (in every answer form), their counts, their order, the searches, and what failures and late
// answers leave on screen.
'use strict';
const {
  test, expect, facet, chip, chipValues, chosenValues, chipCounts, openStrip, expectUrl, catalogueCounts, traceFacets,
  facetsSettled, facetRequests, pauseClock,
} = require('./helpers');

test.describe.configure({ timeout: 60000 });

const collator = new Intl.Collator('en-US', { sensitivity: 'base' });
const byName = (a, b) => collator.compare(a, b);

test.describe('counts follow the catalogue', () => {
  for (const facetForm of ['strings', 'objects', 'mixed']) {
    test.describe(`with facet entries as ${facetForm}`, () => {
      test.use({ studio: { facetForm } });

      test('a chosen value narrows every facet to the counts of the new result set', async ({ page, fake }) => {
        await openStrip(page);
        await chip(page, 'species', 'moss-drake').click();
        await expectUrl(page, 'species', ['moss-drake']);
        const search = new URL(page.url()).search;
        await expect.poll(() => facetRequests(fake, { species: 'moss-drake' }).length).toBeGreaterThan(0);
        const sent = facetRequests(fake, { species: 'moss-drake' }).at(-1);
        await sent.finished;
        for (const field of ['colors', 'universes', 'artists']) {
          const counts = catalogueCounts(fake, search, field);
          // Plain strings carry no count; the mixed form sends a string, {value, count}, {name, count}
          // and {key} in turn, in the server's order (most frequent first).
          const ordered = [...counts].sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1));
          const shown = facetForm === 'strings' ? [] : ordered.filter((_, i) => facetForm === 'objects' || i % 4 === 1 || i % 4 === 2);
          const expected = shown.map(([value, count]) => [value, String(count)]).sort((a, b) => byName(a[0], b[0]));
          await expect.poll(async () => (await chipCounts(page, field)).filter(([, count]) => count !== null), { message: field }).toEqual(expected);
          // Every value the catalogue reported is offered, counted or not.
          const values = await chipValues(page, field);
          for (const [value] of counts) expect(values, `${field} ${value}`).toContain(value);
        }
        // The species facet: the chosen value first, then counted values, then the rest, by name.
        const species = await chipCounts(page, 'species');
        expect(species[0][0]).toBe('moss-drake');
        const rest = species.slice(1);
        const counted = rest.filter(([, count]) => count !== null).map(([v]) => v);
        const uncounted = rest.filter(([, count]) => count === null).map(([v]) => v);
        expect(rest.map(([v]) => v)).toEqual([...counted.sort(byName), ...uncounted.sort(byName)]);
      });
    });
  }
});

test.describe('facet answers', () => {
  test.use({ studio: { facetForm: 'objects' } });

  test('after a choice the facets are read once, for the search that was drawn, as soon as it is drawn', async ({ page, fake }) => {
    await traceFacets(page);
    await page.clock.install();
    await openStrip(page);
    await pauseClock(page);
    const sent = () => page.evaluate(() => window.__facets.sent);
    const before = await sent();
    const drawn = fake.on({ method: 'GET', path: '/api/catalog', query: { limit: null, offset: null, species: ['moss-drake'] } }).hold().once();
    await chip(page, 'species', 'moss-drake').click();
    await drawn.waitForHeld();
    // While the new search is on its way the strip asks for nothing: the old search's facets are known.
    await page.clock.runFor(1000);
    expect(await sent()).toBe(before);
    drawn.release();
    await expectUrl(page, 'species', ['moss-drake']);
    // Drawn: its facets are asked for at once, without waiting for the URL watch.
    await expect.poll(() => facetRequests(fake, { species: 'moss-drake' }).length).toBe(1);
    await facetRequests(fake, { species: 'moss-drake' })[0].finished;
    const counts = catalogueCounts(fake, new URL(page.url()).search, 'colors');
    await expect.poll(async () => (await chipCounts(page, 'colors')).filter(([, count]) => count !== null))
      .toEqual([...counts].map(([v, c]) => [v, String(c)]).sort((a, b) => byName(a[0], b[0])));
    // And only once: neither the URL watch nor anything else asks again for the same search.
    await page.clock.runFor(2000);
    expect(await sent()).toBe(before + 1);
  });

  test('only the answer to the latest facet request counts, whatever arrives last', async ({ page, fake }) => {
    await traceFacets(page);
    await openStrip(page);
    const first = fake.on({ method: 'GET', path: '/api/catalog', query: { limit: '0', species: ['moss-drake'] } }).hold();
    const second = fake.on({ method: 'GET', path: '/api/catalog', query: { limit: '0', species: ['moss-drake', 'sea-serpent'] } }).hold();
    await chip(page, 'species', 'moss-drake').click();
    await expectUrl(page, 'species', ['moss-drake']);
    await first.waitForHeld();
    await chip(page, 'species', 'sea-serpent').click();
    await expectUrl(page, 'species', ['moss-drake', 'sea-serpent']);
    await second.waitForHeld();
    second.open();
    await fake.requests({ method: 'GET', path: '/api/catalog', query: { limit: '0', species: ['moss-drake', 'sea-serpent'] } }).at(-1).finished;
    first.open();
    await fake.requests({ method: 'GET', path: '/api/catalog', query: { limit: '0', species: ['moss-drake'] } }).at(-1).finished;
    await facetsSettled(page);
    const counts = catalogueCounts(fake, '?species=moss-drake&species=sea-serpent&visual=true&preview=all', 'colors');
    const shown = (await chipCounts(page, 'colors')).filter(([, count]) => count !== null);
    expect(shown).toEqual([...counts].map(([v, c]) => [v, String(c)]).sort((a, b) => byName(a[0], b[0])));
  });

  test('a failed facet request keeps the counts the strip has', async ({ page, fake, pageGuard }) => {
    pageGuard.allow(/status of 500/);
    await traceFacets(page);
    await openStrip(page);
    const before = await chipCounts(page, 'colors');
    expect(before.some(([, count]) => count !== null)).toBe(true);
    fake.on({ method: 'GET', path: '/api/catalog', query: { limit: '0' } }).fail(500, 'Facets are resting');
    await chip(page, 'species', 'moss-drake').click();
    await expectUrl(page, 'species', ['moss-drake']);
    await expect.poll(() => facetRequests(fake, { species: 'moss-drake' }).length).toBeGreaterThan(0);
    await facetsSettled(page);
    await expect.poll(() => chosenValues(page, 'species')).toEqual(['moss-drake']);
    expect(await chipCounts(page, 'colors')).toEqual(before);
    await expect(page.locator('#toast')).toBeHidden();
  });

  test('without the vocabulary the strip offers the catalogue’s values only, and says nothing', async ({ page, fake, pageGuard }) => {
    pageGuard.allow(/status of 500/);
    fake.on('GET /api/taxonomy').fail(500, 'Vocabulary offline');
    await openStrip(page);
    const values = await chipValues(page, 'species');
    const counts = catalogueCounts(fake, '?visual=true&preview=all', 'species');
    expect(values.slice().sort()).toEqual([...counts.keys()].sort());
    await expect(page.locator('#toast')).toBeHidden();
    expect(fake.requests('GET /api/taxonomy')).toHaveLength(1);
  });

  test('the vocabulary adds values the catalogue does not hold, by name or else by key', async ({ page, fake }) => {
    fake.state.terms.push(
      { id: 'term-x1', field: 'venues', name: 'Quiet Harbour Fair', aliases: [], definition: 'A fair.' },
      { id: 'term-x2', field: 'venues', key: 'venues.night-market', aliases: [], definition: 'A market.' },
      { id: 'term-x3', field: 'notAFacet', name: 'Stray', aliases: [], definition: 'Not offered.' },
    );
    await openStrip(page);
    const values = await chipValues(page, 'venues');
    expect(values).toContain('Quiet Harbour Fair');
    expect(values).toContain('venues.night-market');
    await expect(page.locator('#refine-host .refine-chip[data-value="Stray"]')).toHaveCount(0);
  });

  test('a facet request carries the page URL’s search, the open asset, and limit 0', async ({ page, fake }) => {
    await openStrip(page, '/?species=moss-drake&limit=7');
    const sent = facetRequests(fake).at(0);
    expect(sent.query.getAll('limit')).toEqual(['0']);
    expect(sent.query.getAll('species')).toEqual(['moss-drake']);
    await page.locator('#grid .card').first().click();
    await expect.poll(() => new URL(page.url()).searchParams.get('asset')).not.toBeNull();
    const asset = new URL(page.url()).searchParams.get('asset');
    await expect.poll(() => facetRequests(fake, { asset }).length).toBeGreaterThan(0);
    expect(facetRequests(fake, { asset }).at(0).query.getAll('limit')).toEqual(['0']);
  });
});

test.describe('what the facets show', () => {
  test('a chosen value that later answers leave out stays chosen and first', async ({ page, fake }) => {
    await openStrip(page, '/?characters=Nobody%20Known');
    await expect.poll(() => chipValues(page, 'characters').then((v) => v[0])).toBe('Nobody Known');
    await expect(chip(page, 'characters', 'Nobody Known')).toHaveClass(/\bchosen\b/);
    await expect(chip(page, 'characters', 'Nobody Known')).toHaveText('Nobody Known');
    expect(fake.requests('GET /api/catalog').length).toBeGreaterThan(0);
  });

  test('a facet with six known values has no search box; one with seven has', async ({ page }) => {
    await openStrip(page);
    await expect(facet(page, 'colors').locator('.refine-chip')).toHaveCount(6);
    await expect(facet(page, 'colors').locator('.refine-facet-search')).toHaveCount(0);
    await expect(facet(page, 'species').locator('.refine-chip')).toHaveCount(7);
    await expect(facet(page, 'species').locator('.refine-facet-search input')).toHaveAttribute('placeholder', 'Search species…');
    await expect(facet(page, 'characters').locator('.refine-facet-search')).toHaveCount(0);
  });

  test.describe('with an empty catalogue', () => {
    test.use({ studio: { catalogue: 'empty' } });

    test('the file type offers all 24 formats, with their labels', async ({ page }) => {
      await openStrip(page);
      const labels = await facet(page, 'format').locator('.refine-chip').allTextContents();
      expect(labels).toHaveLength(24);
      expect(labels).toEqual(expect.arrayContaining(['TIFF', 'InDesign', 'WebP', 'WebM', 'PSD']));
      await expect(chip(page, 'format', 'TIF')).toHaveText('TIFF');
      await expect(facet(page, 'format').locator('.refine-chip-count')).toHaveCount(0);
    });
  });

  test('values show in title case and are sent as stored', async ({ page }) => {
    await openStrip(page);
    await expect(chip(page, 'species', 'sea-serpent')).toHaveText('Sea Serpent');
    await expect(chip(page, 'styles', 'ink-and-wash')).toHaveText('Ink And Wash');
    await chip(page, 'styles', 'ink-and-wash').click();
    await expectUrl(page, 'styles', ['ink-and-wash']);
  });

  test('a value with quotes and markup shows as text and is chosen and un-chosen', async ({ page, fake }) => {
    const odd = 'O\'Brien "x" <b>y</b> \\ end';
    fake.on({ method: 'GET', path: '/api/catalog', query: { limit: '0' } }).transform((reply) => {
      const answer = JSON.parse(reply.body.toString('utf8'));
      answer.facets.universes = [...answer.facets.universes, odd];
      return answer;
    });
    await openStrip(page);
    await expect(chip(page, 'universes', odd)).toHaveText('O\'brien "x" <b>y</b> \\ End');
    await expect(page.locator('#refine-host b')).toHaveCount(0);
    await chip(page, 'universes', odd).click();
    await expectUrl(page, 'universes', [odd]);
    await expect(chip(page, 'universes', odd)).toHaveClass(/\bchosen\b/);
    await chip(page, 'universes', odd).click();
    await expectUrl(page, 'universes', []);
  });
});

test.describe('searching the strip', () => {
  // global text typed, facets expected to list every value, facets expected to list only matching ones
  const CASES = [
    { typed: 'NAMED', whole: ['characters', 'locations'], matching: [] },
    { typed: 'Drake', whole: [], matching: [['species', ['moss-drake']]] },
    { typed: 'harbour', whole: [], matching: [['locations', ['Saltmere Harbour']], ['environments', ['harbour']], ['venues', ['harbour-con']]] },
    // A value is found by the text its chip shows as well as by the value itself.
    { typed: 'sea serpent', whole: [], matching: [['species', ['sea-serpent']]] },
  ];
  for (const { typed, whole, matching } of CASES) {
    test(`the global search "${typed}"`, async ({ page }) => {
      await openStrip(page, '/?universes=hollowfen');
      const wholeCounts = {};
      for (const field of whole) wholeCounts[field] = (await chipValues(page, field)).length;
      const box = page.locator('.refine-global-filter');
      await box.click();
      await box.pressSequentially(typed);
      await expect(box).toHaveValue(typed.toLowerCase());
      await expect(box).toBeFocused();
      expect(await box.evaluate((input) => [input.selectionStart, input.selectionEnd])).toEqual([typed.length, typed.length]);
      for (const field of whole) expect(await chipValues(page, field), field).toHaveLength(wholeCounts[field]);
      for (const [field, values] of matching) expect(await chipValues(page, field), field).toEqual(values);
      // A facet with a chosen value stays, with that value, even when nothing in it matches.
      expect(await chosenValues(page, 'universes')).toEqual(['hollowfen']);
      const shown = await page.locator('#refine-host .refine-facet').evaluateAll((all) => all.map((f) => f.dataset.field));
      expect(shown.sort()).toEqual(['universes', ...whole, ...matching.map(([field]) => field)].sort());
    });
  }

  test('nothing matching shows "No matching tags."; a facet search matching nothing shows "No matches"', async ({ page }) => {
    await openStrip(page);
    await page.locator('.refine-global-filter').fill('zzzz');
    await expect(page.locator('.refine-empty')).toHaveText('No matching tags.');
    await page.locator('.refine-global-filter').fill('');
    const search = facet(page, 'species').locator('.refine-facet-search input');
    await search.pressSequentially('Heron');
    await expect(search).toBeFocused();
    await expect(search).toHaveValue('Heron');
    expect(await chipValues(page, 'species')).toEqual(['glass-heron']);
    await search.pressSequentially('zz');
    await expect(facet(page, 'species').locator('.refine-empty-facet')).toHaveText('No matches');
    await expect(search).toBeFocused();
  });

  test('a facet answer arriving while the user types keeps the focus and the caret where they are', async ({ page, fake }) => {
    await traceFacets(page);
    await openStrip(page);
    const held = fake.on({ method: 'GET', path: '/api/catalog', query: { limit: '0', species: 'moss-drake' } }).hold();
    await chip(page, 'species', 'moss-drake').click();
    await expectUrl(page, 'species', ['moss-drake']);
    await held.waitForHeld();
    const search = facet(page, 'species').locator('.refine-facet-search input');
    await search.pressSequentially('dr');
    await search.evaluate((input) => input.setSelectionRange(1, 1));
    held.open();
    await facetsSettled(page);
    await expect(search).toBeFocused();
    await expect(search).toHaveValue('dr');
    expect(await search.evaluate((input) => [input.selectionStart, input.selectionEnd])).toEqual([1, 1]);

    // Focus elsewhere stays elsewhere.
    await page.locator('#search').focus();
    const again = fake.on({ method: 'GET', path: '/api/catalog', query: { limit: '0', species: ['moss-drake', 'sea-serpent'] } }).hold();
    await page.evaluate(() => {
      const box = Object.assign(document.createElement('input'), { type: 'checkbox', value: 'sea-serpent' });
      box.setAttribute('data-filter-multi', 'species');
      document.getElementById('filters').append(box);
      box.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await expectUrl(page, 'species', ['moss-drake', 'sea-serpent']);
    await again.waitForHeld();
    again.open();
    await facetsSettled(page);
    await expect.poll(() => chosenValues(page, 'species')).toEqual(['moss-drake', 'sea-serpent']);
    await expect(page.locator('#search')).toBeFocused();
  });
});
