// Duplicate review's permanent purge: the recovery copies and the retention field, the plan with its
// two acts of confirmation (the backups box and the exact typed phrase), the running purge followed
// only while its view is on screen, and the receipt file.
'use strict';
const fs = require('node:fs');
const { test } = require('../harness/fixtures');
const {
  expect, dialog, title, content, errorLine, toast, openLibrary, openDuplicates, tab, answered, count, press, settle, allowFailedAnswer,
} = require('./helpers');

test.use({ studio: { assets: 40, pageSize: 12 } });
test.describe.configure({ timeout: 120000 });

const candidates = (page) => content(page).locator('.purge-candidates input[data-purge-copy]');
const previewButton = (page) => content(page).getByRole('button', { name: 'Preview permanent purge' });
const applyButton = (page) => content(page).locator('#apply-permanent-purge');
const summary = (page) => content(page).locator('p').first();
const operationReads = (fake) => count(fake, 'GET /api/purge/operation');

async function openPurgeTab(page) {
  await openDuplicates(page, 'form.exact-duplicate-group');
  await tab(page, 'purge');
  await expect(content(page).locator('#purge-preview-form')).toBeVisible();
}

// Ticks the copies at these places of the list and asks for a plan.
async function planPurge(page, places) {
  for (const place of places) await candidates(page).nth(place).check();
  await previewButton(page).click();
  await expect(title(page)).toHaveText('Confirm permanent purge');
}

// Confirms a plan of `n` files with both acts and applies it.
async function applyPlan(page, phrase) {
  await content(page).locator('#purge-backups-reviewed').check();
  await content(page).locator('#purge-confirmation').fill(phrase);
  await press(applyButton(page));
  await expect(title(page)).toHaveText('Permanent purge receipt');
}

test('the plan names its files and applies only with the backups box and the exact phrase', async ({ page, fake }) => {
  fake.state.addRecoveryCopy({ kind: 'retire', title: 'Marsh lantern, alternate', path: '/share/Art/Lanterns/marsh-alt.psd' });
  fake.state.addRecoveryCopy({ title: 'Second copy', path: '/share/Art/Incoming/second.psd', bytes: 2097152 });
  await openLibrary(page);
  await openPurgeTab(page);
  await expect(content(page)).toContainText('Permanently purge recovery copies');
  await expect(content(page).locator('#purge-retention')).toHaveValue('30');
  await expect(candidates(page)).toHaveCount(3);
  await expect(content(page).locator('.purge-candidates label').nth(1)).toContainText(' MiB · in recovery since ');
  await expect(content(page).locator('.purge-candidates label').nth(1)).toContainText(' · distinct variant, protected master required');
  await expect(content(page).locator('.purge-candidates label').nth(2)).not.toContainText('distinct variant');
  await expect(content(page)).toContainText('No permanent purge operations.');

  await planPurge(page, [0, 1, 2]);
  await expect(summary(page)).toHaveText('draft · 3 quarantine copies · minimum 30 days in recovery');
  await expect(content(page).locator('[data-duplicate-tab]')).toHaveCount(0);
  await expect(content(page).locator('label', { has: page.locator('#purge-confirmation') })).toHaveText('Type DELETE 3 FILES ');
  await expect(applyButton(page)).toHaveText('Permanently delete 3 quarantine files');
  await expect(content(page).locator('#purge-confirmation')).toHaveAttribute('autocomplete', 'off');
  await expect(content(page).locator('#purge-confirmation')).toHaveAttribute('spellcheck', 'false');
  const rows = content(page).locator('.file-plan-table tbody tr');
  await expect(rows).toHaveCount(3);
  await expect(rows.nth(1)).toContainText('Verified protected master required');
  await expect(rows.nth(2)).toContainText('2.00 MiBRetained originals rechecked');
  await expect(content(page)).toContainText('Protected master: /share/Art/Lanterns/.rovov-protected/marsh-alt.psdVerified or created before deletion; storage budgets apply.');

  // Both acts, each checked character for character.
  const box = content(page).locator('#purge-backups-reviewed');
  const field = content(page).locator('#purge-confirmation');
  for (const [typed, ticked, enabled] of [
    ['DELETE 3 FILES', false, false],
    ['DELETE 3 FILES', true, true],
    ['delete 3 files', true, false],
    ['DELETE 3 FILES ', true, false],
    [' DELETE 3 FILES', true, false],
    ['DELETE  3 FILES', true, false],
    ['DELETE 3 FILE', true, false],
    ['DELETE 3 FILES', true, true],
    ['DELETE 3 FILES', false, false],
  ]) {
    await box.setChecked(ticked);
    await field.fill(typed);
    await expect(applyButton(page), JSON.stringify([typed, ticked])).toBeEnabled({ enabled });
  }
  // Typed key by key, and Enter with a wrong phrase sends nothing.
  await box.check();
  await field.fill('');
  await field.pressSequentially('DELETE 3 FILE');
  await expect(applyButton(page)).toBeDisabled();
  await field.press('Enter');
  await field.pressSequentially('S');
  await expect(applyButton(page)).toBeEnabled();
  expect(count(fake, 'POST /api/purge/apply')).toBe(0);

  // A plan of one file speaks of one file.
  await press(content(page).locator('#purge-back'));
  await expect(content(page).locator('#purge-preview-form')).toBeVisible();
  await expect(candidates(page).first()).not.toBeChecked();
  await planPurge(page, [2]);
  await expect(summary(page)).toHaveText('draft · 1 quarantine copy · minimum 30 days in recovery');
  await expect(content(page).locator('label', { has: page.locator('#purge-confirmation') })).toHaveText('Type DELETE 1 FILE ');
  await expect(applyButton(page)).toHaveText('Permanently delete 1 quarantine file');
  await content(page).locator('#purge-backups-reviewed').check();
  await content(page).locator('#purge-confirmation').fill('DELETE 1 FILES');
  await expect(applyButton(page)).toBeDisabled();
  await content(page).locator('#purge-confirmation').fill('DELETE 1 FILE');
  await expect(applyButton(page)).toBeEnabled();
});

