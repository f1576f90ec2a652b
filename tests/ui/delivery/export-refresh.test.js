// The export dialog while jobs run and when the server fails it: what the user set survives the
// refresh and the re-render after an action, an error stays until their next action, a failed read
// is said and tried again, an accepted export is told and never sent twice, a basket save that
// failed leaves the dialog listing what the basket holds, the refresh costs one request whatever
// the basket holds, and the top bar's jobs indicator follows what the dialog reads.
'use strict';
const { test } = require('../harness/fixtures');
const {
  expect, DELIVERY_STUDIO, idsOf, titleOf, openWithBasket, openExports, content, basketRows, basketWrites, watchRenders,
  renderCount, rendered, refreshOnce, openWithBuildingJob, settle, press, allowFailedAnswer,
} = require('./helpers');

test.use({ studio: DELIVERY_STUDIO });
// Each test opens the whole page and draws the dialog several times; a busy machine needs room.
test.describe.configure({ timeout: 120000 });

const toast = (page) => page.locator('#toast');
const errorLine = (page) => page.locator('#exports-error');
const jobs = (page) => content(page).locator('section.revision');
const createButtons = (page) => ['#make-preview-export', '#make-original-export', '#make-pdf-export'].map((s) => content(page).locator(s));
const REFRESH_FAILED = /^Could not refresh the exports: .+\. Retrying shortly\.$/;

// The proxy's answer when the studio server went away: plain text, not JSON.
const serverGone = (rule) => rule.plain(502, 'upstream: connection reset by peer');

// What the user set in the dialog (open blocks by the start of their summary), and what its error
// line says.
function userState(page) {
  return page.evaluate(() => {
    const root = document.querySelector('#exports-content');
    const rename = root.querySelector('[data-rename-form] input');
    return {
      contactSheet: root.querySelector('#export-contact-sheet').checked,
      open: [...root.querySelectorAll('details[open] > summary')].map((summary) => summary.textContent.split(' · ')[0]),
      selectionName: root.querySelector('#selection-name').value,
      rename: rename ? rename.value : null,
      error: document.querySelector('#exports-error').textContent,
    };
  });
}

test('the refresh and the re-render after an action keep what the user set; an error stays until their next action', async ({ page, fake, pageGuard }) => {
  allowFailedAnswer(pageGuard, 409);
  const ids = idsOf(fake, 0, 2);
  fake.state.writePersonal('basket', ids);
  const ready = fake.state.createExport({ ids });
  fake.state.advanceExport(ready);
  fake.state.advanceExport(ready);
  fake.state.advanceExport(fake.state.createExport({ ids: ids.slice(0, 1) }));
  await openWithBasket(page, { clock: true });
  await watchRenders(page);
  await openExports(page);
  const finished = jobs(page).filter({ hasText: '· ready' });

  // The user ticks, opens and types; a refused action leaves its reason.
  await content(page).locator('#export-contact-sheet').check();
  await content(page).locator('summary', { hasText: 'Selection check' }).click();
  await finished.locator('summary').click();
  await content(page).locator('summary', { hasText: 'Named selection tools' }).click();
  await content(page).locator('#selection-name').fill('Thursday crit');
  await press(content(page).locator('[data-rename-set]').first());
  await content(page).getByRole('textbox', { name: 'New selection name' }).fill('Hollowfen, second pass');
  fake.on('POST /api/exports/remove').once().fail(409, 'Staging is in use by a download.');
  await press(finished.getByRole('button', { name: 'Delete staging now' }));
  await expect(errorLine(page)).toHaveText('Staging is in use by a download.');
  await page.evaluate(() => document.activeElement.blur());
  const set = {
    contactSheet: true,
    open: ['Selection check', 'Named selection tools', 'Delivery receipt'],
    selectionName: 'Thursday crit',
    rename: 'Hollowfen, second pass',
    error: 'Staging is in use by a download.',
  };
  expect(await userState(page)).toEqual(set);

  // A job still builds: the dialog is refreshed, and all of it stays.
  await refreshOnce(page);
  await refreshOnce(page);
  expect(await userState(page)).toEqual(set);

  // Named-selection actions re-render the dialog; the block they sit in stays open. The user's next
  // action takes the error away.
  await rendered(page, () => press(content(page).locator('#show-archived-sets')));
  await expect(content(page).locator('#show-archived-sets')).toBeChecked();
  expect(await userState(page)).toEqual({ ...set, error: '' });
  await rendered(page, () => press(content(page).getByRole('button', { name: 'Restore' })));
  expect(await userState(page)).toEqual({ ...set, error: '' });
  expect(fake.requests('POST /api/selections/change').map((e) => e.json)).toEqual([{ id: 'sel-2', restore: true }]);

  // The tick goes with the next export.
  await press(content(page).locator('#make-preview-export'));
  await expect(toast(page)).toHaveText('Export queued. You can keep browsing.');
  expect(fake.requests('POST /api/exports/create').map((e) => e.json.contactSheet)).toEqual([true]);
});

