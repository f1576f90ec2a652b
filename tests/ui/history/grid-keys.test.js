// Keys in the card grid: arrows move the focus by the column count of the grid as drawn, Space
// opens the asset in the inspector and then the large viewer.
'use strict';
const { test, expect, openLibrary, cardIds } = require('./helpers');
const { inspectedId } = require('../support/library');

test.describe.configure({ timeout: 60000 });
test.use({ studio: { assets: 30, pageSize: 12 } });

// A grid of a fixed inner width with cards 240 px wide, whatever the gallery view draws.
async function fixGrid(page, width) {
  await page.evaluate((w) => {
    let style = document.getElementById('fixed-grid');
    if (!style) {
      style = document.createElement('style');
      style.id = 'fixed-grid';
      document.head.append(style);
    }
    style.textContent = `#grid { display: grid !important; grid-template-columns: repeat(auto-fill, 240px) !important; width: ${w}px !important;`
      + ' padding: 0 !important; gap: 0 !important; } #grid .card { width: 240px !important; min-width: 0 !important; max-width: none !important; }';
  }, width);
}

const focusedCard = (page) => page.evaluate(() => {
  const card = document.activeElement && document.activeElement.closest('.card');
  return card ? card.getAttribute('data-id') : null;
});

// [grid width, from card, key, to card or null when nothing happens]
const moves = [
  [1000, 0, 'ArrowDown', 4], // 1000 / 240 = 4.17 columns, rounded to 4
  [1000, 5, 'ArrowUp', 1],
  [1000, 3, 'ArrowRight', 4],
  [1000, 4, 'ArrowLeft', 3],
  [1000, 0, 'ArrowLeft', null],
  [1000, 8, 'ArrowDown', null], // the last row: no card four places on
  [1000, 11, 'ArrowRight', null],
  [800, 0, 'ArrowDown', 3], // 800 / 240 = 3.33 columns, rounded to 3
  [800, 10, 'ArrowUp', 7],
];

test('arrow keys move the focus by the grid’s column count, and do nothing past its edges', async ({ page }) => {
  await openLibrary(page);
  const ids = await cardIds(page);
  expect(ids).toHaveLength(12);
  for (const [width, from, key, to] of moves) {
    await fixGrid(page, width);
    await page.locator(`#grid .card[data-id="${ids[from]}"] .art`).focus();
    await page.keyboard.press(key);
    const expected = to === null ? ids[from] : ids[to];
    expect(await focusedCard(page), `${key} from card ${from} in a grid ${width} px wide`).toBe(expected);
    if (to !== null) {
      expect(await page.evaluate(() => document.activeElement.classList.contains('art'))).toBe(true);
    }
  }
});

test('arrow keys on a card’s selection box keep their own meaning', async ({ page }) => {
  await openLibrary(page);
  await fixGrid(page, 1000);
  const [first] = await cardIds(page);
  const box = page.locator(`#grid .card[data-id="${first}"] .card-select`);
  await box.focus();
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowRight');
  expect(await page.evaluate(() => document.activeElement.classList.contains('card-select'))).toBe(true);
  expect(await focusedCard(page)).toBe(first);
});

test('Space on a card opens its asset in the inspector and then the large viewer', async ({ page, fake }) => {
  await openLibrary(page);
  const ids = await cardIds(page);
  await page.locator(`#grid .card[data-id="${ids[2]}"] .art`).focus();
  await page.keyboard.press(' ');
  await expect(page.locator('#preview-dialog')).toHaveAttribute('open', '');
  expect(await page.evaluate(() => [active, window.inspectedAsset.id])).toEqual([ids[2], ids[2]]);
  await expect(page.locator('#preview-caption')).toContainText(fake.state.entry(ids[2]).record.metadata.title);
});

test('Space on a card whose asset arrives after the user opened another one does not open the viewer', async ({ page, fake }) => {
  await openLibrary(page);
  const ids = await cardIds(page);
  const held = fake.on(`GET /api/assets/${ids[1]}`).hold().once();
  await page.locator(`#grid .card[data-id="${ids[1]}"] .art`).focus();
  await page.keyboard.press(' ');
  await held.waitForHeld();
  await page.locator(`#grid .card[data-id="${ids[4]}"] .art`).dispatchEvent('click');
  await expect.poll(() => inspectedId(page)).toBe(ids[4]);
  held.release();
  await expect.poll(() => fake.requests(`GET /api/assets/${ids[1]}`).every((r) => r.finishedAt !== null)).toBe(true);
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
  await expect(page.locator('#preview-dialog')).not.toHaveAttribute('open', '');
  expect(await page.evaluate(() => active)).toBe(ids[4]);
});

test('with an asset open, an arrow in the grid moves the focus and leaves the inspector on its asset', async ({ page }) => {
  await openLibrary(page);
  const ids = await cardIds(page);
  await page.locator(`#grid .card[data-id="${ids[0]}"] .art`).dispatchEvent('click');
  await expect.poll(() => inspectedId(page)).toBe(ids[0]);
  await page.locator(`#grid .card[data-id="${ids[3]}"] .art`).focus();
  await page.keyboard.press('ArrowRight');
  expect(await focusedCard(page)).toBe(ids[4]);
  // Inspecting an asset makes it the open one at once, before its record is read.
  expect(await page.evaluate(() => active)).toBe(ids[0]);
});