test('the retention is a whole number of days from 1 to 365; the plan asks for the ticked copies in list order', async ({ page, fake, pageGuard }) => {
  allowFailedAnswer(pageGuard, 400);
  allowFailedAnswer(pageGuard, 409);
  fake.state.addRecoveryCopy({ path: '/share/Art/Incoming/second.psd' });
  fake.state.addRecoveryCopy({ path: '/share/Art/Incoming/third.psd', at: '2026-11-10T08:00:00Z' });
  await openLibrary(page);
  await openPurgeTab(page);
  const retention = content(page).locator('#purge-retention');
  for (const days of ['0', '366', '2.5']) {
    await retention.fill(days);
    await previewButton(page).click();
    expect(await retention.evaluate((field) => field.validity.valid), days).toBe(false);
  }
  await settle(page);
  expect(count(fake, 'POST /api/purge/preview')).toBe(0);

  // Nothing ticked: the request goes out all the same, and the server's refusal is shown.
  await retention.fill('30');
  await previewButton(page).click();
  await expect(errorLine(page)).toHaveText('Choose the recovery copies to purge.');
  await expect(previewButton(page)).toBeEnabled();
  expect(fake.requests('POST /api/purge/preview').at(-1).json).toEqual({ ids: [], retentionDays: 30 });

  // A copy too young for the retention: refused, the form stays.
  const ids = await candidates(page).evaluateAll((boxes) => boxes.map((box) => box.getAttribute('data-purge-copy')));
  await candidates(page).nth(2).check();
  await previewButton(page).click();
  await expect(errorLine(page)).toContainText('fewer than 30 days');
  await candidates(page).nth(2).uncheck();
  await candidates(page).nth(1).check();
  await candidates(page).nth(0).check();
  await retention.fill('40');
  await previewButton(page).click();
  await expect(title(page)).toHaveText('Confirm permanent purge');
  expect(fake.requests('POST /api/purge/preview').at(-1).json).toEqual({ ids: ids.slice(0, 2), retentionDays: 40 });
  await expect(summary(page)).toHaveText('draft · 2 quarantine copies · minimum 40 days in recovery');
});

