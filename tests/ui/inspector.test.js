// The inspector: inspect and close against racing answers, what the panel shows, its desktop
// actions with and without the host bridge, links, downloads, verification and revisions.
'use strict';
const { test, expect, expectNoHostileScript } = require('./harness/fixtures');
const { SMALL_STUDIO, firstPage, openLibrary, card, cardIds, inspectCard, settle, press, allowFailedAnswer, titleOf } = require('./support/library');

test.use({ studio: SMALL_STUDIO });

const panel = (page) => page.locator('#inspector');
const toast = (page) => page.locator('#toast');

// An asset of the library's first page that `pick` accepts, changed by `change` before the page loads.
function asset(fake, pick = () => true, change = () => {}) {
  const record = firstPage(fake).find((r) => !r.demo && r.files.length > 0 && pick(r));
  change(record);
  return record;
}

async function openAsset(page, fake, id) {
  await openLibrary(page);
  await inspectCard(page, id);
  await expect(panel(page).locator('h2')).toHaveText(titleOf(fake, id));
}

test.describe('inspect and close while answers race', () => {
  test('a record that arrives after a newer inspect is dropped', async ({ page, fake }) => {
    await openLibrary(page);
    const [a, b] = await cardIds(page, 2);
    const held = fake.on(`GET /api/assets/${a}`).hold();
    await press(card(page, a).locator('button.art'));
    await held.waitForHeld();
    await inspectCard(page, b);
    const late = page.waitForResponse((r) => r.url().endsWith(`/api/assets/${a}`));
    held.release();
    await settle(page, await late);
    await expect(panel(page).locator('h2')).toHaveText(titleOf(fake, b));
    expect(new URL(page.url()).searchParams.getAll('asset')).toEqual([b]);
    expect(await page.evaluate(() => window.inspectedAsset.id)).toBe(b);
    expect(fake.requests(`GET /api/history/${a}`)).toHaveLength(0);
  });

  test('closing before the record arrives shows nothing', async ({ page, fake }) => {
    await openLibrary(page);
    const [a] = await cardIds(page, 1);
    const held = fake.on(`GET /api/assets/${a}`).hold();
    await press(card(page, a).locator('button.art'));
    await held.waitForHeld();
    await page.keyboard.press('Escape');
    const late = page.waitForResponse((r) => r.url().endsWith(`/api/assets/${a}`));
    held.release();
    await settle(page, await late);
    await expect(panel(page)).toBeHidden();
    await expect(page.locator('body')).not.toHaveClass(/inspector-open/);
    expect(new URL(page.url()).searchParams.has('asset')).toBe(false);
    expect(fake.requests(`GET /api/history/${a}`)).toHaveLength(0);
  });

  test('a history that arrives after the panel moved on is dropped', async ({ page, fake }) => {
    await openLibrary(page);
    const [a, b] = await cardIds(page, 2);
    fake.state.addHistory(a, { before: { status: 'In review' }, after: { status: 'Approved' }, actor: 'Ivo Petrel' });
    const held = fake.on(`GET /api/history/${a}`).hold();
    await press(card(page, a).locator('button.art'));
    await held.waitForHeld();
    await expect(page.locator('#history')).toHaveText('Loading…');
    await inspectCard(page, b);
    const historyOfB = await page.locator('#history').innerText();
    const late = page.waitForResponse((r) => r.url().endsWith(`/api/history/${a}`));
    held.release();
    await settle(page, await late);
    await expect(page.locator('#history')).toHaveText(historyOfB);
    await expect(page.locator('#history')).not.toContainText('Ivo Petrel');
  });

  test('after closing, focus returns to the card', async ({ page }) => {
    await openLibrary(page);
    const [a] = await cardIds(page, 1);
    await inspectCard(page, a);
    await press(panel(page).locator('#close-inspector'));
    await expect(panel(page)).toBeHidden();
    await expect(card(page, a).locator('button.art')).toBeFocused();
    expect(new URL(page.url()).searchParams.has('asset')).toBe(false);
  });

  test('a failed record read is reported and leaves the panel as it was', async ({ page, fake, pageGuard }) => {
    allowFailedAnswer(pageGuard, 503);
    await openLibrary(page);
    const [a, b] = await cardIds(page, 2);
    await inspectCard(page, a);
    fake.on(`GET /api/assets/${b}`).fail(503, 'Catalogue is reindexing').once();
    await press(card(page, b).locator('button.art'));
    await expect(toast(page)).toHaveText('Catalogue is reindexing');
    await expect(toast(page)).toHaveClass(/error/);
    await expect(panel(page).locator('h2')).toHaveText(titleOf(fake, a));
  });

  test('a failed history read shows its message in the history area', async ({ page, fake, pageGuard }) => {
    allowFailedAnswer(pageGuard, 500);
    await openLibrary(page);
    const [a] = await cardIds(page, 1);
    fake.on(`GET /api/history/${a}`).fail(500, 'History store offline');
    await press(card(page, a).locator('button.art'));
    await expect(page.locator('#history')).toHaveText('History store offline');
  });
});

