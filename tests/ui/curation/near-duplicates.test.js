// Duplicate review's near tab: pairs page by twelve with their decisions, what each role may do, the
// side-by-side comparison, and retiring one side of a pair after its plan was acknowledged.
'use strict';
const { test } = require('../harness/fixtures');
const {
  expect, title, content, errorLine, toast, openLibrary, openDuplicates, tab, answered, count, press, allowFailedAnswer,
} = require('./helpers');

test.use({ studio: { assets: 40, pageSize: 12, duplicateProgress: 'manual' } });
test.describe.configure({ timeout: 120000 });

const pairs = (page) => content(page).locator('section.near-pair');
const naming = (pair) => ({ a: pair.a, b: pair.b, signatureA: pair.signature_a, signatureB: pair.signature_b });

async function openNearTab(page) {
  await openDuplicates(page, 'form.exact-duplicate-group');
  await tab(page, 'near');
  await expect(content(page).locator('#near-refresh')).toBeVisible();
}

test('pairs page by twelve; a decision names its pair and leaves the unreviewed list; reviewed pairs show what was recorded', async ({ page, fake }) => {
  const seeded = fake.state.near.pairs;
  fake.state.near.error = 'Comparison paused while <b>previews</b> rebuild.';
  await openLibrary(page);
  await openNearTab(page);
  expect(fake.requests('GET /api/duplicates/near').at(-1).search).toBe('?offset=0&reviewed=false');
  await expect(content(page)).toContainText('Compare similar-looking previews. This is a conservative image-hash match, not proof that files are interchangeable. Crops, small changes, PSD layers, resolution and video motion can matter.');
  await expect(content(page)).toContainText(`${fake.state.near.compared} previews compared so far. Background comparison continues; matching is bounded within similar aspect ratios and candidate buckets.`);
  await expect(content(page).getByText('Comparison paused while <b>previews</b> rebuild.')).toBeVisible();
  await expect(pairs(page)).toHaveCount(12);
  await expect(content(page).locator('#near-previous')).toBeDisabled();
  await expect(content(page).locator('#near-next')).toBeEnabled();

  // The first listed pair is the first seeded one (the second was decided already).
  const first = pairs(page).first();
  await expect(first.locator('.near-comparison h3')).toHaveText([seeded[0].left.title, seeded[0].right.title]);
  await expect(first).toContainText(`Visual hash distance: ${seeded[0].distance} / 64`);
  await expect(first).not.toContainText('Recorded');
  const link = first.getByRole('link', { name: 'Inspect metadata and source files' }).first();
  await expect(link).toHaveAttribute('href', `/?asset=${encodeURIComponent(seeded[0].left.id)}`);
  await expect(link).toHaveAttribute('target', '_blank');
  await expect(link).toHaveAttribute('rel', /noopener/);
  await expect(first.locator('[data-near-decision]')).toHaveText(['Prefer left', 'Prefer right', 'Keep both', 'Different artworks']);
  await expect(first.locator('[data-retire-near]')).toHaveText(['Retire left source…', 'Retire right source…']);

  // The large view of one side.
  await press(first.locator('button.duplicate-preview').first());
  await expect(page.locator('#preview-dialog')).toHaveAttribute('open', '');
  await expect(page.locator('#preview-caption')).toHaveText('Near-duplicate review');
  await expect(page.locator('#large-preview img')).toHaveAttribute('alt', 'Near duplicate artwork');
  await page.evaluate(() => document.getElementById('preview-dialog').close());

  await press(first.getByRole('button', { name: 'Keep both' }));
  await expect(toast(page)).toHaveText('Comparison saved. Both source files retained.');
  expect(fake.requests('POST /api/duplicates/near').at(-1).json).toEqual({ ...naming(seeded[0]), decision: 'both' });
  await expect(pairs(page).first().locator('.near-comparison h3').first()).toHaveText(seeded[2].left.title);

  await press(content(page).locator('#near-next'));
  await expect(content(page).locator('#near-previous')).toBeEnabled();
  expect(fake.requests('GET /api/duplicates/near').at(-1).search).toBe('?offset=12&reviewed=false');
  await expect(pairs(page)).toHaveCount(2);
  await expect(content(page).locator('#near-next')).toBeDisabled();

  // Including reviewed pairs starts again at the first page.
  await content(page).locator('#show-reviewed-near').check();
  await expect(content(page).locator('#near-previous')).toBeDisabled();
  expect(fake.requests('GET /api/duplicates/near').at(-1).search).toBe('?offset=0&reviewed=true');
  await expect(content(page).locator('#show-reviewed-near')).toBeChecked();
  await expect(pairs(page).nth(0)).toContainText(`Visual hash distance: ${seeded[0].distance} / 64 · Recorded: keep both`);
  await expect(pairs(page).nth(1)).toContainText(`Visual hash distance: ${seeded[1].distance} / 64 · Recorded: different artworks`);

  // Every pair decided and reviewed pairs left out: nothing to review.
  for (const pair of seeded) pair.decision = pair.decision || 'a';
  await content(page).locator('#show-reviewed-near').uncheck();
  await expect(content(page)).toContainText('No unreviewed near-duplicate pairs in the previews compared so far.');
  await expect(pairs(page)).toHaveCount(0);
});

