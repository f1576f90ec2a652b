// The organize dialog shows one view at a time: the recovery tab's refresh paints only while that
// tab is on screen, and an answer that arrives after the user moved to another tab or tool, or
// closed the dialog, changes nothing on screen.
'use strict';
const { test } = require('../harness/fixtures');
const {
  expect, dialog, title, content, errorLine, toast, openLibrary, openTool, openDuplicates, openSavedSearches, tab, answered, count, press,
  settle, allowFailedAnswer,
} = require('./helpers');

test.use({ studio: { assets: 40, pageSize: 12, duplicateProgress: 'manual' } });
test.describe.configure({ timeout: 120000 });

const operationsRead = (fake) => count(fake, 'GET /api/duplicates/operations');
const newest = (page) => content(page).locator('section.revision').first().locator('strong');
// The recovery tab's next refresh is on the page's clock once the tab has drawn its answer; a test
// moves the clock only after that, or the timer would start after the move.
const refreshPending = (page) => expect.poll(() => page.evaluate(() => duplicatePoll !== null)).toBe(true);

// Queues a removal of the second copy of the first group, which stays queued until a test moves it.
function queueRemoval(fake) {
  const [group] = fake.state.duplicates.groups;
  return fake.state.queueRemoval({ hash: group.hash, fileIds: [group.copies[1].fileId] });
}

// Opens the recovery tab on the fake clock with a queued removal on top, which keeps it refreshing.
async function openRecoveryWhileRunning(page, fake) {
  queueRemoval(fake);
  await openLibrary(page, { clock: true });
  await openDuplicates(page, 'form.exact-duplicate-group');
  await tab(page, 'recovery');
  await expect(newest(page)).toHaveText('Remove copies · queued');
}

test('the recovery refresh ends when another tab or tool is shown or the dialog closes', async ({ page, fake, pageGuard }) => {
  allowFailedAnswer(pageGuard, 500);
  await openRecoveryWhileRunning(page, fake);
  await page.clock.runFor(2000);
  await expect.poll(() => operationsRead(fake)).toBe(2);

  // Another tab: no refresh paints over it.
  await tab(page, 'exact');
  await expect(content(page).locator('form.exact-duplicate-group').first()).toBeVisible();
  await page.clock.runFor(6000);
  expect(operationsRead(fake)).toBe(2);

  // Another tool of the same dialog, as the Clean up surface allows: the rename being typed stays.
  await tab(page, 'recovery');
  await expect.poll(() => operationsRead(fake)).toBe(3);
  await page.evaluate(() => manageVocabulary());
  await expect(title(page)).toHaveText('Vocabulary & aliases');
  await page.locator('#vocabulary-new-name').fill('half-typed name');
  await page.clock.runFor(6000);
  expect(operationsRead(fake)).toBe(3);
  await expect(page.locator('#vocabulary-new-name')).toHaveValue('half-typed name');
  await expect(title(page)).toHaveText('Vocabulary & aliases');

  // The Clean up surface re-hosts the dialog without a modal frame: that is no close, the refresh
  // goes on, and the tools keep the dialog in that form.
  await page.evaluate(() => reviewDuplicates('recovery'));
  await expect.poll(() => operationsRead(fake)).toBe(4);
  await page.evaluate(() => {
    const surface = document.getElementById('organize-dialog');
    surface.close();
    surface.show();
  });
  await refreshPending(page);
  await page.clock.runFor(2000);
  await expect.poll(() => operationsRead(fake)).toBe(5);
  await tab(page, 'relink');
  await expect(content(page).locator('[data-duplicate-tab="relink"]')).toHaveAttribute('aria-current', 'page');
  expect(await dialog(page).evaluate((d) => d.open && !d.matches(':modal'))).toBe(true);

  // A refresh that fails is ignored and ends the refreshing; the tab stays as it was.
  await tab(page, 'recovery');
  await expect.poll(() => operationsRead(fake)).toBe(6);
  await answered(page, fake, 'GET /api/duplicates/operations');
  await refreshPending(page);
  fake.on('GET /api/duplicates/operations').once().fail(500, 'The operation journal is busy.');
  await page.clock.runFor(2000);
  await expect.poll(() => operationsRead(fake)).toBe(7);
  await answered(page, fake, 'GET /api/duplicates/operations');
  await page.clock.runFor(6000);
  expect(operationsRead(fake)).toBe(7);
  await expect(newest(page)).toHaveText('Remove copies · queued');
  await expect(page.locator('#organize-error')).toHaveText('');

  // Closing the dialog ends it too.
  await tab(page, 'recovery');
  await expect.poll(() => operationsRead(fake)).toBe(8);
  await press(page.locator('#close-organize'));
  await page.clock.runFor(6000);
  expect(operationsRead(fake)).toBe(8);
  await expect(dialog(page)).not.toHaveAttribute('open', '');
});