test('a refresh that fails says so in the dialog and tries again at the next interval', async ({ page, fake, pageGuard }) => {
  allowFailedAnswer(pageGuard, 503);
  const id = await openWithBuildingJob(page, fake);

  fake.on('GET /api/exports').once().fail(503, 'Export service restarting');
  await refreshOnce(page);
  await expect(errorLine(page)).toHaveText(REFRESH_FAILED);
  await expect(errorLine(page)).toContainText('Export service restarting');
  await expect(jobs(page).locator('strong')).toHaveText('2 images · Converted previews · building');

  // The job finished meanwhile: the next refresh shows it and takes the failure away.
  fake.state.advanceExport(id);
  await refreshOnce(page);
  await expect(jobs(page).locator('strong')).toHaveText('2 images · Converted previews · ready');
  await expect(errorLine(page)).toHaveText('');
  const settled = await renderCount(page);
  await page.clock.runFor(6000);
  expect(await renderCount(page)).toBe(settled);
});

test('an export the server queued is told, and never sent twice, also when the dialog cannot be read after it', async ({ page, fake, pageGuard }) => {
  allowFailedAnswer(pageGuard, 502);
  const ids = idsOf(fake, 0, 2);
  fake.state.writePersonal('basket', ids);
  await openWithBasket(page, { clock: true });
  await watchRenders(page);
  await openExports(page);
  const [preview, original] = createButtons(page);

  // Pressed again, and its sibling too, while the first request is under way: one export.
  const create = fake.on('POST /api/exports/create').once().hold();
  await press(preview);
  await create.waitForHeld();
  await press(preview);
  await press(original);
  for (const button of createButtons(page)) await expect(button).toBeDisabled();

  // The server queues it; the dialog's read after it fails.
  serverGone(fake.on('GET /api/personal').once());
  create.release();
  await expect(toast(page)).toHaveText('Export queued. You can keep browsing.');
  await expect(errorLine(page)).toHaveText(REFRESH_FAILED);
  await fake.requests('GET /api/personal').at(-1).finished;
  await settle(page);
  for (const button of createButtons(page)) await expect(button).toBeDisabled();
  await press(preview);
  await settle(page);
  expect(fake.requests('POST /api/exports/create')).toHaveLength(1);

  // The next interval reads the dialog again: the job is listed and the buttons come back.
  await refreshOnce(page);
  await expect(jobs(page).locator('strong')).toHaveText('2 images · Converted previews · queued');
  await expect(errorLine(page)).toHaveText('');
  await expect(preview).toBeEnabled();
  await expect(original).toBeEnabled();
  expect(fake.requests('POST /api/exports/create')).toHaveLength(1);
});

