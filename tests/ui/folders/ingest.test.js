// Ingesting files from the folder browser: one file straight into its image record, several into a
// batch, failures told truthfully, and answers that come after the user moved on.
'use strict';
const { test } = require('../harness/fixtures');
const { expect, FOLDERS_STUDIO, row, rowByName, errorLine, openFolders, shown, enter } = require('./helpers');

test.use({ studio: FOLDERS_STUDIO });

const ingests = (fake) => fake.requests('POST /api/fs/ingest');
const recordDialog = (page) => page.locator('#annotation-dialog');
const toast = (page) => page.locator('#toast');
const tick = (page, name) => rowByName(page, name).locator('input[data-select]').check();

async function openIncoming(page) {
  await openFolders(page);
  await enter(page, 'Incoming', '/share/Incoming');
}

test('a click on a file ingests it and opens its image record', async ({ page, fake }) => {
  await openFolders(page);
  await enter(page, 'Art', '/share/Art');
  await row(page, 'cover.JPG').click();
  await expect(recordDialog(page)).toBeVisible();
  const [post] = ingests(fake);
  expect(post.json).toEqual({ paths: ['/share/Art/cover.JPG'] });
  const id = fake.state.folders.ingested.get('/share/Art/cover.JPG');
  await expect.poll(() => fake.requests(`GET /api/assets/${id}`).length).toBe(1);
  expect(fake.state.entry(id).record.files[0].path).toBe('/share/Art/cover.JPG');
  await expect(recordDialog(page)).toContainText('cover.JPG');
  await expect(errorLine(page)).toBeHidden();
});

test.describe('a single ingest that fails says why', () => {
  const cases = [
    { name: 'the entry error', answer: (rule) => rule.reply(200, { assets: [{ error: 'unsupported' }] }), text: 'Tag failed: unsupported' },
    { name: 'no entry at all', answer: (rule) => rule.reply(200, { assets: [] }), text: 'Tag failed: nothing ingested' },
    { name: 'the server refuses a viewer', viewer: true, text: 'Tag failed: Viewers cannot add files to the catalogue.', status: 403 },
    { name: 'the asset cannot be read', asset: true, text: 'Tag failed: {"error":"Asset not found"}', status: 404 },
  ];
  for (const { name, answer, viewer, asset, text, status } of cases) {
    test(name, async ({ page, fake, pageGuard }) => {
      if (status) pageGuard.allow(new RegExp(`status of ${status}`));
      if (viewer) fake.state.signInAs('viewer');
      if (answer) answer(fake.on('POST /api/fs/ingest'));
      if (asset) fake.on('GET /api/assets/*').fail(404, 'Asset not found');
      await openIncoming(page);
      await rowByName(page, 'drop-01.png').dispatchEvent('click');
      await expect(errorLine(page)).toHaveText(text);
      await expect(recordDialog(page)).toBeHidden();
    });
  }
});

test('several files: the batch is kept and a partial failure is told', async ({ page, fake }) => {
  await openIncoming(page);
  for (const name of ['drop-03.png', 'drop-01.png', 'drop-02.png']) await tick(page, name);
  await expect(page.locator('#folders-selection-bar')).toHaveClass(/visible/);
  await expect(page.locator('#folders-selection-bar .count')).toHaveText('3 selected');
  await expect(page.locator('#folders-content')).toHaveClass(/has-selection/);
  await expect(rowByName(page, 'drop-03.png')).toHaveAttribute('aria-selected', 'true');
  // The second file is gone from the server by the time it is ingested.
  fake.state.folders.put('/share/Incoming', [{ name: 'drop-02.png', size: 1 }, { name: 'drop-03.png', size: 1 }]);
  await page.locator('#folders-tag-selected').dispatchEvent('click');
  await expect(toast(page)).toHaveText('2 assets ingested, 1 failed: No such file: /share/Incoming/drop-01.png');
  await expect(toast(page)).toHaveClass(/error/);
  expect(ingests(fake)[0].json).toEqual({ paths: ['/share/Incoming/drop-03.png', '/share/Incoming/drop-01.png', '/share/Incoming/drop-02.png'] });
  const ids = ['drop-03.png', 'drop-02.png'].map((name) => fake.state.folders.ingested.get(`/share/Incoming/${name}`));
  expect(JSON.parse(await page.evaluate(() => sessionStorage.getItem('folders-last-batch')))).toEqual(ids);
  await expect(recordDialog(page)).toBeHidden();

  await page.locator('#folders-clear-selection').dispatchEvent('click');
  await expect(page.locator('#folders-selection-bar')).toBeHidden();
  await expect(page.locator('#folders-content input[data-select]:checked')).toHaveCount(0);
  await expect(page.locator('#folders-content')).not.toHaveClass(/has-selection/);
});