test('a running purge is followed every 2 seconds only while its view is on screen; View receipt resumes it', async ({ page, fake, pageGuard }) => {
  allowFailedAnswer(pageGuard, 500);
  for (let n = 2; n <= 7; n++) fake.state.addRecoveryCopy({ path: `/share/Art/Incoming/copy-${n}.psd` });
  await openLibrary(page, { clock: true });
  await openPurgeTab(page);
  await planPurge(page, [0, 1, 2, 3, 4, 5, 6]);
  await applyPlan(page, 'DELETE 7 FILES');
  await expect(summary(page)).toHaveText('queued · 7 quarantine copies · minimum 30 days in recovery');
  await expect(applyButton(page)).toHaveCount(0);
  const purged = content(page).locator('.file-plan-table tbody tr', { hasText: 'Permanently purged' });

  // queued (first read), applying, then one file per read. The next refresh is planned once the
  // page has handled the answer before it.
  const firstRead = page.waitForResponse((response) => response.url().includes('/api/purge/operation'));
  await page.clock.runFor(2000);
  await settle(page, await firstRead);
  expect(operationReads(fake)).toBe(1);
  await page.clock.runFor(2000);
  await expect(summary(page)).toContainText('applying · ');
  await page.clock.runFor(2000);
  await expect(purged).toHaveCount(1);

  // Back to the list: the refresh ends there, and a read already on its way paints nothing.
  const reading = fake.on('GET /api/purge/operation').hold();
  await page.clock.runFor(2000);
  await reading.waitForHeld();
  await press(content(page).locator('#purge-back'));
  await expect(content(page).locator('#purge-preview-form')).toBeVisible();
  reading.open();
  await answered(page, fake, 'GET /api/purge/operation');
  await expect(title(page)).toHaveText('Duplicate review');
  await expect(content(page).locator('#purge-preview-form')).toBeVisible();
  const history = content(page).locator('[data-purge-history]');
  await expect(history).toHaveCount(1);
  const reads = operationReads(fake);
  await page.clock.runFor(6000);
  expect(operationReads(fake)).toBe(reads);

  // View receipt shows it and resumes the refresh.
  await press(history);
  await expect(title(page)).toHaveText('Permanent purge receipt');
  await page.clock.runFor(2000);
  await expect.poll(() => operationReads(fake)).toBe(reads + 2);

  // Another tool of the dialog: nothing paints over what the user types there.
  await page.evaluate(() => manageVocabulary());
  await expect(title(page)).toHaveText('Vocabulary & aliases');
  await page.locator('#vocabulary-new-name').fill('half-typed name');
  await page.clock.runFor(6000);
  expect(operationReads(fake)).toBe(reads + 2);
  await expect(page.locator('#vocabulary-new-name')).toHaveValue('half-typed name');

  // A failed refresh says why and ends the refreshing.
  await page.evaluate(() => reviewDuplicates('purge'));
  await press(content(page).locator('[data-purge-history]'));
  await expect(title(page)).toHaveText('Permanent purge receipt');
  fake.on('GET /api/purge/operation').once().fail(500, 'The purge journal is unavailable.');
  await page.clock.runFor(2000);
  await expect(errorLine(page)).toHaveText('The purge journal is unavailable.');
  await expect(title(page)).toHaveText('Permanent purge receipt');
  await page.clock.runFor(6000);
  expect(operationReads(fake)).toBe(reads + 4);

  // Closing the dialog ends it too.
  await page.evaluate(() => reviewDuplicates('purge'));
  await press(content(page).locator('[data-purge-history]'));
  await expect(title(page)).toHaveText('Permanent purge receipt');
  await press(page.locator('#close-organize'));
  await page.clock.runFor(6000);
  expect(operationReads(fake)).toBe(reads + 5);
  await expect(page.locator('#organize-dialog')).not.toHaveAttribute('open', '');

  // Its last file purged, the operation is finished and the refreshing stops by itself. Duplicate
  // review opens again on the tab shown last.
  await openDuplicates(page, '#purge-preview-form');
  await press(content(page).locator('[data-purge-history]'));
  await expect(title(page)).toHaveText('Permanent purge receipt');
  await expect(summary(page)).toContainText('completed · ');
  await expect(purged).toHaveCount(7);
  const done = operationReads(fake);
  await page.clock.runFor(6000);
  expect(operationReads(fake)).toBe(done);
});