test('a basket change the server did not save: the dialog lists what the basket holds, and the status line alone reports it', async ({ page, fake, pageGuard }) => {
  allowFailedAnswer(pageGuard, 502);
  const [a, b, c] = idsOf(fake, 0, 3);
  fake.state.writePersonal('basket', [a, b, c]);
  await openWithBasket(page);
  await openExports(page);

  // The save reads the record, then the server goes away: its write and every later read fail.
  serverGone(fake.on('/api/personal'));
  fake.on('GET /api/personal').once().transform((reply) => reply);
  await press(content(page).locator(`[data-remove-basket="${b}"]`));
  await expect(toast(page)).toContainText('Basket not saved: ');
  await expect(toast(page)).toHaveClass(/\berror\b/);
  const row = (id) => [titleOf(fake, id), `Remove ${titleOf(fake, id)} from basket`];
  await expect.poll(() => basketRows(page)).toEqual([row(a), row(c)]);
  await expect(content(page).locator('p > strong').first()).toHaveText('2 images in your account’s basket');
  await expect(page.locator('#basket-count')).toHaveText('2');
  await expect(errorLine(page)).toHaveText('');
  expect(fake.state.personalOf().basket).toEqual([a, b, c]);

  // An export takes what the dialog lists.
  await press(content(page).locator('#make-preview-export'));
  await expect(toast(page)).toHaveText('Export queued. You can keep browsing.');
  expect(fake.requests('POST /api/exports/create').map((e) => e.json.ids)).toEqual([[a, c]]);
  expect(basketWrites(fake)).toHaveLength(1);
});

test('with 100 basket entries a refresh asks for the job list alone, and each title is read once per page', async ({ page, fake }) => {
  const ids = idsOf(fake, 0, 100);
  fake.state.writePersonal('basket', ids);
  fake.state.advanceExport(fake.state.createExport({ ids: ids.slice(0, 2) }));
  await openWithBasket(page, { clock: true });
  await watchRenders(page);
  await openExports(page);
  await expect(content(page).locator('p > strong').first()).toHaveText('100 images in your account’s basket');

  // The requests of one refresh, media left out.
  const asked = (from) => fake.log.slice(from).filter((e) => e.kind === 'api' && !e.path.startsWith('/api/quick-preview/')).map((e) => `${e.method} ${e.path}`);
  let from = fake.log.length;
  await refreshOnce(page);
  const refresh = asked(from);
  expect(refresh, 'a refresh reads the job list').toContain('GET /api/exports');
  expect(refresh.length, 'requests of one refresh').toBeLessThanOrEqual(1);

  // A re-render reads the basket, the jobs, the selections and the check, but no title again.
  from = fake.log.length;
  await rendered(page, () => press(content(page).locator('#show-archived-sets')));
  expect(asked(from).filter((line) => line.startsWith('GET /api/assets/'))).toEqual([]);
  const reads = new Map();
  for (const entry of fake.requests('GET /api/assets/*')) reads.set(entry.path, (reads.get(entry.path) || 0) + 1);
  expect(reads.size).toBe(100);
  expect([...reads.values()].every((n) => n === 1)).toBe(true);
});

test('the jobs indicator counts a job as soon as it is queued and stops when it has finished', async ({ page, fake }) => {
  const ids = idsOf(fake, 0, 2);
  fake.state.writePersonal('basket', ids);
  await openWithBasket(page, { clock: true });
  const indicator = page.locator('#rovov-jobs');
  await expect(indicator.locator('.rovov-jobs-count')).toHaveText('0');
  await watchRenders(page);
  await openExports(page);
  await press(content(page).locator('#make-original-export'));
  await expect(toast(page)).toHaveText('Export queued. You can keep browsing.');
  await expect(indicator.locator('.rovov-jobs-count')).toHaveText('1');
  await expect(indicator).toHaveAttribute('title', 'Your export jobs · 1 in progress');

  const [id] = fake.state.exportJobs.get(fake.state.user.id).map((job) => job.id);
  fake.state.advanceExport(id);
  await refreshOnce(page);
  await expect(indicator.locator('.rovov-jobs-count')).toHaveText('1');
  fake.state.advanceExport(id);
  await refreshOnce(page);
  await expect(jobs(page).locator('strong')).toHaveText('2 images · Originals · ready');
  await expect(indicator.locator('.rovov-jobs-count')).toHaveText('0');
  await expect(indicator).toHaveAttribute('title', 'Your export jobs · 0 in progress');
});