test('late answers of an older view neither repaint the dialog nor reopen it', async ({ page, fake }) => {
  await openRecoveryWhileRunning(page, fake);

  // A tab whose answer is overtaken by the next tab.
  const exact = fake.on('GET /api/duplicates/exact').hold();
  await tab(page, 'exact');
  await exact.waitForHeld();
  await tab(page, 'relink');
  await expect(content(page).locator('[data-duplicate-tab="relink"]')).toHaveAttribute('aria-current', 'page');
  exact.release();
  await answered(page, fake, 'GET /api/duplicates/exact');
  await expect(content(page).locator('form.exact-duplicate-group')).toHaveCount(0);
  await expect(content(page).locator('[data-duplicate-tab="relink"]')).toHaveAttribute('aria-current', 'page');

  // A refresh whose answer lands after a switch to another tab.
  await tab(page, 'recovery');
  await expect(newest(page)).toHaveText('Remove copies · queued');
  const refresh = fake.on('GET /api/duplicates/operations').once().hold();
  await page.clock.runFor(2000);
  await refresh.waitForHeld();
  exact.open();
  exact.remove();
  await tab(page, 'exact');
  await expect(content(page).locator('form.exact-duplicate-group').first()).toBeVisible();
  refresh.release();
  await answered(page, fake, 'GET /api/duplicates/operations');
  await page.clock.runFor(4000);
  await expect(content(page).locator('form.exact-duplicate-group').first()).toBeVisible();
  await expect(content(page).locator('[data-duplicate-tab="exact"]')).toHaveAttribute('aria-current', 'page');

  // A tab whose answer arrives after the dialog was closed.
  const closed = fake.on('GET /api/duplicates').once().hold();
  await tab(page, 'relink');
  await closed.waitForHeld();
  await press(page.locator('#close-organize'));
  closed.release();
  await answered(page, fake, 'GET /api/duplicates');
  await page.clock.runFor(2000);
  await expect(dialog(page)).not.toHaveAttribute('open', '');
  await expect(content(page).locator('[data-relink-from], section.revision h3')).toHaveCount(0);

  // A removal answered after the user moved on: the status line reports it, the view stays.
  await openDuplicates(page, '[data-duplicate-tab="relink"][aria-current="page"]');
  await tab(page, 'exact');
  const form = content(page).locator('form.exact-duplicate-group').first();
  await form.locator('.duplicate-file input').nth(2).check();
  const removal = fake.on('POST /api/duplicates/remove').once().hold();
  await press(form.getByRole('button', { name: 'Remove selected copies' }));
  await removal.waitForHeld();
  await openSavedSearches(page);
  removal.release();
  await expect(toast(page)).toHaveText('Copy removal queued. Checksums are rechecked before moving files.');
  await expect(title(page)).toHaveText('Saved searches');
  await expect(content(page).locator('form[data-search-id]')).toHaveCount(3);

  // A tool whose first answer is overtaken by another tool.
  const terms = fake.on('GET /api/taxonomy').once().hold();
  await press(page.locator('#open-vocabulary-admin'));
  await terms.waitForHeld();
  await press(page.locator('#manage-searches'));
  await expect(content(page).locator('form[data-search-id]')).toHaveCount(3);
  terms.release();
  await answered(page, fake, 'GET /api/taxonomy');
  await expect(title(page)).toHaveText('Saved searches');
  await expect(content(page).locator('#vocabulary-admin-form')).toHaveCount(0);
  expect(count(fake, 'GET /api/vocabulary/usage')).toBe(0);
});

test('duplicate review whose first read fails says why in the dialog it opened, and tries again on request', async ({ page, fake, pageGuard }) => {
  allowFailedAnswer(pageGuard, 503);
  await openLibrary(page);
  fake.on('GET /api/duplicates/exact').times(2).fail(503, 'The checksum index is rebuilding.');
  await openTool(page, '#open-duplicates', 'Duplicate review');
  await expect(errorLine(page)).toHaveText('The checksum index is rebuilding.');
  await expect(toast(page)).not.toHaveText('The checksum index is rebuilding.');
  const again = content(page).getByRole('button', { name: 'Try again' });
  await expect(content(page).locator('[data-duplicate-tab="exact"]')).toHaveAttribute('aria-current', 'page');

  // A try that fails too keeps the offer; the next one shows the groups.
  await press(again);
  await expect.poll(() => count(fake, 'GET /api/duplicates/exact')).toBe(2);
  await answered(page, fake, 'GET /api/duplicates/exact');
  await expect(errorLine(page)).toHaveText('The checksum index is rebuilding.');
  await press(again);
  await expect(content(page).locator('form.exact-duplicate-group').first()).toBeVisible();
  await expect(errorLine(page)).toHaveText('');
  await expect(again).toHaveCount(0);
});

test('Restore original paths stays disabled while its request runs, through the recovery refresh', async ({ page, fake, pageGuard }) => {
  allowFailedAnswer(pageGuard, 500);
  await openRecoveryWhileRunning(page, fake);
  const restore = () => content(page).locator('[data-restore-copies]').first();
  const id = await restore().getAttribute('data-restore-copies');

  const restoring = fake.on('POST /api/duplicates/restore').once().hold();
  await press(restore());
  await restoring.waitForHeld();
  // The running removal refreshes the tab meanwhile.
  await refreshPending(page);
  const reads = operationsRead(fake);
  await page.clock.runFor(2000);
  await expect.poll(() => operationsRead(fake)).toBe(reads + 1);
  await answered(page, fake, 'GET /api/duplicates/operations');
  await expect(restore()).toBeDisabled();
  await press(restore());
  await settle(page);

  // Queued; the tab cannot be read after it: the button stays disabled until it is read again.
  fake.on('GET /api/duplicates/operations').once().fail(500, 'The operation journal is busy.');
  restoring.release();
  await expect(toast(page)).toHaveText('Restore queued. Existing files will not be overwritten.');
  await expect(errorLine(page)).toHaveText('The operation journal is busy.');
  await expect(restore()).toBeDisabled();
  expect(fake.requests('POST /api/duplicates/restore').map((e) => e.json)).toEqual([{ id }]);
  await tab(page, 'recovery');
  await expect(newest(page)).toHaveText('Restore · queued');
  await expect(content(page).locator(`[data-restore-copies="${id}"]`)).toBeEnabled();
});
