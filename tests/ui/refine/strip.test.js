// The refine strip as a whole: its place on the page, the Refine button it takes over, the layout's
// Refine panel it keeps hidden, opening and closing, the hidden filter form, and the URL it watches.
'use strict';
const { test, expect, host, facet, chip, openLibrary, openStrip, expectUrl, facetRequests } = require('./helpers');
const { withoutShell } = require('../support/design-page');

test.describe.configure({ timeout: 60000 });
// A small studio: these tests are about the strip's choices, and every choice redraws the page.
test.use({ studio: { assets: 60 } });

const SECTIONS = [
  ['File', ['File type']],
  ['Where it lives', ['Universe', 'Category', 'Product / Project', 'Phase']],
  ['Campaign & program', ['Campaign', 'Program', 'Expansion / Variant', 'Deliverable kind', 'Component', 'Game mode', 'Channel', 'Venue', 'Publication']],
  ['Content', ['Intent', 'Species', 'Named characters', 'Environment', 'Named places', 'Objects', 'Materials', 'Fauna', 'Flora', 'Groups', 'Lore', 'Colors', 'Style', 'Technique', 'Purpose']],
  ['People', ['Artists', 'Studios', 'Interviewee', 'Guest']],
];

// The layout's Refine panel (a stand-in while the layout is not on the page), with an opener of its
// own on the Refine button.
async function layoutPanel(page) {
  await page.evaluate(() => {
    let panel = document.getElementById('refine-panel');
    if (!panel) {
      panel = document.createElement('div');
      panel.id = 'refine-panel';
      document.getElementById('library-main').append(panel);
    }
    window.__panelOpened = 0;
    document.getElementById('toggle-refine').addEventListener('click', () => {
      window.__panelOpened += 1;
      panel.classList.remove('nv-hidden-refine');
    });
  });
}

test.describe('the strip', () => {
  test('shows five sections of facets under its header, and closes with its ✕', async ({ page }) => {
    await openStrip(page, '/?species=moss-drake');
    await expect(host(page)).toHaveAttribute('aria-label', 'Filter results by tags');
    await expect(host(page)).toHaveClass(/\bopen\b/);
    await expect(page.locator('.refine-header-title')).toHaveText('Filter by tags1 active');
    await expect(page.locator('.refine-global-filter')).toHaveAttribute('placeholder', 'Find a tag across every section…');
    await expect(page.locator('.refine-clear-all')).toHaveText('Clear all');
    await expect(page.locator('.refine-close')).toHaveAccessibleName('Close filter panel');
    const sections = await page.locator('#refine-host .refine-section').evaluateAll((all) => all.map((s) => [
      s.querySelector('.refine-section-title').textContent,
      [...s.querySelectorAll('.refine-facet-name')].map((n) => n.textContent),
    ]));
    expect(sections).toEqual(SECTIONS);
    await expect(facet(page, 'species').locator('.refine-clear')).toHaveText('Clear');
    await expect(facet(page, 'colors').locator('.refine-clear')).toHaveCount(0);

    await page.locator('.refine-close').click();
    await expect(host(page)).toBeHidden();
    await expect(host(page)).not.toHaveClass(/\bopen\b/);
    await expect(page.locator('#toggle-refine')).toHaveAttribute('aria-expanded', 'false');
    await expect(page.locator('#toggle-refine')).toBeFocused();
    await page.locator('#toggle-refine').click();
    await expect(host(page)).toBeVisible();
  });

  test('stands after the search bar, and before the gallery once the layout builds its columns', async ({ page }) => {
    // The page without the layout shell, which then builds columns of its own.
    const restore = await withoutShell(page);
    await openLibrary(page);
    await restore();
    expect(await host(page).evaluate((el) => el.previousElementSibling.classList.contains('searchbar'))).toBe(true);
    await page.evaluate(() => {
      const columns = document.createElement('div');
      columns.className = 'library-columns';
      const gallery = document.createElement('section');
      gallery.id = 'gallery-panel';
      columns.append(gallery);
      document.getElementById('library-main').append(columns);
    });
    await expect.poll(() => host(page).evaluate((el) => [el.parentElement.className, el.nextElementSibling && el.nextElementSibling.id]))
      .toEqual(['library-columns', 'gallery-panel']);
  });
});