test.describe('the panel', () => {
  test('lists history entries with the changed fields, the actor and the local time', async ({ page, fake }) => {
    const { id } = asset(fake);
    fake.state.history.set(id, []);
    fake.state.addHistory(id, {
      before: { status: 'In review', tags: ['night'], notes: 'same' },
      after: { status: 'Approved', tags: ['night', 'final'], notes: 'same', customKey: 'x' },
      actor: 'Thiane Morrow',
    });
    await openAsset(page, fake, id);
    const [entry] = fake.state.history.get(id);
    const when = await page.evaluate((at) => new Date(at).toLocaleString(), entry.at);
    const block = page.locator('#history .history-entry');
    await expect(block).toHaveCount(1);
    await expect(block.locator('div')).toHaveText(['Artwork approval: Approved', 'Tags: night, final', 'customKey: x']);
    await expect(block.locator('small')).toHaveText(`Thiane Morrow · ${when}`);
  });

  test('an asset without edits reads "No metadata edits yet."', async ({ page, fake }) => {
    const { id } = asset(fake, (r) => !fake.state.history.has(r.id));
    await openAsset(page, fake, id);
    await expect(page.locator('#history')).toHaveText('No metadata edits yet.');
  });

  test('a file with a recovery copy offers Reveal on that copy and no Open', async ({ page, fake, bridge }) => {
    const recovery = '/share/Art/.quarantine/f-recovered.psd';
    const { id, files } = asset(fake, () => true, (r) => {
      r.files[0].quarantinePath = recovery;
      r.files[0].protected = false;
    });
    await openAsset(page, fake, id);
    const row = panel(page).locator('.file').first();
    await expect(row).toContainText(`Recovery copy: ${recovery}`);
    await expect(row).toContainText('Recoverable copy available');
    await expect(row.locator('[data-host-action="open"]')).toBeDisabled();
    await press(row.locator('[data-host-action="reveal"]'));
    await expect.poll(() => bridge.callsOf('reveal_file').map((c) => c.args)).toEqual([{ path: recovery }]);
    await expect(row.locator('[data-copy-path]')).toHaveAttribute('data-copy-path', recovery);
    expect(files[0].path).not.toBe(recovery);
  });

  test('file rows name the file, its kind, layers and protection', async ({ page, fake }) => {
    const { id } = asset(fake, (r) => r.files.length >= 2, (r) => {
      Object.assign(r.files[0], { path: 'D:\\Art\\keys\\hero.psd', format: 'PSD', role: 'Layered source', layered: 1, protected: true });
      Object.assign(r.files[1], { layered: null, protected: false, quarantinePath: '' });
    });
    await openAsset(page, fake, id);
    const first = panel(page).locator('.file').first();
    await expect(first.locator('strong')).toHaveText('hero.psd');
    await expect(first).toContainText('PSD · Layered source · Layered');
    await expect(first).toContainText('Protected original copy available');
    const second = panel(page).locator('.file').nth(1);
    await expect(second).toContainText('Layers unknown');
    await expect(second).toContainText('External original only · earlier bytes are not protected by Rovov');
  });

  test('a demo asset reads ASSET / DEMO and offers no file actions', async ({ page, fake }) => {
    fake.reset({ ...SMALL_STUDIO, catalogue: 'demo' });
    await openLibrary(page);
    const [a] = await cardIds(page, 1);
    await inspectCard(page, a);
    await expect(panel(page).locator('.inspector-top span')).toHaveText('ASSET / DEMO');
    await expect(panel(page).locator('.file-actions')).toHaveCount(0);
    await expect(panel(page)).toContainText('Demo files are illustrative paths. No original media is attached.');
  });

  for (const [kind, address, linked] of [
    ['a web address', 'https://evidence.velmora.example/7', true],
    ['a script address', 'javascript:window.__evidence=1', false],
  ]) {
    test(`evidence at ${kind} ${linked ? 'is a link that opens without opener' : 'is shown as text only'}`, async ({ page, fake }) => {
      const { id } = asset(fake, () => true, (r) => (r.metadata.evidence = address));
      await openAsset(page, fake, id);
      // The final looks keep this row out of sight, so the lookup includes hidden elements.
      const link = panel(page).getByRole('link', { name: 'Campaign / test evidence ↗', includeHidden: true });
      if (linked) {
        await expect(link).toHaveAttribute('href', address);
        await expect(link).toHaveAttribute('target', '_blank');
        await expect(link).toHaveAttribute('rel', 'noopener noreferrer');
      } else {
        await expect(link).toHaveCount(0);
        await expect(panel(page)).toContainText(address);
      }
    });
  }

  test('hostile texts stay text', async ({ page, fake }) => {
    fake.reset({ ...SMALL_STUDIO, hostile: true });
    const { id } = asset(fake);
    fake.state.addHistory(id, { before: { notes: '' }, after: { notes: '<img src=x onerror="window.__neskHostile=1">' }, actor: '<b>x</b>' });
    await openAsset(page, fake, id);
    await press(panel(page).locator('#expand-preview'));
    await expect(page.locator('#preview-dialog')).toBeVisible();
    await expectNoHostileScript(page);
    await expect(panel(page).locator('h2')).toHaveText(titleOf(fake, id));
  });
});

