// Duplicate review's exact tab, recovery tab and relink tab: the removal guard, filters and paging,
// removal into recovery storage and restoring it, and what each role may do.
'use strict';
const { test } = require('../harness/fixtures');
const {
  expect, dialog, title, content, errorLine, toast, openLibrary, openDuplicates, tab, answered, count, press, settle, allowFailedAnswer,
} = require('./helpers');

test.use({ studio: { assets: 40, pageSize: 12 } });
test.describe.configure({ timeout: 120000 });

const groups = (page) => content(page).locator('form.exact-duplicate-group');
const operations = (page) => content(page).locator('section.revision');

// Lets the recovery tab's refresh come due and waits until it shows the newest operation in `state`.
async function refreshTo(page, state) {
  await page.clock.runFor(2000);
  await expect(operations(page).first().locator('strong')).toHaveText(state);
}

// Ticks the first `ticks` copies of a group, chooses how many paths to keep, and reads the guard.
async function removalState(page, index, ticks, keep) {
  return groups(page).nth(index).evaluate((form, [n, kept]) => {
    form.querySelectorAll('.duplicate-file input').forEach((box, i) => { box.checked = i < n; });
    form.querySelector('.keep-duplicates').value = String(kept);
    form.querySelector('.keep-duplicates').dispatchEvent(new Event('change', { bubbles: true }));
    return [form.querySelector('.duplicate-selection').textContent, !form.querySelector('button[type="submit"]').disabled];
  }, [ticks, keep]);
}

function craftedGroups(fake) {
  const fileId = fake.state.list().find((e) => e.mediaFileId).mediaFileId;
  const media = { preview: `/api/quick-preview/${fileId}/preview`, thumbnail: `/api/quick-preview/${fileId}/thumbnail` };
  const files = (n, prefix) => Array.from({ length: n }, (_, i) => ({ fileId: `${prefix}-${i}`, path: `/share/Art/${prefix}/copy-${i}.psd`, artists: [], favoritedBy: [] }));
  return [
    { hash: 'five-of-three', copies: 5, bytes: 3300000, preview: media, files: [{ fileId: 'a-0', path: '/share/Art/a/one.psd', artists: ['Ilse Marrow', 'Tomas Wren'], favoritedBy: ['Olvar', 'Kesp'] }, ...files(2, 'a').slice(1)].concat(files(1, 'a2')) },
    { hash: 'two', copies: 2, bytes: 1048576, preview: media, files: files(2, 'b') },
    { hash: 'quick', copies: 3, bytes: 1048576, viewingPreview: media, files: files(3, 'c') },
    { hash: 'text', copies: 3, bytes: 2048, text: 'Palette: teal, amber.', files: files(3, 'd') },
    { hash: 'none', copies: 3, bytes: 2048, files: files(3, 'e') },
    { hash: 'big', copies: 150, bytes: 1048576, preview: media, files: files(101, 'f') },
  ];
}