test.describe('the Refine button', () => {
  test('opens and closes the strip and never the layout’s panel, which stays hidden', async ({ page }) => {
    await openLibrary(page);
    await layoutPanel(page);
    await expect(page.locator('#refine-panel')).toHaveClass(/\bnv-hidden-refine\b/);
    await page.locator('#toggle-refine').click();
    await expect(host(page)).toBeVisible();
    await expect(page.locator('#toggle-refine')).toHaveAttribute('aria-expanded', 'true');
    await expect(page.locator('#toggle-refine')).toHaveAttribute('aria-controls', 'refine-host');
    await page.locator('#toggle-refine span').click();
    await expect(host(page)).toBeHidden();
    await expect(page.locator('#toggle-refine')).toHaveAttribute('aria-expanded', 'false');
    expect(await page.evaluate(() => window.__panelOpened)).toBe(0);
    await expect(page.locator('#refine-panel')).toHaveClass(/\bnv-hidden-refine\b/);

    // Whatever takes the class away, the next change of the page puts it back.
    await page.evaluate(() => {
      document.getElementById('refine-panel').classList.remove('nv-hidden-refine');
      document.body.append(document.createElement('span'));
    });
    await expect(page.locator('#refine-panel')).toHaveClass(/\bnv-hidden-refine\b/);
  });

  test('opens at once, says its tags are loading until the vocabulary and first facets arrive, and takes a choice made meanwhile', async ({ page, fake }) => {
    const vocabulary = fake.on('GET /api/taxonomy').hold();
    await page.goto('/', { waitUntil: 'domcontentloaded' });
    await vocabulary.waitForHeld();
    await expect(page.locator('#grid')).toHaveAttribute('aria-busy', 'false');
    await page.locator('#toggle-refine').click();
    await expect(host(page)).toBeVisible();
    await expect(page.locator('#toggle-refine')).toHaveAttribute('aria-expanded', 'true');
    await expect(host(page).locator('.refine-loading')).toHaveText('Loading tags…');
    await expect(host(page).locator('.refine-loading')).toHaveAttribute('role', 'status');
    // The file types are there from the start, and a choice among them is taken.
    await chip(page, 'format', 'PSD').click();
    await expectUrl(page, 'format', ['PSD']);
    await expect(chip(page, 'format', 'PSD')).toHaveClass(/\bchosen\b/);
    vocabulary.open();
    await expect(host(page).locator('.refine-loading')).toHaveCount(0);
    await expect(facet(page, 'species').locator('.refine-chip').first()).toBeVisible();
    await expect(chip(page, 'format', 'PSD')).toHaveClass(/\bchosen\b/);
    await expect(page.locator('.refine-total')).toHaveText('1 active');
  });

  test('finds the strip closed after a reload', async ({ page }) => {
    await openStrip(page);
    await page.reload({ waitUntil: 'domcontentloaded' });
    await expect(host(page)).toBeAttached();
    await expect(host(page)).toBeHidden();
    await expect(page.locator('#toggle-refine')).toHaveAttribute('aria-expanded', 'false');
  });
});

test.describe('the filter form behind the strip', () => {
  test('is out of sight, out of the Tab order and hidden from assistive technology', async ({ page }) => {
    await openStrip(page);
    const form = page.locator('#filters');
    await expect(form).toHaveAttribute('aria-hidden', 'true');
    // Wherever the layout puts it, the form itself is a 1 by 1 pixel box far off the left edge.
    const box = await form.evaluate((el) => {
      const style = getComputedStyle(el);
      return { position: style.position, left: parseFloat(style.left), width: style.width, height: style.height, overflow: style.overflow };
    });
    expect(box).toEqual({ position: 'absolute', left: expect.any(Number), width: '1px', height: '1px', overflow: 'hidden' });
    expect(box.left).toBeLessThan(-1000);
    const focusable = await form.evaluate((el) => [...el.querySelectorAll('input, select, summary')].filter((control) => {
      control.focus();
      return document.activeElement === control;
    }).length);
    expect(focusable).toBe(0);
    // The strip's own checkboxes, added for fields the form lacks, are as unreachable.
    await chip(page, 'universes', 'hollowfen').click();
    await page.locator('#search').focus();
    for (let i = 0; i < 6; i += 1) {
      await page.keyboard.press('Shift+Tab');
      expect(await page.evaluate(() => Boolean(document.activeElement.closest('#filters')))).toBe(false);
    }
  });
});

test.describe('watching the search', () => {
  test('a change of the page URL, Back included, refreshes the facets', async ({ page, fake }) => {
    await openStrip(page);
    await chip(page, 'species', 'moss-drake').click();
    await expectUrl(page, 'species', ['moss-drake']);
    await expect.poll(() => facetRequests(fake, { species: 'moss-drake' }).length).toBeGreaterThan(0);
    const before = facetRequests(fake, { species: null }).length;
    await page.goBack();
    await expectUrl(page, 'species', []);
    await expect.poll(() => facetRequests(fake, { species: null }).length).toBeGreaterThan(before);
    await expect(chip(page, 'species', 'moss-drake')).not.toHaveClass(/\bchosen\b/);
  });
});