test.describe('desktop actions', () => {
  test('Open and Reveal go to the host with the file path', async ({ page, fake, bridge }) => {
    const { id, files } = asset(fake, (r) => r.files.every((f) => !f.quarantinePath));
    await openAsset(page, fake, id);
    const row = panel(page).locator('.file').first();
    await press(row.locator('[data-host-action="open"]'));
    await press(row.locator('[data-host-action="reveal"]'));
    await expect.poll(() => bridge.calls.map((c) => [c.name, c.args])).toEqual([
      ['open_file', { path: files[0].path }],
      ['reveal_file', { path: files[0].path }],
    ]);
    await expect(toast(page)).toBeHidden();
  });

  test('a host refusal shows its text as an error', async ({ page, fake, bridge }) => {
    const refusal = 'File not found on this machine: /Volumes/Art/x.psd. Check the SMB mount at /Volumes/Art.';
    bridge.refuse('open_file', refusal);
    const { id } = asset(fake, (r) => r.files.every((f) => !f.quarantinePath));
    await openAsset(page, fake, id);
    await press(panel(page).locator('.file [data-host-action="open"]').first());
    await expect(toast(page)).toHaveText(refusal);
    await expect(toast(page)).toHaveClass(/error/);
  });

  test('a bridge that rejects with an error shows the error\'s message', async ({ page, fake }) => {
    await page.addInitScript(() => {
      window.__NESK__ = { core: { invoke: () => Promise.reject(new Error('No application can open PSB files.')) } };
    });
    const { id } = asset(fake, (r) => r.files.every((f) => !f.quarantinePath));
    await openAsset(page, fake, id);
    await press(panel(page).locator('.file [data-host-action="reveal"]').first());
    await expect(toast(page)).toHaveText('No application can open PSB files.');
    await expect(toast(page)).toHaveClass(/error/);
  });

  test('without the host bridge both actions say they need the app', async ({ page, fake }) => {
    const { id } = asset(fake, (r) => r.files.every((f) => !f.quarantinePath));
    await openAsset(page, fake, id);
    for (const action of ['open', 'reveal']) {
      await page.evaluate(() => (document.querySelector('#toast').hidden = true));
      await press(panel(page).locator(`.file [data-host-action="${action}"]`).first());
      await expect(toast(page)).toHaveText('Desktop actions are only available in the Nesk Rovov app.');
      await expect(toast(page)).toHaveClass(/error/);
    }
  });
});