test('the removal guard: ticked copies, unlisted copies, the paths to keep and a preview of the group’s own', async ({ page, fake, pageGuard }) => {
  allowFailedAnswer(pageGuard, 409);
  const crafted = craftedGroups(fake);
  fake.on('GET /api/duplicates/exact').reply(200, { groups: crafted, hasMore: false });
  await openLibrary(page);
  await openDuplicates(page, 'form.exact-duplicate-group');

  const first = groups(page).first();
  await expect(first.locator('h3')).toHaveText('5 exact copies · 3.15 MiB each');
  await expect(first.locator('.duplicate-file').first()).toHaveText('/share/Art/a/one.psdIlse Marrow, Tomas Wren · ★ Olvar, Kesp');
  await expect(first.locator('.duplicate-file small').nth(1)).toHaveText('Uncredited');
  await expect(first).toContainText('Showing the first 3 copies. Remove a batch and refresh for the remaining paths.');
  await expect(first.locator('.duplicate-selection')).toHaveText('No copies selected.');
  await expect(first.getByRole('button', { name: 'Remove selected copies' })).toBeDisabled();
  await expect(groups(page).nth(2)).toContainText('Quick view of this exact file. Verified cleanup preview is still being prepared; removal remains unavailable here.');
  await expect(groups(page).nth(3).locator('pre.duplicate-text')).toHaveText('Palette: teal, amber.');
  await expect(groups(page).nth(4)).toContainText('Preview is still being prepared. Removal stays unavailable here until this group has a visual or text preview.');

  const table = [
    // group, ticked, keep, status, enabled
    [0, 3, 2, '3 selected for recoverable removal; 2 paths remain.', true],
    [0, 3, 1, '3 selected for recoverable removal; 2 paths remain.', true],
    [0, 0, 2, 'No copies selected.', false],
    [1, 1, 2, '1 selected for recoverable removal; 1 paths remain.', false],
    [1, 1, 1, '1 selected for recoverable removal; 1 paths remain.', true],
    [1, 2, 1, '2 selected for recoverable removal; 0 paths remain.', false],
    [2, 1, 1, '1 selected for recoverable removal; 2 paths remain.', false],
    [3, 1, 2, '1 selected for recoverable removal; 2 paths remain.', true],
    [3, 2, 2, '2 selected for recoverable removal; 1 paths remain.', false],
    [3, 1, 1, '1 selected for recoverable removal; 2 paths remain.', true],
    [4, 1, 1, '1 selected for recoverable removal; 2 paths remain.', false],
    [5, 1, 2, '1 selected for recoverable removal; 149 paths remain.', true],
    [5, 100, 2, '100 selected for recoverable removal; 50 paths remain.', true],
    [5, 101, 2, '101 selected for recoverable removal; 49 paths remain.', false],
  ];
  for (const [index, ticks, keep, status, enabled] of table) {
    expect(await removalState(page, index, ticks, keep), `group ${index}, ${ticks} ticked, keep ${keep}`).toEqual([status, enabled]);
  }

  // A refused removal: the server's words, and the guard decides the button again.
  const remove = fake.on('POST /api/duplicates/remove').once().hold().fail(409, 'A retained copy no longer matches its checksum.');
  await first.locator('.duplicate-file input').nth(0).check();
  await first.locator('.duplicate-file input').nth(2).check();
  await first.locator('.keep-duplicates').selectOption('1');
  await press(first.getByRole('button', { name: 'Remove selected copies' }));
  await remove.waitForHeld();
  await expect(first.getByRole('button', { name: 'Remove selected copies' })).toBeDisabled();
  expect(fake.requests('POST /api/duplicates/remove')[0].json).toEqual({ hash: 'five-of-three', fileIds: ['a-0', 'a2-0'], keep: 1 });
  remove.release();
  await expect(errorLine(page)).toHaveText('A retained copy no longer matches its checksum.');
  await expect(first.getByRole('button', { name: 'Remove selected copies' })).toBeEnabled();
  await expect(title(page)).toHaveText('Duplicate review');

  // The group picture opens in the large viewer over the dialog.
  await press(first.locator('button.duplicate-preview'));
  await expect(page.locator('#preview-dialog')).toHaveAttribute('open', '');
  await expect(page.locator('#preview-caption')).toHaveText('Exact-byte duplicate group');
  const large = page.locator('#large-preview img');
  await expect(large).toHaveAttribute('alt', 'Exact duplicate artwork');
  await expect(large).toHaveAttribute('data-preview-src', crafted[0].preview.thumbnail);
  await expect(large).toHaveAttribute('data-preview-full', crafted[0].preview.preview);
  await expect(dialog(page)).toHaveAttribute('open', '');
});

test('filters and paging: a filter change starts again at the first page', async ({ page, fake }) => {
  await openLibrary(page);
  await openDuplicates(page, 'form.exact-duplicate-group');
  const asked = () => fake.requests('GET /api/duplicates/exact').map((e) => Object.fromEntries(e.query));
  await expect(groups(page)).toHaveCount(10);
  await expect(page.locator('#previous-duplicate-groups')).toBeDisabled();
  await press(page.locator('#next-duplicate-groups'));
  await expect(page.locator('#next-duplicate-groups')).toBeDisabled();
  await expect(groups(page)).toHaveCount(4);
  await press(page.locator('#previous-duplicate-groups'));
  await expect(groups(page)).toHaveCount(10);
  await press(page.locator('#next-duplicate-groups'));
  await expect(groups(page)).toHaveCount(4);
  await page.locator('#duplicate-scope').selectOption('all');
  await expect(groups(page)).toHaveCount(10);
  await expect(page.locator('#duplicate-scope')).toHaveValue('all');
  await page.locator('#duplicate-minimum').selectOption('2');
  await expect.poll(() => asked().length).toBe(6);
  await answered(page, fake, 'GET /api/duplicates/exact');
  await expect(page.locator('#duplicate-minimum')).toHaveValue('2');
  expect(asked()).toEqual([
    { minimum: '3', offset: '0', scope: 'visual' },
    { minimum: '3', offset: '10', scope: 'visual' },
    { minimum: '3', offset: '0', scope: 'visual' },
    { minimum: '3', offset: '10', scope: 'visual' },
    { minimum: '3', offset: '0', scope: 'all' },
    { minimum: '2', offset: '0', scope: 'all' },
  ]);
  // The review keeps its tab, filters and page for the next opening.
  await press(page.locator('#next-duplicate-groups'));
  await expect(page.locator('#previous-duplicate-groups')).toBeEnabled();
  await press(page.locator('#close-organize'));
  await openDuplicates(page, 'form.exact-duplicate-group');
  expect(asked().at(-1)).toEqual({ minimum: '2', offset: '10', scope: 'all' });
  await tab(page, 'recovery');
  await expect(operations(page).first()).toBeVisible();
  await press(page.locator('#close-organize'));
  await openDuplicates(page, 'section.revision');
  await expect(content(page).locator('[data-duplicate-tab="recovery"]')).toHaveAttribute('aria-current', 'page');
});