test('several files all ingested: the plain message', async ({ page, fake }) => {
  await openIncoming(page);
  await tick(page, 'drop-01.png');
  await tick(page, 'drop-02.png');
  await page.locator('#folders-tag-selected').dispatchEvent('click');
  await expect(toast(page)).toHaveText('2 assets ingested. Switch to Find and bulk-edit.');
  await expect(toast(page)).not.toHaveClass(/error/);
  expect(JSON.parse(await page.evaluate(() => sessionStorage.getItem('folders-last-batch')))).toHaveLength(2);
  // Opening the folder again clears the selection.
  await page.locator('#folders-breadcrumb [data-crumb="/share/Incoming"]').dispatchEvent('click');
  await expect(page.locator('#folders-selection-bar')).toBeHidden();
});

test('a double-click on a file opens it once and ingests it at most once, without the record', async ({ page, fake, bridge }) => {
  const held = fake.on('POST /api/fs/ingest').hold();
  await openIncoming(page);
  await rowByName(page, 'drop-02.png').dblclick();
  await expect.poll(() => bridge.callsOf('open_file').map((c) => c.args)).toEqual([{ path: '/share/Incoming/drop-02.png' }]);
  await held.waitForHeld();
  await releaseIngest(page, held);
  expect(ingests(fake)).toHaveLength(1);
  expect(fake.requests('GET /api/assets/*')).toHaveLength(0);
  await expect(recordDialog(page)).toBeHidden();
});

test('a double-click on a folder opens it and nothing in it', async ({ page, fake, bridge }) => {
  await openFolders(page);
  await enter(page, 'Art', '/share/Art');
  await enter(page, 'Characters', '/share/Art/Characters');
  await page.locator('#folders-breadcrumb [data-crumb="/share/Art"]').dispatchEvent('click');
  await shown(page, '/share/Art');
  // Characters is cached, so the first click draws its listing at once under the pointer.
  await rowByName(page, 'Characters').dblclick();
  await shown(page, '/share/Art/Characters');
  await rowByName(page, 'hero.psd').waitFor();
  expect(bridge.callsOf('open_file')).toHaveLength(0);
  expect(ingests(fake)).toHaveLength(0);
});

// Lets the held ingest answer and waits until the page has read that answer.
async function releaseIngest(page, held) {
  const answered = page.waitForResponse((response) => response.url().includes('/api/fs/ingest'));
  held.open();
  await (await answered).finished();
  await page.evaluate(() => new Promise((resolve) => setTimeout(() => setTimeout(resolve, 0), 0)));
}

test.describe('a single ingest that answers after the user moved on opens no record', () => {
  const moves = {
    'another folder': async (page) => {
      await page.locator('#folders-breadcrumb [data-crumb="__roots__"]').dispatchEvent('click');
      await enter(page, 'Art', '/share/Art');
    },
    'the root list': async (page) => {
      await page.locator('#folders-breadcrumb [data-crumb="__roots__"]').dispatchEvent('click');
      await expect(page.locator('#folders-stats')).toHaveText('2 roots');
    },
  };
  for (const [name, move] of Object.entries(moves)) {
    test(name, async ({ page, fake }) => {
      const held = fake.on('POST /api/fs/ingest').hold();
      await openIncoming(page);
      await rowByName(page, 'drop-01.png').dispatchEvent('click');
      await held.waitForHeld();
      await move(page);
      await releaseIngest(page, held);
      expect(fake.requests('GET /api/assets/*')).toHaveLength(0);
      await expect(recordDialog(page)).toBeHidden();
      await expect(errorLine(page)).toBeHidden();
    });
  }
});

test('the image record missing from the page, or unable to open, ends quietly', async ({ page, fake, pageGuard }) => {
  pageGuard.allow(/status of 500/);
  await openIncoming(page);
  await page.evaluate(() => {
    window.savedRecord = window.openImageRecord;
    window.openImageRecord = undefined;
  });
  await rowByName(page, 'drop-01.png').dispatchEvent('click');
  await expect(errorLine(page)).toHaveText('Tag dialog not available.');

  // The vocabulary cannot be read: the record says so itself and rejects; nothing is left unhandled.
  await page.evaluate(() => (window.openImageRecord = window.savedRecord));
  fake.on('GET /api/taxonomy').fail(500, 'Vocabulary offline');
  await rowByName(page, 'drop-02.png').dispatchEvent('click');
  await expect(toast(page)).toHaveText('Vocabulary offline');
  await expect(errorLine(page)).toBeHidden();
  await expect(recordDialog(page)).toBeHidden();
});
