// The export dialog: limits by basket size, the selection check and copied paths, export jobs
// followed while they run (and the refresh paused while the user types), their receipts and
// downloads, staging, and removing entries from the basket.
'use strict';
const { test, expectNoHostileScript } = require('../harness/fixtures');
const {
  expect, DELIVERY_STUDIO, idsOf, titleOf, openWithBasket, openExports, dialog, content, basketRows, pageBasket,
  basketWrites, watchRenders, renderCount, lastRender, rendered, refreshOnce, settle, press, allowFailedAnswer,
} = require('./helpers');

test.use({ studio: DELIVERY_STUDIO });
// Each test opens the whole page and draws the dialog several times; a busy machine needs room.
test.describe.configure({ timeout: 90000 });

const CONFLICT = 'Your basket changed on another window. It has been reloaded; repeat your last change.';
const toast = (page) => page.locator('#toast');
const errorLine = (page) => page.locator('#exports-error');
const jobs = (page) => content(page).locator('section.revision');

// Renders the dialog again through the page global and waits for it.
const rerender = (page) => page.evaluate(() => showExportBasket());

async function buttonStates(page) {
  return page.evaluate(() => {
    const off = (selector) => document.querySelector(selector).disabled;
    return {
      clear: off('#clear-basket'),
      preview: off('#make-preview-export'),
      original: off('#make-original-export'),
      pdf: off('#make-pdf-export'),
      saveSelection: off('#save-selection-form button[type=submit]'),
    };
  });
}

test('the basket size decides which actions are offered; the selection check covers the first 100', async ({ page, fake, pageGuard }) => {
  allowFailedAnswer(pageGuard, 400);
  const all = idsOf(fake, 0, 101);
  await openWithBasket(page);
  await openExports(page);
  const table = [
    [0, { clear: true, preview: true, original: true, pdf: true, saveSelection: true }],
    [1, { clear: false, preview: false, original: false, pdf: false, saveSelection: false }],
    [10, { clear: false, preview: false, original: false, pdf: false, saveSelection: false }],
    [11, { clear: false, preview: false, original: false, pdf: true, saveSelection: false }],
    [100, { clear: false, preview: false, original: false, pdf: true, saveSelection: false }],
    [101, { clear: false, preview: true, original: true, pdf: true, saveSelection: true }],
  ];
  for (const [n, disabled] of table) {
    fake.state.writePersonal('basket', all.slice(0, n));
    await rerender(page);
    expect(await buttonStates(page), `${n} entries`).toEqual(disabled);
    await expect(content(page).locator('p > strong').first()).toHaveText(`${n} ${n === 1 ? 'image' : 'images'} in your account’s basket`);
    const [preflight] = fake.requests('GET /api/exports/preflight').slice(-1);
    expect(JSON.parse(preflight.query.get('ids')), `${n} entries`).toEqual(all.slice(0, Math.min(n, 100)));
    if (n === 0) {
      await expect(content(page).locator('.export-basket-list')).toHaveText('Select images in the library and click Add to basket.');
      await expect(content(page).locator('summary').first()).toHaveText('Selection check · 0 records need review');
      await expect(content(page).locator('#copy-export-paths')).toBeDisabled();
    }
  }

  // A refused export gives the buttons back as the basket allows.
  fake.state.writePersonal('basket', all.slice(0, 11));
  await rerender(page);
  const create = fake.on('POST /api/exports/create').once().hold().fail(400, 'The export service is paused for maintenance.');
  await press(content(page).locator('#make-preview-export'));
  await create.waitForHeld();
  expect(await buttonStates(page)).toMatchObject({ preview: true, original: true, pdf: true });
  create.release();
  await expect(errorLine(page)).toHaveText('The export service is paused for maintenance.');
  expect(await buttonStates(page)).toEqual({ clear: false, preview: false, original: false, pdf: true, saveSelection: false });
  await expect(dialog(page)).toHaveAttribute('open', '');
});