test.describe('links and downloads', () => {
  test('"Copy link to image" copies an address that opens the asset', async ({ page, context, fake }) => {
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    const { id } = asset(fake);
    await openAsset(page, fake, id);
    await press(panel(page).locator('#copy-asset-link'));
    await expect(toast(page)).toHaveText('Image link copied.');
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    expect(copied).toBe(`${new URL(page.url()).origin}/?asset=${encodeURIComponent(id)}`);
    await page.goto('/__fixtures__/download-page.html');
    await page.goto(copied);
    await expect(panel(page).locator('h2')).toHaveText(titleOf(fake, id));
  });

  test('"Copy file path" copies the path; a refused clipboard asks to copy by hand', async ({ page, context, fake }) => {
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    const { id, files } = asset(fake, (r) => r.files.every((f) => !f.quarantinePath));
    await openAsset(page, fake, id);
    await press(panel(page).locator('.file [data-copy-path]').first());
    await expect(toast(page)).toHaveText('File path copied.');
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(files[0].path);
    await page.evaluate(() => (navigator.clipboard.writeText = () => Promise.reject(new Error('denied'))));
    await press(panel(page).locator('.file [data-copy-path]').first());
    await expect(toast(page)).toHaveText('Copy from the file path shown below.');
    await expect(toast(page)).toHaveClass(/error/);
  });

  test('"Download original" asks the server first and saves under its name', async ({ page, fake }) => {
    const { id, files } = asset(fake, (r) => r.files.every((f) => !f.quarantinePath));
    await openAsset(page, fake, id);
    const link = panel(page).locator('[data-download-file]').first();
    await expect(link).toHaveAttribute('href', `/api/original/${encodeURIComponent(files[0].id)}`);
    const download = page.waitForEvent('download');
    await press(link);
    expect((await download).suggestedFilename()).toBe(files[0].path.split('/').pop());
    expect(fake.requests(`GET /api/original-check/${files[0].id}`)).toHaveLength(1);
  });

  for (const [what, rule, message] of [
    ['a refused check', (fake) => fake.on('GET /api/original-check/*').fail(404, 'Original not found on the NAS'), 'Original not found on the NAS'],
    ['an address elsewhere', (fake) => fake.on('GET /api/original-check/*').reply(200, { url: 'https://files.example/x.psd', name: 'x.psd' }), 'The original is offered from another address and was not downloaded.'],
    ['no address', (fake) => fake.on('GET /api/original-check/*').reply(200, { name: 'x.psd' }), 'The server gave no address for the original.'],
  ]) {
    test(`"Download original" with ${what} downloads nothing and says why`, async ({ page, fake, pageGuard }) => {
      allowFailedAnswer(pageGuard, 404);
      const { id } = asset(fake);
      await openAsset(page, fake, id);
      rule(fake);
      let downloads = 0;
      page.on('download', () => (downloads += 1));
      await press(panel(page).locator('[data-download-file]').first());
      await expect(toast(page)).toHaveText(message);
      await expect(toast(page)).toHaveClass(/error/);
      await settle(page);
      expect(downloads).toBe(0);
      expect(fake.requests('GET /api/original/*')).toHaveLength(0);
    });
  }
});