test('removed copies go to recovery storage, the tab follows the operation, and a restore brings them back', async ({ page, fake, pageGuard }) => {
  allowFailedAnswer(pageGuard, 500);
  await openLibrary(page, { clock: true });
  await openDuplicates(page, 'form.exact-duplicate-group');
  const [group] = fake.state.duplicates.groups;
  const first = groups(page).first();
  await expect(first).toHaveAttribute('data-exact-hash', group.hash);
  await expect(first.locator('.duplicate-file')).toHaveCount(5);
  const paths = group.copies.map((c) => c.path);
  await first.locator('.duplicate-file input').nth(1).check();
  await first.locator('.duplicate-file input').nth(3).check();
  await expect(first.locator('.duplicate-selection')).toHaveText('2 selected for recoverable removal; 3 paths remain.');
  await press(first.getByRole('button', { name: 'Remove selected copies' }));
  await expect(toast(page)).toHaveText('Copy removal queued. Checksums are rechecked before moving files.');
  expect(fake.requests('POST /api/duplicates/remove')[0].json).toEqual({ hash: group.hash, fileIds: [group.copies[1].fileId, group.copies[3].fileId], keep: 2 });

  await expect(operations(page).first().locator('strong')).toHaveText('Remove copies · queued');
  const created = await page.evaluate((iso) => new Date(iso).toLocaleString(), fake.state.duplicates.operations[0].created);
  await expect(operations(page).first().locator('p').first()).toHaveText(`2 selected · Olvar Renn · ${created}`);
  await expect(operations(page).first().locator('[data-show-recovery]')).toHaveCount(0);
  // Refreshed every 2 seconds while the operation runs, and no more once it has finished.
  await refreshTo(page, 'Remove copies · applying');
  await refreshTo(page, 'Remove copies · completed');
  const reads = count(fake, 'GET /api/duplicates/operations');
  await page.clock.runFor(6000);
  expect(count(fake, 'GET /api/duplicates/operations')).toBe(reads);

  // The seeded history below: an earlier removal with its copy, and a failed one.
  await expect(operations(page).nth(2).locator('.form-error')).toHaveText('Checksum of a retained copy changed; nothing was moved.');
  await expect(operations(page).nth(2).locator('button')).toHaveCount(0);

  // Copies that cannot be read leave the area empty and say nothing; the next try shows them.
  fake.on('GET /api/duplicates/recovery').once().fail(500, 'Recovery storage is offline.');
  await press(operations(page).first().getByRole('button', { name: 'View 2 recovery copies' }));
  await fake.waitForRequest('GET /api/duplicates/recovery');
  await settle(page);
  await expect(operations(page).first().locator('[data-recovery-files]')).toBeEmpty();
  await expect(errorLine(page)).toHaveText('');
  await press(operations(page).first().getByRole('button', { name: 'View 2 recovery copies' }));
  const rows = operations(page).first().locator('.recovery-file');
  await expect(rows).toHaveCount(2);
  await expect(rows.first().locator('small')).toHaveText(`Original: ${paths[1]}Recovery: ${fake.state.duplicates.recovery.find((r) => r.copy.path === paths[1]).trash_path}`);
  await expect(rows.first().locator('img')).toHaveAttribute('alt', group.copies[0].title);

  await tab(page, 'exact');
  await expect(groups(page).first().locator('.duplicate-file')).toHaveCount(3);

  await tab(page, 'recovery');
  await press(operations(page).first().getByRole('button', { name: 'Restore original paths' }));
  await expect(toast(page)).toHaveText('Restore queued. Existing files will not be overwritten.');
  expect(fake.requests('POST /api/duplicates/restore').map((e) => e.json)).toEqual([{ id: fake.state.duplicates.operations[1].id }]);
  await expect(operations(page).first().locator('strong')).toHaveText('Restore · queued');
  await refreshTo(page, 'Restore · applying');
  await refreshTo(page, 'Restore · completed');
  await expect(operations(page).nth(1).locator('[data-show-recovery]')).toHaveCount(0);

  await tab(page, 'exact');
  await expect(groups(page).first().locator('.duplicate-file')).toHaveCount(5);
  expect(await groups(page).first().locator('.duplicate-file > span').evaluateAll((spans) => spans.map((s) => s.firstChild.textContent)).then((shown) => shown.sort())).toEqual([...paths].sort());

  // A restore never overwrites: a file that took the former path keeps it, and the operation says so.
  await tab(page, 'recovery');
  const seeded = operations(page).filter({ hasText: 'View 1 recovery copies' });
  fake.state.placeFile(fake.state.duplicates.recovery[0].copy.path);
  await press(seeded.getByRole('button', { name: 'Restore original paths' }));
  await expect(operations(page).first().locator('strong')).toHaveText('Restore · queued');
  await refreshTo(page, 'Restore · applying');
  await refreshTo(page, 'Restore · completed');
  await expect(operations(page).first().locator('.form-error')).toHaveText(`1 copy was not restored: a file already exists at ${fake.state.duplicates.recovery[0].copy.path}.`);
});

