// The keys of the image record: h, m and i choose the creation origin, 1 to 9 the work type; not in
// entry fields, not with Ctrl, Alt or Meta, and not while another dialog is over the record.
'use strict';
const { test } = require('../harness/fixtures');
const { expect, SMALL_STUDIO, press, settle, openLibrary, choose, shownAs } = require('./helpers');

test.use({ studio: SMALL_STUDIO });

const origin = (page) => page.locator('#annotation-origin [data-origin-value][aria-pressed="true"]').evaluateAll((buttons) =>
  buttons.map((b) => b.getAttribute('data-origin-value')));
const kind = (page) => page.locator('#annotation-kind');

// Opens the first asset's record as the Tag surface, with no origin and the first work type.
async function openTag(page, fake) {
  await openLibrary(page);
  const id = await page.locator('#grid .card').first().getAttribute('data-id');
  for (const entry of fake.state.list()) Object.assign(entry.record.metadata, { creationOrigin: '', kind: 'Unclassified' });
  await choose(page, 'tag');
  await expect.poll(() => shownAs(page, 'annotation-dialog')).toBe('surface');
  await expect(page.locator('#annotation-origin [data-origin-value]').first()).toBeAttached();
  return id;
}

// [where the focus is, key, origin afterwards, work type afterwards]
const KEYS = [
  ['#close-annotation', 'h', ['100% human'], 'Unclassified'],
  ['#close-annotation', 'Shift+M', ['Human + AI'], 'Unclassified'],
  ['#open-term-form', 'i', ['AI'], 'Unclassified'],
  ['#close-annotation', '1', [], 'Species art'],
  ['#close-annotation', '9', [], 'Map'],
  ['#close-annotation', '0', [], 'Unclassified'],
  ['#close-annotation', 'Shift+1', [], 'Unclassified'],
  ['#close-annotation', 'Control+h', [], 'Unclassified'],
  ['#close-annotation', 'Alt+1', [], 'Unclassified'],
  ['#scene-summary', 'h', [], 'Unclassified'],
  ['#annotation-kind', '2', [], 'Unclassified'],
  ['button[data-workspace="find"]', 'm', ['Human + AI'], 'Unclassified'],
];

test('each key acts only where it should', async ({ page, fake }) => {
  await openTag(page, fake);
  for (const [focus, key, origins, work] of KEYS) {
    await page.evaluate(() => {
      const picker = document.querySelector('#annotation-origin .origin-clear');
      if (picker) picker.click();
      const select = document.getElementById('annotation-kind');
      select.selectedIndex = 0;
      document.getElementById('scene-summary').value = '';
    });
    await page.locator(focus).focus();
    await page.keyboard.press(key);
    await settle(page);
    const row = `${key} on ${focus}`;
    expect(await origin(page), row).toEqual(origins);
    await expect(kind(page), row).toHaveValue(work);
    if (focus === '#scene-summary') await expect(page.locator('#scene-summary')).toHaveValue('h');
  }
});

test('a work-type key fires the list’s change, so the choice is kept as a draft', async ({ page, fake }) => {
  const id = await openTag(page, fake);
  await page.locator('#close-annotation').focus();
  await page.keyboard.press('3');
  await expect(kind(page)).toHaveValue('Environment design');
  await choose(page, 'find');
  await expect.poll(() => page.evaluate((assetId) => Object.keys(localStorage).some((key) => key.startsWith('nesk-draft:') && key.endsWith(':' + assetId)), id))
    .toBe(true);
});

test('with the term dialog over the record, or the record closed, the keys change nothing', async ({ page, fake }) => {
  await openTag(page, fake);
  await press(page.locator('#open-term-form'));
  await expect(page.locator('#term-dialog')).toHaveAttribute('open', '');
  await page.locator('#cancel-term').focus();
  for (const key of ['h', '1']) await page.keyboard.press(key);
  await settle(page);
  expect(await origin(page)).toEqual([]);
  await expect(kind(page)).toHaveValue('Unclassified');
  await press(page.locator('#cancel-term'));
  await expect(page.locator('#term-dialog')).not.toHaveAttribute('open', '');

  await press(page.locator('#close-annotation'));
  await expect.poll(() => shownAs(page, 'annotation-dialog')).toBe('closed');
  await page.locator('body').focus();
  await page.keyboard.press('i');
  await page.keyboard.press('4');
  await settle(page);
  expect(await origin(page)).toEqual([]);
  await expect(kind(page)).toHaveValue('Unclassified');
});