test('viewers only look; contributors, reviewers and librarians decide; administrators also retire', async ({ page, fake, pageGuard }) => {
  allowFailedAnswer(pageGuard, 403);
  for (const [role, decisions, retirements] of [['viewer', 0, 0], ['contributor', 4, 0], ['reviewer', 4, 0], ['librarian', 4, 0], ['admin', 4, 2]]) {
    fake.state.signInAs(role);
    await openLibrary(page);
    await openNearTab(page);
    await expect(pairs(page).first(), role).toContainText('Visual hash distance');
    await expect(pairs(page).first().locator('[data-near-decision]'), role).toHaveCount(decisions);
    await expect(pairs(page).first().locator('[data-retire-near]'), role).toHaveCount(retirements);
  }

  // A refused decision says why and leaves the pair's buttons usable.
  fake.on('POST /api/duplicates/near').once().fail(403, 'Viewers cannot record comparisons.');
  await press(pairs(page).first().getByRole('button', { name: 'Prefer left' }));
  await expect(errorLine(page)).toHaveText('Viewers cannot record comparisons.');
  await expect(pairs(page).first().getByRole('button', { name: 'Prefer left' })).toBeEnabled();
});

test('the comparison zooms both panes, scrolls them together and blends the overlay', async ({ page, fake }) => {
  const [pair] = fake.state.near.pairs;
  pair.right.facts = { layered: false };
  pair.right.media = { ...pair.right.media, width: undefined, height: undefined };
  await openLibrary(page);
  await openNearTab(page);
  await press(pairs(page).first().getByRole('button', { name: 'Overlay and synchronized zoom' }));
  const compare = page.locator('#compare-content');
  await expect(page.locator('#compare-dialog')).toHaveAttribute('open', '');
  await expect(page.locator('#organize-dialog')).toHaveAttribute('open', '');
  const facts = compare.locator('.near-synchronized section p');
  const left = pair.left;
  await expect(facts.first()).toHaveText(`${left.facts.format} · ${(left.facts.bytes / 1048576).toFixed(2)} MiB · ${left.media.width} × ${left.media.height}`
    + `${left.facts.revision} · ${left.facts.layered ? 'Layered source' : 'Layer information unverified'}`);
  await expect(facts.nth(1)).toHaveText('Unknown format · size unverified · ? × ?Revision unspecified · Layer information unverified');

  await compare.locator('#near-zoom').fill('300');
  const images = compare.locator('.near-zoom-pane img');
  await expect(images).toHaveCount(2);
  for (const image of await images.all()) await expect(image).toHaveAttribute('style', /width: 300%/);
  // Both pictures are drawn three times their pane's width, so both panes scroll both ways.
  await expect.poll(() => compare.locator('.near-zoom-pane').evaluateAll((panes) => panes.every((pane) => pane.scrollHeight > pane.clientHeight + 200 && pane.scrollWidth >= 3 * pane.clientWidth - 20))).toBe(true);
  await compare.locator('.near-zoom-pane').nth(1).evaluate((pane) => { pane.scrollTop = 120; pane.scrollLeft = 90; });
  await expect.poll(() => compare.locator('.near-zoom-pane').first().evaluate((pane) => [pane.scrollTop, pane.scrollLeft])).toEqual([120, 90]);
  // The copy does not echo back: the pane the user moves keeps its place.
  await compare.locator('.near-zoom-pane').first().evaluate((pane) => { pane.scrollTop = 40; });
  await expect.poll(() => compare.locator('.near-zoom-pane').nth(1).evaluate((pane) => pane.scrollTop)).toBe(40);
  expect(await compare.locator('.near-zoom-pane').first().evaluate((pane) => pane.scrollTop)).toBe(40);
  // Pictures of other proportions: the taller one scrolls past the shorter one's end, which stops there.
  const panes = compare.locator('.near-zoom-pane');
  await images.nth(1).evaluate((image) => { image.style.height = `${image.parentElement.clientHeight + 50}px`; });
  const shorterEnd = await panes.nth(1).evaluate((pane) => pane.scrollHeight - pane.clientHeight);
  expect(shorterEnd).toBeLessThan(150);
  await panes.first().evaluate((pane) => { pane.scrollTop = 180; });
  await expect.poll(() => panes.nth(1).evaluate((pane) => pane.scrollTop)).toBe(shorterEnd);
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 0)))));
  expect(await panes.first().evaluate((pane) => pane.scrollTop)).toBe(180);

  const top = compare.locator('#near-overlay-top');
  await expect(compare.locator('#near-overlay-frame')).toBeHidden();
  await expect(top).toHaveAttribute('src', pair.right.media.preview);
  expect(await top.evaluate((image) => getComputedStyle(image).opacity)).toBe('0.5');
  await compare.locator('#near-overlay-mode').check();
  await expect(compare.locator('#near-overlay-frame')).toBeVisible();
  await expect(compare.locator('.near-synchronized')).toBeHidden();
  for (const [mix, opacity] of [['0', '0'], ['100', '1'], ['50', '0.5']]) {
    await compare.locator('#near-overlay-mix').fill(mix);
    expect(await top.evaluate((image) => getComputedStyle(image).opacity), mix).toBe(opacity);
  }
  await compare.locator('#near-overlay-mode').uncheck();
  await expect(compare.locator('.near-synchronized')).toBeVisible();
  await press(page.locator('#close-compare'));
  await expect(page.locator('#compare-dialog')).not.toHaveAttribute('open', '');
});