test('the selection check counts the records to review, and copies their paths as text', async ({ page, fake }) => {
  const ids = idsOf(fake, 0, 6);
  fake.state.writePersonal('basket', ids);
  const items = [
    { id: ids[0], missing: true },
    { id: ids[1], title: 'Moss drake', artists: [], status: 'Approved', paths: ['/share/Art/moss.psd'] },
    { id: ids[2], title: 'Reed sprite', artists: ['Ilse Varro'], status: 'Draft', paths: [] },
    { id: ids[3], artists: ['Ilse Varro', 'Bo Hart'], paths: ['/share/Art/c.png', '\\\\art-nas\\Art\\c.tif'] },
    { id: ids[4], title: 'Lantern', artists: ['Bo Hart'], status: 'Approved', sourceState: 'changed', paths: ['/share/Art/l.psd'] },
    { id: ids[5], title: 'Harbour', artists: ['Bo Hart'], status: 'Approved', sourceState: 'settling', paths: ['/share/Art/h.psd'] },
  ];
  fake.on('GET /api/exports/preflight').reply(200, { items });
  await openWithBasket(page);
  await openExports(page);
  const check = content(page).locator('details').first();
  await expect(check.locator('summary')).toHaveText('Selection check · 5 records need review');
  await check.locator('summary').click();
  await expect(check.locator('p')).toHaveText([
    `${ids[0]}: unavailable`,
    'Moss drake: No recorded artist · Approved',
    'Reed sprite: Ilse Varro · Draft',
    `${ids[3]}: Ilse Varro, Bo Hart · Unreviewed`,
    'Lantern: Bo Hart · Approved · changed',
    'Harbour: Bo Hart · Approved · settling',
    'Approval and recorded credits are visible context, not a publication-rights clearance.',
  ]);

  await page.evaluate(() => {
    window.__copied = [];
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: async (text) => window.__copied.push(text) }, configurable: true });
  });
  await press(content(page).locator('#copy-export-paths'));
  await expect(toast(page)).toHaveText('Original paths copied as text.');
  expect(await page.evaluate(() => window.__copied)).toEqual(['/share/Art/moss.psd\r\n/share/Art/c.png\r\n\\\\art-nas\\Art\\c.tif\r\n/share/Art/l.psd\r\n/share/Art/h.psd']);
  await page.evaluate(() => {
    navigator.clipboard.writeText = () => Promise.reject(new DOMException('Document is not focused.', 'NotAllowedError'));
  });
  await press(content(page).locator('#copy-export-paths'));
  await expect(toast(page)).toHaveText('Clipboard access was unavailable.');
  await expect(toast(page)).toHaveClass(/\berror\b/);
});

