// Names and texts from a hostile server stay text in the viewer, the comparison, the collections
// panel, the recent searches and the search assist.
'use strict';
const { test, expect, expectNoHostileScript, press, openLibrary, catalogueQueries, catalogueDrawn } = require('./helpers');
const { PAYLOADS } = require('../../fake-upstream/state/hostile');

test.describe.configure({ timeout: 60000 });
test.use({ studio: { assets: 30, pageSize: 12, hostile: true } });

test('hostile recent searches, assist terms and selection names stay text', async ({ page, fake }) => {
  fake.state.writePersonal('recents', PAYLOADS);
  fake.state.saveSelection(PAYLOADS[1], fake.state.list().slice(0, 2).map((e) => e.record.id));
  await openLibrary(page);

  await page.locator('#search').focus();
  await expect(page.locator('#search-assist')).toContainText('Your recent searches:');
  expect(await page.locator('#search-assist button').allTextContents()).toEqual(PAYLOADS);

  const before = catalogueQueries(fake).length;
  await page.locator('#search').fill('mos');
  await catalogueDrawn(page, fake, before + 1);
  await expect(page.locator('#search-assist')).toContainText('Use a matching term:');
  await expect(page.locator('#search-assist button').first()).toContainText('Species: moss-drake');

  await press(page.locator('button[data-workspace="collections"]'));
  await expect(page.locator('#collections-workspace .collection-card h3').last()).toHaveText(PAYLOADS[1]);
  await press(page.locator('#collections-workspace .collection-card').last().getByRole('button', { name: 'Rename' }));
  await expect(page.locator('#collections-workspace [data-rename-field]')).toHaveValue(PAYLOADS[1]);

  await expectNoHostileScript(page);
});

test('hostile titles stay text in the comparison and the viewer’s filmstrip', async ({ page }) => {
  await openLibrary(page);
  await page.locator('#grid .card .card-select').nth(0).check();
  await page.locator('#grid .card .card-select').nth(1).check();
  await press(page.locator('#compare-selected'));
  await expect(page.locator('#compare-dialog')).toHaveAttribute('open', '');
  await expect(page.locator('#compare-content .compare-item')).toHaveCount(2);
  await press(page.locator('#close-compare'));

  await press(page.locator('#grid .card .art').nth(7));
  await expect.poll(() => page.evaluate(() => Boolean(window.inspectedAsset))).toBe(true);
  await press(page.locator('#inspector #expand-preview'));
  await expect(page.locator('#viewer-filmstrip button')).toHaveCount(10);
  await press(page.locator('#viewer-next'));
  await expect(page.locator('#viewer-filmstrip button[aria-current="true"]')).toHaveCount(1);

  await expectNoHostileScript(page);
});