test('a retirement plans the chosen side of the chosen pair, waits for the acknowledgement and lands on the recovery tab', async ({ page, fake, pageGuard }) => {
  allowFailedAnswer(pageGuard, 409);
  const seeded = fake.state.near.pairs;
  await openLibrary(page);
  await openNearTab(page);
  await expect(pairs(page).nth(1).locator('h3').first()).toHaveText(seeded[2].left.title);

  // The list changes on the server and a refresh is on its way: the buttons on screen still act on
  // the pairs they were drawn for.
  fake.state.near.pairs.unshift({ ...seeded[5], a: { file: 'new', revision: 1 }, signature_a: 'feedfeedfeedfeed' });
  const refreshing = fake.on('GET /api/duplicates/near').hold();
  await press(content(page).locator('#near-refresh'));
  await refreshing.waitForHeld();
  const planning = fake.on('POST /api/duplicates/near/retire-preview').hold();
  await press(pairs(page).nth(1).getByRole('button', { name: 'Retire right source…' }));
  await planning.waitForHeld();
  await expect(title(page)).toHaveText('Review source retirement');
  await expect(content(page)).toHaveText('Checking compared source files…');
  await expect(content(page).locator('[data-duplicate-tab]')).toHaveCount(0);
  refreshing.open();
  planning.open();
  await expect(title(page)).toHaveText('Retire a distinct source variant');
  expect(fake.requests('POST /api/duplicates/near/retire-preview').at(-1).json).toEqual({ ...naming(seeded[3]), side: 'right' });
  const [selected, keeper] = [seeded[3].right, seeded[3].left];
  const sections = content(page).locator('.retirement-comparison > section');
  await expect(sections.locator('img.retirement-preview')).toHaveCount(2);
  await expect(sections.first()).toContainText('Move to recoverable storage');
  await expect(sections.first()).toContainText(selected.title);
  await expect(sections.first()).toContainText(selected.path);
  await expect(sections.first()).toContainText(`${selected.facts.format} · ${(selected.facts.bytes / 1048576).toFixed(2)} MiB · ${selected.facts.layered ? 'Layered source' : 'Check layers and project links'}`);
  await expect(sections.first().locator('small')).toHaveText(/^SHA-256 [0-9a-f]{64}$/);
  await expect(sections.nth(1)).toContainText('Retain in its working folder');
  await expect(sections.nth(1)).toContainText(keeper.path);
  await expect(content(page).locator('[data-duplicate-tab]')).toHaveCount(0);

  // The apply button follows the acknowledgement exactly.
  const apply = content(page).locator('#apply-variant-retirement');
  const acknowledged = content(page).locator('#retirement-reviewed');
  await expect(apply).toHaveText('Retire this source into recovery');
  await expect(apply).toBeDisabled();
  await acknowledged.check();
  await expect(apply).toBeEnabled();
  await acknowledged.uncheck();
  await expect(apply).toBeDisabled();
  await acknowledged.check();

  // A refusal keeps the plan with the button ready again.
  fake.on('POST /api/duplicates/near/retire').once().fail(409, 'The selected source changed since the plan.');
  await press(apply);
  await expect(errorLine(page)).toHaveText('The selected source changed since the plan.');
  await expect(apply).toBeEnabled();
  await expect(title(page)).toHaveText('Retire a distinct source variant');

  await press(apply);
  await expect(toast(page)).toHaveText('Variant retirement queued. Its bytes remain recoverable.');
  expect(fake.requests('POST /api/duplicates/near/retire').at(-1).json).toEqual({ id: 'rplan-001', acknowledgeDistinct: true });
  await expect(title(page)).toHaveText('Duplicate review');
  await expect(content(page).locator('[data-duplicate-tab="recovery"]')).toHaveAttribute('aria-current', 'page');
  await expect(content(page).locator('section.revision').first().locator('strong')).toHaveText('Retire variant · queued');
});