test('an export job is created, followed every 2 seconds until ready, and its receipt and archive are offered', async ({ page, fake }) => {
  const ids = idsOf(fake, 0, 2);
  fake.state.writePersonal('basket', ids);
  await openWithBasket(page, { clock: true });
  await watchRenders(page);
  await openExports(page);
  await expect(jobs(page)).toHaveCount(0);
  await expect(content(page)).toContainText('No exports yet.');

  await content(page).locator('#export-format').selectOption('webp');
  await content(page).locator('#export-edge').selectOption('1600');
  await content(page).locator('#export-target').fill('1.5');
  await content(page).locator('#export-target').dispatchEvent('change');
  await content(page).locator('#export-contact-sheet').check();
  await press(content(page).locator('#make-preview-export'));
  await expect(toast(page)).toHaveText('Export queued. You can keep browsing.');
  const [created] = fake.requests('POST /api/exports/create');
  expect(created.json).toEqual({ ids, mode: 'preview', options: { format: 'webp', maxEdge: 1600, targetMB: 1.5 }, contactSheet: true });
  // The options survive the re-render; the contact-sheet box starts unticked again.
  expect(await page.evaluate(() => [exportSettings, ['#export-format', '#export-edge', '#export-target'].map((s) => document.querySelector(s).value), document.querySelector('#export-contact-sheet').checked]))
    .toEqual([{ format: 'webp', maxEdge: 1600, targetMB: 1.5 }, ['webp', '1600', '1.5'], false]);

  const job = jobs(page).first();
  await expect(job.locator('strong')).toHaveText('2 images · Converted previews · queued');
  const [id] = fake.state.exportJobs.get(fake.state.user.id).map((j) => j.id);
  const listed = fake.state.exportJobs.get(fake.state.user.id)[0];
  const when = await page.evaluate(([c, e]) => `${new Date(c).toLocaleString()} · expires ${new Date(e).toLocaleString()}`, [listed.created, listed.expires]);
  await expect(job.locator('p').first()).toHaveText(when);
  await expect(job.getByRole('button')).toHaveText(['Cancel export']);

  // Nothing is asked before the 2 seconds are up.
  const before = await renderCount(page);
  await page.clock.runFor(1990);
  expect(await renderCount(page)).toBe(before);
  fake.state.advanceExport(id);
  await page.clock.runFor(10);
  expect(await renderCount(page)).toBe(before + 1);
  await lastRender(page);
  await expect(job.locator('strong')).toHaveText('2 images · Converted previews · building');
  await expect(job.getByRole('button')).toHaveText(['Cancel export']);

  fake.state.advanceExport(id);
  await refreshOnce(page);
  const ready = fake.state.exportJobs.get(fake.state.user.id)[0];
  await expect(job.locator('strong')).toHaveText('2 images · Converted previews · ready');
  await expect(job).toContainText(`ZIP: ${(ready.zipBytes / 1e6).toFixed(2)} MB`);
  await job.locator('summary').click();
  await expect(job.locator('summary')).toHaveText('Delivery receipt · exact sources and output sizes');
  const receipt = ready.receipt.files.map((f) => [
    `${f.name} · ${(f.bytes / 1e6).toFixed(2)} MB · ${f.exportDimensions.width} × ${f.exportDimensions.height}`,
    `Metadata version ${f.metadataVersion ?? 'unknown'} · file ${f.sourceFileId ?? 'unknown'} · SHA-256 ${f.sha256}`,
  ]);
  expect(receipt.at(-1)[1]).toMatch(/^Metadata version unknown · file unknown · SHA-256 /);
  expect(await job.locator('details > div').evaluateAll((rows) => rows.map((r) => [r.querySelector('p').textContent, r.querySelector('small').textContent]))).toEqual(receipt);
  await expect(job.locator('.service-actions').locator('a, button')).toHaveText(['Download ZIP', 'Open staging folder', 'Delete staging now']);

  // A finished job is not followed any more.
  const settled = await renderCount(page);
  await page.clock.runFor(6000);
  expect(await renderCount(page)).toBe(settled);

  const download = page.waitForEvent('download');
  await job.getByRole('link', { name: 'Download ZIP' }).click();
  const file = await download;
  expect(file.suggestedFilename()).toBe(`nesk-export-${id}.zip`);
  const archive = await page.request.get(ready.url);
  expect(await require('node:fs').promises.readFile(await file.path())).toEqual(await archive.body());

  await job.getByRole('button', { name: 'Open staging folder' }).click();
  await expect.poll(() => fake.state.openedStaging).toEqual([id]);
  await expect(errorLine(page)).toHaveText('');

  await job.getByRole('button', { name: 'Delete staging now' }).click();
  await expect(content(page)).toContainText('No exports yet.');
  expect(fake.requests('POST /api/exports/remove').map((e) => e.json)).toEqual([{ id }]);
});

// The requests of a stretch of the log, leaving out the job-list reads of the top bar's jobs
// indicator, which follows its own 30-second schedule. A refresh of the dialog always starts by
// reading the personal state, so it still shows.
const dialogReads = (entries) => entries
  .map((e) => `${e.method} ${e.path}`)
  .filter((line, i, all) => line !== 'GET /api/exports' || all.includes('GET /api/personal'));

