// The folder browser inside the workspaces: entered by any switch to Folders, hidden by any switch
// away, and back on the same folder without asking the server again.
'use strict';
const { test } = require('../harness/fixtures');
const { expect, FOLDERS_STUDIO, rowByName, openFolders, shown, enter } = require('./helpers');

test.use({ studio: FOLDERS_STUDIO });

const panel = (page) => page.locator('#folders-workspace');

test('a switch to Folders from a script shows the browser; the others hide it and keep its place', async ({ page, fake }) => {
  await openFolders(page);
  await enter(page, 'Incoming', '/share/Incoming');
  await rowByName(page, 'drop-01.png').locator('input[data-select]').check();
  await expect(page.locator('#folders-selection-bar')).toBeVisible();

  const leaves = {
    'the Find button': () => page.locator('button[data-workspace="find"]').first().dispatchEvent('click'),
    'the Jobs indicator': () => page.locator('#rovov-jobs').dispatchEvent('click'),
    'a script': () => page.evaluate(() => setWorkspace('collections')),
  };
  for (const [way, leave] of Object.entries(leaves)) {
    await leave();
    await expect(panel(page), way).toBeHidden();
    await expect(page.locator('body')).not.toHaveAttribute('data-workspace', 'folders');
    await page.evaluate(() => setWorkspace('folders'));
    await expect(panel(page), way).toBeVisible();
    await shown(page, '/share/Incoming');
    await expect(page.locator('#open-folders')).toHaveAttribute('aria-pressed', 'true');
    // Opening the folder again clears the selection.
    await expect(page.locator('#folders-selection-bar')).toBeHidden();
  }
  expect(fake.requests('GET /api/fs/roots')).toHaveLength(1);
  expect(fake.requests({ method: 'GET', path: '/api/fs/list', query: { path: '/share/Incoming' } })).toHaveLength(1);
});