test('a failed plan keeps its waiting view; Back to comparison returns to the same page of pairs', async ({ page, fake, pageGuard }) => {
  allowFailedAnswer(pageGuard, 409);
  await openLibrary(page);
  await openNearTab(page);
  await press(content(page).locator('#near-next'));
  await expect(content(page).locator('#near-previous')).toBeEnabled();

  fake.on('POST /api/duplicates/near/retire-preview').once().fail(409, 'Both files are no longer reachable.');
  await press(pairs(page).first().getByRole('button', { name: 'Retire left source…' }));
  await expect(errorLine(page)).toHaveText('Both files are no longer reachable.');
  await expect(title(page)).toHaveText('Review source retirement');
  await expect(content(page)).toHaveText('Checking compared source files…');

  await page.evaluate(() => reviewDuplicates('near'));
  await press(pairs(page).first().getByRole('button', { name: 'Retire left source…' }));
  await expect(title(page)).toHaveText('Retire a distinct source variant');
  const reads = count(fake, 'GET /api/duplicates/near');
  await press(content(page).locator('#cancel-variant-retirement'));
  await expect(title(page)).toHaveText('Duplicate review');
  await expect(content(page).locator('#near-previous')).toBeEnabled();
  await answered(page, fake, 'GET /api/duplicates/near');
  expect(count(fake, 'GET /api/duplicates/near')).toBe(reads + 1);
  expect(fake.requests('GET /api/duplicates/near').at(-1).search).toBe('?offset=12&reviewed=false');
});

test('a page that cannot be read keeps the pairs on screen working; a queued retirement is told even when the recovery tab cannot be read', async ({ page, fake, pageGuard }) => {
  allowFailedAnswer(pageGuard, 500);
  await openLibrary(page);
  await openNearTab(page);
  await press(content(page).locator('#near-next'));
  await expect(content(page).locator('#near-previous')).toBeEnabled();
  await press(content(page).locator('#near-previous'));
  await expect(content(page).locator('#near-previous')).toBeDisabled();
  expect(fake.requests('GET /api/duplicates/near').at(-1).search).toBe('?offset=0&reviewed=false');

  fake.on('GET /api/duplicates/near').once().fail(500, 'The comparison index is offline.');
  await press(content(page).locator('#near-next'));
  await expect(errorLine(page)).toHaveText('The comparison index is offline.');
  await expect(content(page).locator('#near-previous')).toBeDisabled();
  await press(pairs(page).first().getByRole('button', { name: 'Retire left source…' }));
  await expect(title(page)).toHaveText('Retire a distinct source variant');
  expect(fake.requests('POST /api/duplicates/near/retire-preview').at(-1).json.side).toBe('left');

  await content(page).locator('#retirement-reviewed').check();
  fake.on('GET /api/duplicates/operations').once().fail(500, 'The operations journal is offline.');
  await press(content(page).locator('#apply-variant-retirement'));
  await expect(toast(page)).toHaveText('Variant retirement queued. Its bytes remain recoverable.');
  await expect(errorLine(page)).toHaveText('The operations journal is offline.');
  expect(count(fake, 'POST /api/duplicates/near/retire')).toBe(1);
});