test('the refresh waits while a form field has the focus and stops with the dialog; a late refresh changes nothing', async ({ page, fake }) => {
  const ids = idsOf(fake, 0, 2);
  fake.state.writePersonal('basket', ids);
  const id = fake.state.createExport({ ids });
  fake.state.advanceExport(id);
  await openWithBasket(page, { clock: true });
  await watchRenders(page);
  await openExports(page);
  await expect(jobs(page).locator('strong')).toHaveText('2 images · Converted previews · building');

  // Typing in a field, or resting on a checkbox, postpones the refresh until the focus leaves.
  await content(page).locator('summary', { hasText: 'Named selection tools' }).click();
  await content(page).locator('#selection-name').fill('Pitch for Thursday');
  const typing = await renderCount(page);
  for (let i = 0; i < 3; i++) await page.clock.runFor(2000);
  await content(page).locator('#export-contact-sheet').focus();
  await page.clock.runFor(2000);
  expect(await renderCount(page)).toBe(typing);
  await expect(content(page).locator('#selection-name')).toHaveValue('Pitch for Thursday');
  await content(page).locator('#export-contact-sheet').blur();
  await refreshOnce(page);

  // Shown again at once without a modal frame, as the Deliver workspace re-hosts it, the dialog is
  // still followed, and a field outside it counts too.
  await page.evaluate(() => {
    const dialog = document.querySelector('#exports-dialog');
    dialog.close();
    dialog.show();
    queueExportPoll();
  });
  await refreshOnce(page);
  await page.locator('#search').focus();
  await page.clock.runFor(2000);
  expect(await renderCount(page)).toBe(typing + 2);
  await page.locator('#search').blur();
  await refreshOnce(page);

  // Closing the dialog ends the refreshing; opening it again renders at once and follows again.
  await page.locator('#close-exports').click();
  await expect(dialog(page)).not.toHaveAttribute('open');
  const closed = fake.log.length;
  await page.clock.runFor(6000);
  await settle(page);
  expect(await renderCount(page)).toBe(typing + 3);
  expect(dialogReads(fake.log.slice(closed))).toEqual([]);
  await openExports(page);
  expect(await renderCount(page)).toBe(typing + 4);
  await refreshOnce(page);

  // A refresh whose answers arrive after the dialog closed neither reopens nor repaints it.
  const read = fake.on('GET /api/personal').once().hold();
  await page.clock.runFor(2000);
  await read.waitForHeld();
  await page.locator('#close-exports').click();
  await expect(dialog(page)).not.toHaveAttribute('open');
  fake.state.advanceExport(id);
  const held = fake.log.length;
  read.release();
  await lastRender(page);
  await page.clock.runFor(4000);
  await settle(page);
  expect(await renderCount(page)).toBe(typing + 6);
  expect(dialogReads(fake.log.slice(held))).toEqual([]);
  await expect(dialog(page)).not.toHaveAttribute('open');
  await expect(jobs(page).locator('strong')).toHaveText('2 images · Converted previews · building');
});