test('a refused apply keeps the plan; the receipt file is the record as received, in its own name', async ({ page, fake, pageGuard }) => {
  allowFailedAnswer(pageGuard, 409);
  await openLibrary(page);
  await openPurgeTab(page);
  await planPurge(page, [0]);
  fake.on('POST /api/purge/apply').once().fail(409, 'A planned copy is no longer in recovery storage. Preview the purge again.');
  await content(page).locator('#purge-backups-reviewed').check();
  await content(page).locator('#purge-confirmation').fill('DELETE 1 FILE');
  await press(applyButton(page));
  await expect(errorLine(page)).toHaveText('A planned copy is no longer in recovery storage. Preview the purge again.');
  await expect(title(page)).toHaveText('Confirm permanent purge');
  await expect(applyButton(page)).toBeEnabled();
  expect(fake.requests('POST /api/purge/apply').at(-1).json).toEqual({ id: 'purge-001', confirmation: 'DELETE 1 FILE', backupReviewed: true });

  // A finished record with members the page never reads.
  const record = {
    id: 'purge-77',
    state: 'completed',
    created: '2026-11-17T09:30:00Z',
    error: 'One file was missing.',
    details: {
      days: 60,
      files: [
        { quarantineId: 'q1', path: '/share/.rovov-recovery/one.psd', hash: 'aa11', bytes: 1048576, uniqueVariant: false, media: {} },
        { quarantineId: 'q2', path: '/share/.rovov-recovery/two.psd', hash: 'bb22', bytes: 3145728, uniqueVariant: true, protectedPath: '/share/.rovov-protected/two.psd', media: {} },
      ],
      keepers: [{ path: '/share/Art/one.psd', hash: 'cc33' }],
      deleted: ['q1'],
      uncertainMissing: ['q2'],
      verifier: { build: 'r41' },
    },
    journal: [{ at: '2026-11-17T09:31:00Z', deleted: 'q1' }],
  };
  fake.on('GET /api/purge/operation').reply(200, record);
  fake.on('GET /api/purge').reply(200, { defaultRetentionDays: 30, files: [], history: [{ id: 'purge-77', state: 'completed', created: record.created, actor: 'Olvar Renn', error: record.error }] });
  await page.evaluate(() => reviewDuplicates('purge'));
  await expect(content(page).locator('.revision .form-error')).toHaveText('One file was missing.');
  await expect(previewButton(page)).toBeDisabled();
  await expect(content(page)).toContainText('No recovery files available for purge.');
  await press(content(page).locator('[data-purge-history]'));
  await expect(title(page)).toHaveText('Permanent purge receipt');
  await expect(summary(page)).toHaveText('completed · 2 quarantine copies · minimum 60 days in recovery');
  await expect(content(page).locator('p.form-error').first()).toHaveText('One file was missing.');
  const rows = content(page).locator('.file-plan-table tbody tr');
  await expect(rows.nth(0)).toContainText('1.00 MiBRetained originals recheckedPermanently purged');
  await expect(rows.nth(1)).toContainText('3.00 MiBVerified protected master requiredMissing without journal confirmation — review');
  await expect(content(page)).toContainText('SHA-256 cc33');
  await expect(applyButton(page)).toHaveCount(0);

  const download = page.waitForEvent('download');
  await press(content(page).locator('#purge-receipt-download'));
  const file = await download;
  expect(file.suggestedFilename()).toBe('NeskRovov-purge-purge-77.json');
  expect(fs.readFileSync(await file.path(), 'utf8')).toBe(JSON.stringify(record, null, 2));
});

test('a tab or receipt that cannot be read keeps the content on screen, whose buttons still act', async ({ page, fake, pageGuard }) => {
  allowFailedAnswer(pageGuard, 500);
  await openLibrary(page);
  await openPurgeTab(page);

  fake.on('GET /api/duplicates/near').once().fail(500, 'The comparison index is offline.');
  await tab(page, 'near');
  await expect(errorLine(page)).toHaveText('The comparison index is offline.');
  await planPurge(page, [0]);
  await expect(summary(page)).toHaveText('draft · 1 quarantine copy · minimum 30 days in recovery');

  fake.on('GET /api/purge').once().fail(500, 'The recovery index is offline.');
  await press(content(page).getByRole('button', { name: 'Back to recovery files' }));
  await expect(errorLine(page)).toHaveText('The recovery index is offline.');
  await applyPlan(page, 'DELETE 1 FILE');
  expect(count(fake, 'POST /api/purge/apply')).toBe(1);

  await press(content(page).getByRole('button', { name: 'Back to recovery files' }));
  const history = content(page).getByRole('button', { name: 'View receipt' });
  await expect(history).toHaveCount(1);
  fake.on('GET /api/purge/operation').once().fail(500, 'The receipt store is offline.');
  await press(history);
  await expect(errorLine(page)).toHaveText('The receipt store is offline.');
  await expect(title(page)).toHaveText('Duplicate review');
  await press(history);
  await expect(title(page)).toHaveText('Permanent purge receipt');
});

