// What each of the five roles is offered in the inspector, the selection bar and the side bar, and
// that the server refuses what the page does not offer.
'use strict';
const { test, expect } = require('./harness/fixtures');
const { SMALL_STUDIO, firstPage, openLibrary, card, inspectCard, press, allowFailedAnswer, openStudioTools } = require('./support/library');

test.use({ studio: SMALL_STUDIO });

// role: [may edit, may verify, administrator]
const ROLES = [
  ['viewer', false, false, false],
  ['contributor', true, false, false],
  ['reviewer', true, true, false],
  ['librarian', true, false, false],
  ['admin', true, true, true],
];

for (const [role, edits, verifies, administers] of ROLES) {
  test(`the ${role} role`, async ({ page, fake, pageGuard }) => {
    allowFailedAnswer(pageGuard, 403);
    fake.reset({ ...SMALL_STUDIO, role });
    const asset = firstPage(fake)[0];
    asset.sourceState = { state: 'changed' };
    await openLibrary(page);
    await expect.poll(() => page.evaluate(() => window.studioRole)).toBe(role);

    await openStudioTools(page);

    await expect(page.locator('#open-admin-console')).toBeVisible({ visible: administers });
    await press(card(page, asset.id).locator('.card-select'));
    await expect(page.locator('#selection-count')).toHaveText('1 selected');
    await expect(page.locator('#bulk')).toBeEnabled({ enabled: edits });

    await inspectCard(page, asset.id);
    for (const id of ['edit-one', 'teach-one', 'accept-source-revision']) {
      await expect(page.locator(`#${id}`), id).toBeEnabled({ enabled: edits });
    }
    await expect(page.locator('#verify-metadata')).toHaveCount(verifies ? 1 : 0);
    await expect(page.locator('#verify-teaching')).toHaveCount(verifies ? 1 : 0);
    await expect(page.locator('#copy-asset-link')).toBeEnabled();
    await expect(page.locator('.personal-star').first()).toBeEnabled();

    // The server holds the same line for a page that would send the request anyway.
    const outcome = (url, body) => page.evaluate(([u, b]) => api(u, b).then(() => 'ok', (e) => e.message), [url, body]);
    const { version } = fake.state.entry(asset.id).record;
    expect(await outcome('/api/bulk', { items: [{ id: asset.id, version }], patch: { notes: `by ${role}` }, listMode: 'replace' }))
      .toBe(edits ? 'ok' : 'Viewers cannot change metadata.');
    expect(await outcome('/api/metadata/verify', { id: asset.id, version: fake.state.entry(asset.id).record.version }))
      .toBe(verifies ? 'ok' : 'Only reviewers and administrators can verify metadata.');
    expect(await outcome('/api/collections', { name: `Saved by ${role}`, filters: { visual: 'true' } }))
      .toBe(edits ? 'ok' : 'Viewers cannot save searches.');
  });
}