test('cancelling, failed jobs, unknown modes and states, and every re-render through the page global', async ({ page, fake, pageGuard }) => {
  allowFailedAnswer(pageGuard, 409);
  const ids = idsOf(fake, 0, 2);
  fake.state.writePersonal('basket', ids);
  const running = fake.state.createExport({ ids });
  const notPdf = fake.state.list().find((e) => e.record.files[0].format !== 'PDF').record;
  const failing = fake.state.createExport({ ids: [notPdf.id], mode: 'pdf' });
  fake.state.advanceExport(failing);
  fake.state.advanceExport(failing);
  fake.on('GET /api/exports').transform((reply) => {
    const answer = JSON.parse(reply.body.toString('utf8'));
    answer.jobs.push({ id: 'exp-old', count: 1, mode: 'tiff', state: 'expired', created: '2026-11-01T08:00:00Z', expires: '2026-11-02T08:00:00Z' });
    return answer;
  });
  await openWithBasket(page, { clock: true });
  // A later script wraps the global, as the legacy basket import does; every render must pass it.
  await page.evaluate(() => {
    const inner = showExportBasket;
    window.__wrapped = 0;
    window.showExportBasket = async () => {
      await inner();
      window.__wrapped += 1;
      document.querySelector('#exports-content').insertAdjacentHTML('afterbegin', `<p class="wrapped">render ${window.__wrapped}</p>`);
    };
  });
  await watchRenders(page);
  await openExports(page);
  await expect(content(page).locator('.wrapped')).toHaveText('render 1');
  const [failed, queued, old] = [jobs(page).nth(0), jobs(page).nth(1), jobs(page).nth(2)];
  await expect(failed.locator('strong')).toHaveText('1 images · Optimized PDFs · failed');
  await expect(failed.locator('.form-error')).toHaveText(`${notPdf.metadata.title} is not a PDF document.`);
  await expect(failed.locator('.service-actions').locator('a, button')).toHaveText(['Delete staging now']);
  await expect(old.locator('strong')).toHaveText('1 images · Originals · expired');
  await expect(old.locator('.service-actions')).toHaveCount(0);

  await queued.getByRole('button', { name: 'Cancel export' }).click();
  await expect(content(page).locator('.wrapped')).toHaveText('render 2');
  expect(fake.requests('POST /api/exports/cancel').map((e) => e.json)).toEqual([{ id: running }]);
  await expect(queued.locator('strong')).toHaveText('2 images · Converted previews · cancelling');
  await expect(queued.getByRole('button')).toHaveCount(0);
  // Still running, so still followed.
  fake.state.advanceExport(running);
  await refreshOnce(page);
  await expect(content(page).locator('.wrapped')).toHaveText('render 3');
  await expect(queued.locator('strong')).toHaveText('2 images · Converted previews · cancelled');
  await expect(queued.getByRole('button')).toHaveText(['Delete staging now']);

  // A refused action leaves its reason in the dialog, and the job where it was.
  fake.on('POST /api/exports/remove').once().fail(409, 'Staging is in use by a download.');
  await failed.getByRole('button', { name: 'Delete staging now' }).click();
  await expect(errorLine(page)).toHaveText('Staging is in use by a download.');
  await expect(jobs(page)).toHaveCount(3);
});

test('Download ZIP links only to this server, and Open staging folder is offered to accounts that are not studio accounts', async ({ page, fake, baseURL }) => {
  const addresses = [
    ['/api/exports/exp-1/archive', true],
    [`${baseURL}/api/exports/exp-2/archive`, true],
    ['https://files.example/exp-3.zip', false],
    ['//files.example/exp-4.zip', false],
    ['javascript:alert(1)', false],
    ['data:application/zip;base64,UEsFBgAAAAAAAAAAAAAAAAAAAAAAAA==', false],
  ];
  fake.on('GET /api/exports').reply(200, {
    jobs: addresses.map(([url], i) => ({ id: `exp-${i + 1}`, count: 1, mode: 'original', state: 'ready', created: '2026-11-17T09:00:00Z', expires: '2026-11-18T09:00:00Z', zipBytes: 1234567, url })),
  });
  await openWithBasket(page);
  await openExports(page);
  const links = await jobs(page).evaluateAll((blocks) => blocks.map((b) => {
    const link = b.querySelector('a');
    return link ? link.href : null;
  }));
  expect(links).toEqual(addresses.map(([url, shown]) => (shown ? new URL(url, baseURL).href : null)));
  await expect(jobs(page).first()).toContainText('ZIP: 1.23 MB');
  await expect(jobs(page).getByRole('button', { name: 'Open staging folder' })).toHaveCount(addresses.length);

  // Who the page's one read of the signed-in user found decides the staging button: a studio
  // account (its `studio` set) never sees it.
  const answers = [
    ['a local account', { user: { id: 'u-1', name: 'Ada', role: 'admin', studio: false }, users: ['Ada'], studio: { enabled: false } }, true],
    ['a studio account', { user: { id: 'u-1', name: 'Ada', role: 'admin', studio: true }, users: [], studio: { enabled: true } }, false],
    ['a studio flag that is a record', { user: { id: 'u-1', name: 'Ada', role: 'admin', studio: { enabled: true } } }, false],
    ['a bare user record without the flag', { id: 'u-1', name: 'Ada', role: 'librarian' }, true],
    ['a bare user record of a studio account', { id: 'u-1', name: 'Ada', role: 'librarian', studio: true }, false],
    ['nobody', { user: null, users: [], studio: { enabled: false } }, false],
  ];
  for (const [name, answer, offered] of answers) {
    fake.on('GET /api/me').once().reply(200, answer);
    await openWithBasket(page);
    expect(await page.evaluate(() => studioUser), name).toEqual(Object.hasOwn(answer, 'user') ? answer.user : answer);
    await openExports(page);
    await expect(jobs(page).getByRole('button', { name: 'Open staging folder' }), name).toHaveCount(offered ? addresses.length : 0);
  }
});