test.describe('verification and revisions', () => {
  test('"Verify current metadata" sends the version and shows the record read again', async ({ page, fake }) => {
    const { id, version } = asset(fake, (r) => !r.metadataApproval);
    await openAsset(page, fake, id);
    await expect(panel(page).locator('.meta-row', { hasText: 'Metadata verification' })).toContainText('Needs review');
    await press(panel(page).locator('#verify-metadata'));
    await expect(toast(page)).toHaveText('Current metadata verified. Favorites do not invalidate it.');
    await expect(panel(page).locator('.meta-row', { hasText: 'Metadata verification' })).toContainText('verified');
    expect(fake.requests('POST /api/metadata/verify').map((r) => r.json)).toEqual([{ id, version }]);
  });

  test('a verification answered after the panel moved on leaves the panel where it is', async ({ page, fake }) => {
    const { id } = asset(fake);
    await openAsset(page, fake, id);
    const held = fake.on('POST /api/metadata/verify').hold();
    await press(panel(page).locator('#verify-metadata'));
    await held.waitForHeld();
    const other = (await cardIds(page, 2)).find((cardId) => cardId !== id);
    await inspectCard(page, other);
    await expect(panel(page).locator('h2')).toHaveText(titleOf(fake, other));
    const reads = [];
    page.on('request', (r) => r.url().endsWith(`/api/assets/${encodeURIComponent(id)}`) && reads.push(r));
    held.release();
    await expect(toast(page)).toHaveText('Current metadata verified. Favorites do not invalidate it.');
    await settle(page);
    expect(reads).toHaveLength(0);
    await expect(panel(page).locator('h2')).toHaveText(titleOf(fake, other));
    expect(new URL(page.url()).searchParams.getAll('asset')).toEqual([other]);
  });

  test('"Verify current metadata" pressed again while its answer is awaited sends nothing, also after the panel is drawn anew', async ({ page, fake }) => {
    const { id, version } = asset(fake, (r) => !r.metadataApproval);
    await openAsset(page, fake, id);
    const held = fake.on('POST /api/metadata/verify').hold();
    await press(panel(page).locator('#verify-metadata'));
    await press(panel(page).locator('#verify-metadata'));
    await held.waitForHeld();
    await expect(panel(page).locator('#verify-metadata')).toBeDisabled();
    // A star refreshes the library, which draws the panel again from a fresh read.
    const reads = fake.requests(`GET /api/assets/${id}`).length;
    await press(panel(page).locator('.personal-star'));
    await expect.poll(() => fake.requests(`GET /api/assets/${id}`).length).toBeGreaterThan(reads);
    await expect(panel(page).locator('.personal-star')).toHaveAttribute('aria-pressed', 'true');
    await settle(page);
    await expect(panel(page).locator('#verify-metadata')).toBeDisabled();
    await press(panel(page).locator('#verify-metadata'));
    held.open();

    await expect(toast(page)).toHaveText('Current metadata verified. Favorites do not invalidate it.');
    await expect(panel(page).locator('.meta-row', { hasText: 'Metadata verification' })).toContainText('verified');
    await expect(panel(page).locator('#verify-metadata')).toBeEnabled();
    expect(fake.requests('POST /api/metadata/verify').map((r) => r.json)).toEqual([{ id, version }]);
  });

  test('a stale verification shows the server\'s refusal', async ({ page, fake, pageGuard }) => {
    allowFailedAnswer(pageGuard, 409);
    const { id } = asset(fake);
    await openAsset(page, fake, id);
    fake.state.updateAsset(id, { notes: 'changed elsewhere' });
    await press(panel(page).locator('#verify-metadata'));
    await expect(toast(page)).toContainText('was changed by someone else');
    await expect(toast(page)).toHaveClass(/error/);
  });

  test('"Accept source as new revision" queues the revision and reloads the library', async ({ page, fake }) => {
    const { id, version, revisions } = asset(fake, () => true, (r) => (r.sourceState = { state: 'changed' }));
    const revisionCount = revisions.length;
    await openAsset(page, fake, id);
    const accept = panel(page).locator('#accept-source-revision');
    await expect(accept).toHaveText('Accept source as new revision');
    const catalogueReads = fake.requests('GET /api/catalog', { query: { limit: null } }).length;
    await press(accept);
    await expect(toast(page)).toHaveText('New source revision queued. Earlier protected copies and previews are retained.');
    await expect(panel(page).locator('#accept-source-revision')).toHaveCount(0);
    await expect(panel(page).locator('.revision')).toHaveCount(revisionCount + 1);
    expect(fake.requests('POST /api/revisions/accept').map((r) => r.json)).toEqual([{ id, version }]);
    expect(fake.requests('GET /api/catalog', { query: { limit: null } }).length).toBeGreaterThan(catalogueReads);
  });

  test('a refused acceptance shows the error and enables the button again', async ({ page, fake, pageGuard }) => {
    allowFailedAnswer(pageGuard, 409);
    const { id } = asset(fake, () => true, (r) => (r.sourceState = { state: 'changed' }));
    await openAsset(page, fake, id);
    fake.on('POST /api/revisions/accept').fail(409, 'The source is still being written.');
    await press(panel(page).locator('#accept-source-revision'));
    await expect(toast(page)).toHaveText('The source is still being written.');
    await expect(panel(page).locator('#accept-source-revision')).toBeEnabled();
  });
});

test.describe('large preview', () => {
  test('the picture button opens the full-detail preview; closing empties it', async ({ page, fake }) => {
    const { id, metadata } = asset(fake, (r) => fake.state.view(fake.state.entry(r.id)).media?.preview);
    const { media } = fake.state.view(fake.state.entry(id));
    await openAsset(page, fake, id);
    await press(panel(page).locator('#expand-preview'));
    const dialog = page.locator('#preview-dialog');
    await expect(dialog).toBeVisible();
    const note = media.documentNote || 'Backup preview · credits unverified';
    await expect(page.locator('#preview-caption')).toHaveText(`${metadata.title} · ${note} · ${metadata.artists.join(', ')}`);
    await expect(page.locator('#large-preview img')).toHaveAttribute('data-preview-full', media.preview);
    await press(page.locator('#close-preview'));
    await expect(dialog).toBeHidden();
    await expect(page.locator('#large-preview')).toBeEmpty();
  });

  test('"View this revision" shows that revision\'s preview', async ({ page, fake }) => {
    const { id, metadata, files, revisions } = asset(fake, (r) => r.files.some((f) => f.revisionPreview));
    const file = files.find((f) => f.revisionPreview);
    const revision = revisions.find((r) => r.id === file.revision_id);
    await openAsset(page, fake, id);
    await press(panel(page).locator(`[data-revision-preview="${file.id}"]`));
    await expect(page.locator('#preview-dialog')).toBeVisible();
    await expect(page.locator('#large-preview img')).toHaveAttribute('data-preview-src', `/api/revision-media/${file.id}/preview`);
    await expect(page.locator('#preview-caption')).toHaveText(`${metadata.title} · ${revision.label}`);
    await expect.poll(() => fake.requests(`GET /api/revision-media/${file.id}/preview`).length).toBe(1);
  });
});