test('librarians review and relink; removal and recovery stay with administrators', async ({ page, fake, pageGuard }) => {
  allowFailedAnswer(pageGuard, 409);
  const [missing, live, other, touched] = fake.state.list().filter((e) => !e.record.sourceState).slice(2, 6).map((e) => e.record.id);
  const relinkable = fake.state.addRelinkCopy({ missing, live });
  fake.state.addRelinkCopy({ missing: other, version: 2 });
  fake.state.signInAs('librarian');
  await openLibrary(page);
  await openDuplicates(page, 'form.exact-duplicate-group');
  await expect(content(page).locator('[data-duplicate-tab]')).toHaveText(['Exact duplicates', 'Near duplicates', 'Recoverable removals', 'Reconnect missing sources']);
  await expect(groups(page).first().locator('.duplicate-file input').first()).toBeDisabled();
  await expect(groups(page).first()).toContainText('A studio administrator can remove physical copies after review.');
  await expect(content(page).locator('.keep-duplicates, button[type="submit"]')).toHaveCount(0);

  await tab(page, 'recovery');
  await expect(content(page).locator('p')).toHaveText('Administrators manage physical source removal and restoration.');
  expect(count(fake, 'GET /api/duplicates/operations')).toBe(0);

  await tab(page, 'relink');
  const copies = content(page).locator('section.revision');
  await expect(copies).toHaveCount(2);
  await expect(content(page).locator('[data-duplicate-tab]').first()).toBeVisible();
  expect(await content(page).evaluate((c) => c.firstElementChild.matches('.duplicate-tabs'))).toBe(true);
  const offered = content(page).getByRole('button', { name: 'Retain this missing record and reconnect its source' });
  // Only the untouched copy onto its missing candidate: not the live candidate, not the touched copy.
  await expect(offered).toHaveCount(1);
  await expect(offered).toHaveAttribute('data-relink-from', relinkable);
  await expect(offered).toHaveAttribute('data-relink-to', missing);
  await expect(copies.first()).toContainText(`${fake.state.entry(missing).record.metadata.title} · missing`);
  await expect(copies.first()).toContainText(`${fake.state.entry(live).record.metadata.title} · live`);

  // Another editor touched the record since: the server refuses, the button comes back.
  const version = fake.state.entry(missing).record.version;
  fake.state.updateAsset(missing, {});
  await press(offered);
  await expect(errorLine(page)).toHaveText('A record changed since the review was loaded. Review the copies again.');
  await expect(offered).toBeEnabled();
  expect(fake.requests('POST /api/relink')[0].json).toEqual({ from: relinkable, to: missing, fromVersion: 1, toVersion: version });

  await tab(page, 'relink');
  await expect(offered).toHaveAttribute('data-to-version', String(version + 1));
  const catalogueReads = count(fake, 'GET /api/catalog');
  await press(offered);
  await expect(toast(page)).toHaveText('Source reconnected. Metadata and favorites retained.');
  expect(count(fake, 'GET /api/catalog')).toBeGreaterThan(catalogueReads);
  await expect(copies).toHaveCount(1);
  expect(fake.state.entry(missing).record.sourceState).toBeUndefined();

  // Viewers see the copies but cannot reconnect; administrators also get the purge tab.
  fake.state.addRelinkCopy({ missing: touched });
  for (const [role, tabs] of [['viewer', 4], ['admin', 5]]) {
    fake.state.signInAs(role);
    await openLibrary(page);
    await openDuplicates(page, 'section.revision, form.exact-duplicate-group');
    await expect(content(page).locator('[data-duplicate-tab]'), role).toHaveCount(tabs);
    await tab(page, 'relink');
    await expect(content(page).locator('section.revision').first()).toBeVisible();
    await expect(content(page).locator('[data-relink-from]'), role).toHaveCount(role === 'admin' ? 1 : 0);
    if (role === 'admin') await expect(content(page).locator('[data-duplicate-tab="purge"]')).toHaveText('Permanent purge');
  }
});
