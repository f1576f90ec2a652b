// Choosing and clearing values from the refine strip, for every kind of field: list fields the
// core's filter form has checkboxes for, list fields it has none for, and the file type, which is
// one choice. The page URL is the record of what is chosen.
'use strict';
const {
  test, expect, facet, chip, chipValues, chosenValues, openStrip, expectUrl, liveValues, pauseClock, host,
} = require('./helpers');

test.describe.configure({ timeout: 60000 });
// A small studio: these tests are about the strip's choices, and every choice redraws the page.
test.use({ studio: { assets: 60 } });

// field, two values of the sample studio, and whether the core form offers the field a checkbox.
const FIELDS = [
  { field: 'species', values: ['moss-drake', 'sea-serpent'], kind: 'list with a core checkbox' },
  { field: 'universes', values: ['hollowfen', 'saltmere'], kind: 'list without a core checkbox' },
  { field: 'interviewees', values: ['Ilse Marrow', 'Dov Kettering'], kind: 'list without a core checkbox, people' },
];

test.describe('choosing and un-choosing', () => {
  for (const { field, values: [first, second], kind } of FIELDS) {
    test(`a ${kind} (${field}) is chosen and un-chosen from its chips`, async ({ page }) => {
      await openStrip(page);
      await chip(page, field, first).click();
      await expectUrl(page, field, [first]);
      await expect(chip(page, field, first)).toHaveClass(/\bchosen\b/);
      await expect(chip(page, field, first)).toHaveAttribute('aria-pressed', 'true');
      await expect(facet(page, field).locator('.refine-chip').first()).toHaveAttribute('data-value', first);
      await expect(page.locator('.refine-total')).toHaveText('1 active');
      await expect(facet(page, field).locator('.refine-count')).toHaveText('1');

      await chip(page, field, second).click();
      await expectUrl(page, field, [first, second]);
      await expect.poll(() => chosenValues(page, field)).toEqual([first, second]);
      expect((await chipValues(page, field)).slice(0, 2)).toEqual([first, second]);
      await expect(page.locator('.refine-total')).toHaveText('2 active');

      // The render after each answer rebuilds the form without the strip's own checkboxes.
      await chip(page, field, first).click();
      await expectUrl(page, field, [second]);
      await chip(page, field, second).click();
      await expectUrl(page, field, []);
      await expect(facet(page, field).locator('.refine-chip.chosen')).toHaveCount(0);
      await expect(page.locator('.refine-total')).toHaveCount(0);
      await expect(page.locator('.refine-clear-all')).toHaveCount(0);
    });

    test(`a ${kind} (${field}) chosen in the page URL is un-chosen from its chip`, async ({ page }) => {
      await openStrip(page, `/?${field}=${encodeURIComponent(first)}`);
      await expect(chip(page, field, first)).toHaveClass(/\bchosen\b/);
      await chip(page, field, first).click();
      await expectUrl(page, field, []);
      expect(await liveValues(page, field)).toEqual([]);
      await expect(chip(page, field, first)).not.toHaveClass(/\bchosen\b/);
    });

    test(`Clear and Clear all remove every value of a ${kind} (${field})`, async ({ page }) => {
      const both = `${field}=${encodeURIComponent(first)}&${field}=${encodeURIComponent(second)}`;
      await openStrip(page, `/?${both}&format=PSD`);
      await expect(page.locator('.refine-total')).toHaveText('3 active');
      await facet(page, field).locator('.refine-clear').click();
      await expectUrl(page, field, []);
      expect(await liveValues(page, 'format')).toEqual(['PSD']);
      await expect(page.locator('.refine-total')).toHaveText('1 active');

      await page.goto(`/?${both}&format=PSD`);
      await expect(host(page)).toBeAttached();
      await page.locator('#toggle-refine').click();
      await page.locator('.refine-clear-all').click();
      await expectUrl(page, field, []);
      await expectUrl(page, 'format', []);
      await expect(page.locator('.refine-clear-all')).toHaveCount(0);
      await expect(page.locator('#refine-host .refine-chip.chosen')).toHaveCount(0);
    });
  }
});

test.describe('the file type is one choice', () => {
  test('choosing a second format replaces the first, and a chosen format is un-chosen', async ({ page }) => {
    await openStrip(page);
    await chip(page, 'format', 'PSD').click();
    await expectUrl(page, 'format', ['PSD']);
    await chip(page, 'format', 'PNG').click();
    await expectUrl(page, 'format', ['PNG']);
    expect(await liveValues(page, 'format')).toEqual(['PNG']);
    await expect.poll(() => chosenValues(page, 'format')).toEqual(['PNG']);
    await expect(page.locator('.refine-total')).toHaveText('1 active');
    await chip(page, 'format', 'PNG').click();
    await expectUrl(page, 'format', []);
    expect(await liveValues(page, 'format')).toEqual([]);
  });

  test('a format written in lower case in the page URL is one chosen chip and is un-chosen', async ({ page }) => {
    await openStrip(page, '/?format=psd');
    await expect.poll(() => chosenValues(page, 'format')).toEqual(['PSD']);
    await expect(facet(page, 'format').locator('.refine-chip')).toHaveCount(24);
    await expect(chip(page, 'format', 'PSD')).toHaveText('PSD');
    await chip(page, 'format', 'PSD').click();
    await expectUrl(page, 'format', []);
  });
});

test.describe('Clear, step by step', () => {
  test('Clear removes three values at 0, 80 and 160 ms', async ({ page }) => {
    await page.clock.install();
    await openStrip(page, '/?species=moss-drake&species=sea-serpent&species=lantern-moth');
    await expect(facet(page, 'species').locator('.refine-count')).toHaveText('3');
    // The clock stands still from here: only the test moves it, so the URL watch cannot fire
    // inside the steps unless the test lets it.
    await pauseClock(page);
    await facet(page, 'species').locator('.refine-clear').click();
    expect(await liveValues(page, 'species')).toEqual(['sea-serpent', 'lantern-moth']);
    await page.clock.runFor(79);
    expect(await liveValues(page, 'species')).toEqual(['sea-serpent', 'lantern-moth']);
    await page.clock.runFor(1);
    expect(await liveValues(page, 'species')).toEqual(['lantern-moth']);
    await page.clock.runFor(79);
    expect(await liveValues(page, 'species')).toEqual(['lantern-moth']);
    await page.clock.runFor(1);
    expect(await liveValues(page, 'species')).toEqual([]);
    await page.clock.runFor(700);
    await expectUrl(page, 'species', []);
  });

  test('a pending step does not undo a value the user chose again meanwhile', async ({ page }) => {
    await page.clock.install();
    await openStrip(page, '/?universes=hollowfen&universes=saltmere');
    await pauseClock(page);
    await facet(page, 'universes').locator('.refine-clear').click();
    expect(await liveValues(page, 'universes')).toEqual(['saltmere']);
    // Before the second step the user un-chooses saltmere and, once the URL shows it, chooses it again.
    await chip(page, 'universes', 'saltmere').click();
    expect(await liveValues(page, 'universes')).toEqual([]);
    await expectUrl(page, 'universes', []);
    await page.clock.runFor(0);
    await expect(chip(page, 'universes', 'saltmere')).not.toHaveClass(/\bchosen\b/);
    await chip(page, 'universes', 'saltmere').click();
    expect(await liveValues(page, 'universes')).toEqual(['saltmere']);
    await page.clock.runFor(500);
    expect(await liveValues(page, 'universes')).toEqual(['saltmere']);
    await expectUrl(page, 'universes', ['saltmere']);
  });
});