test('removing and clearing save the basket; after a conflict the dialog lists the other window’s basket', async ({ page, fake }) => {
  const [a, b, c, d] = idsOf(fake, 0, 4);
  fake.state.writePersonal('basket', [a, b, c]);
  await openWithBasket(page);
  await openExports(page);
  const row = (id) => [titleOf(fake, id), `Remove ${titleOf(fake, id)} from basket`];
  await press(content(page).locator(`[data-remove-basket="${b}"]`));
  await expect.poll(() => basketRows(page)).toEqual([row(a), row(c)]);
  expect(basketWrites(fake).map((w) => w.basket)).toEqual([[a, c]]);

  fake.state.writePersonal('basket', [a, c, d]);
  await press(content(page).locator(`[data-remove-basket="${a}"]`));
  await expect(toast(page)).toHaveText(`Basket not saved: ${CONFLICT}`);
  await expect.poll(() => basketRows(page)).toEqual([row(a), row(c), row(d)]);
  await expect(errorLine(page)).toHaveText('');
  expect(basketWrites(fake)).toHaveLength(1);

  await press(content(page).locator('#clear-basket'));
  await expect(content(page).locator('.export-basket-list')).toHaveText('Select images in the library and click Add to basket.');
  expect(basketWrites(fake).at(-1).basket).toEqual([]);
  expect(await pageBasket(page)).toEqual([]);
  await expect(page.locator('#basket-count')).toHaveText('0');
});

test.describe('hostile server texts', () => {
  test.use({ studio: { ...DELIVERY_STUDIO, hostile: true }, allowedConsoleErrors: [/status of 404/] });

  test('stay text everywhere in the dialog', async ({ page, fake }) => {
    const ids = fake.state.list().map((e) => e.record.id).filter((id) => /["<]/.test(id)).concat(idsOf(fake, 0, 2));
    fake.state.writePersonal('basket', ids);
    const ready = fake.state.createExport({ ids: ids.slice(0, 2) });
    fake.state.advanceExport(ready);
    fake.state.advanceExport(ready);
    const notPdf = fake.state.list().find((e) => e.record.files[0].format !== 'PDF').record;
    const failing = fake.state.createExport({ ids: [notPdf.id], mode: 'pdf' });
    fake.state.advanceExport(failing);
    fake.state.advanceExport(failing);
    await openWithBasket(page);
    await watchRenders(page);
    await openExports(page);
    await rendered(page, () => press(content(page).locator('#show-archived-sets')));
    await page.evaluate(() => document.querySelectorAll('#exports-content details').forEach((d) => {
      d.open = true;
    }));
    await expect(content(page).locator('#show-archived-sets')).toBeChecked();
    await press(content(page).locator('[data-rename-set]').first());
    const [first] = ids;
    await expect(content(page).locator('.export-basket-list span').first()).toHaveText(titleOf(fake, first));
    expect(await content(page).locator('[data-remove-basket]').first().getAttribute('data-remove-basket')).toBe(first);
    await expect(content(page).locator('[data-rename-form] input')).toHaveValue(fake.state.selections[0].name);
    await expect(jobs(page).getByRole('link', { name: 'Download ZIP' })).toHaveCount(0);
    await expect(jobs(page).locator('.form-error')).toHaveText(`${notPdf.metadata.title} is not a PDF document.`);
    await expectNoHostileScript(page);
    expect(fake.requests('GET /x')).toHaveLength(0);
  });
});