test('a plan or an apply answered after the user left the purge is told in the status line', async ({ page, fake, pageGuard }) => {
  allowFailedAnswer(pageGuard, 409);
  await openLibrary(page);
  await openPurgeTab(page);
  const confirm = async () => {
    await content(page).locator('#purge-backups-reviewed').check();
    await content(page).locator('#purge-confirmation').fill('DELETE 1 FILE');
  };

  // A plan that arrives after the user went to another tab: the tab stays.
  const planning = fake.on('POST /api/purge/preview').once().hold();
  await candidates(page).nth(0).check();
  await previewButton(page).click();
  await planning.waitForHeld();
  await tab(page, 'exact');
  await expect(content(page).locator('form.exact-duplicate-group').first()).toBeVisible();
  planning.release();
  await expect(toast(page)).toHaveText('The purge plan arrived after you left it; preview it again to review it.');
  await expect(content(page).locator('[data-duplicate-tab="exact"]')).toHaveAttribute('aria-current', 'page');

  // An apply refused after the user went back to the recovery files.
  await tab(page, 'purge');
  await planPurge(page, [0]);
  await confirm();
  const refused = fake.on('POST /api/purge/apply').once().hold().fail(409, 'A planned copy is no longer in recovery storage. Preview the purge again.');
  await press(applyButton(page));
  await refused.waitForHeld();
  await press(content(page).locator('#purge-back'));
  await expect(content(page).locator('#purge-preview-form')).toBeVisible();
  refused.release();
  await expect(toast(page)).toHaveText('A planned copy is no longer in recovery storage. Preview the purge again.');
  await expect(toast(page)).toHaveClass(/\berror\b/);
  await expect(errorLine(page)).toHaveText('');

  // An apply the server queued after the user closed the dialog: it stays closed.
  await planPurge(page, [0]);
  await confirm();
  const applying = fake.on('POST /api/purge/apply').once().hold();
  await press(applyButton(page));
  await applying.waitForHeld();
  await press(page.locator('#close-organize'));
  applying.release();
  await expect(toast(page)).toHaveText('Permanent purge started. Its receipt is under Purge history.');
  await expect(dialog(page)).not.toHaveAttribute('open', '');
  expect(count(fake, 'POST /api/purge/apply')).toBe(2);
});

test('a size the server does not give reads "size unverified" in the candidates, the plan and a retirement', async ({ page, fake }) => {
  fake.state.addRecoveryCopy({ path: '/share/Art/Incoming/second.psd', bytes: 2097152 });
  const withoutBytes = (pick) => (reply) => {
    const answer = JSON.parse(reply.body.toString('utf8'));
    delete pick(answer).bytes;
    return answer;
  };
  fake.on('GET /api/purge').transform(withoutBytes((answer) => answer.files[0]));
  fake.on('POST /api/purge/preview').transform(withoutBytes((answer) => answer.details.files[0]));
  fake.on('POST /api/duplicates/near/retire-preview').transform(withoutBytes((answer) => answer.selected));
  await openLibrary(page);
  await openPurgeTab(page);
  const labels = content(page).locator('.purge-candidates label');
  await expect(labels.nth(0).locator('small')).toContainText('size unverified · in recovery since ');
  await expect(labels.nth(1).locator('small')).toContainText('2.00 MiB · in recovery since ');
  await planPurge(page, [0, 1]);
  const rows = content(page).locator('.file-plan-table tbody tr');
  await expect(rows.nth(0).locator('td').nth(1)).toContainText('size unverifiedRetained originals rechecked');
  await expect(rows.nth(1).locator('td').nth(1)).toContainText('2.00 MiBRetained originals rechecked');

  await press(content(page).locator('#purge-back'));
  await tab(page, 'near');
  await press(content(page).locator('section.near-pair').first().getByRole('button', { name: 'Retire left source…' }));
  await expect(title(page)).toHaveText('Retire a distinct source variant');
  const [moving, keeping] = [0, 1].map((n) => content(page).locator('.retirement-comparison > section').nth(n));
  await expect(moving).toContainText(' · size unverified · ');
  await expect(keeping).toContainText(' MiB · ');
  await expect(content(page)).not.toContainText('NaN');
});

test.describe('for a librarian', () => {
  test.use({ studio: { assets: 40, pageSize: 12, role: 'librarian' } });

  test('the purge is not drawn, whether asked for directly or by the tab shown last', async ({ page, fake }) => {
    await openLibrary(page);
    await page.evaluate(() => reviewPermanentPurge());
    await expect(title(page)).toHaveText('Duplicate review');
    await expect(content(page).locator('[data-duplicate-tab="exact"]')).toHaveAttribute('aria-current', 'page');
    await press(page.locator('#close-organize'));

    await page.evaluate(() => { duplicateTab = 'purge'; });
    await openDuplicates(page, 'form.exact-duplicate-group');
    await expect(content(page).locator('[data-duplicate-tab="exact"]')).toHaveAttribute('aria-current', 'page');
    await expect(content(page).locator('#purge-preview-form, [data-duplicate-tab="purge"]')).toHaveCount(0);
    expect(count(fake, 'GET /api/purge')).toBe(0);
  });
});
