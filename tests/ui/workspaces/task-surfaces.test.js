// The Tag, Clean up and Deliver workspaces show their dialogs in the main column without a modal
// frame; the dialogs keep their own behaviour, and an opening that lands after the user moved on
// changes nothing.
'use strict';
const { test } = require('../harness/fixtures');
const { inspectCard, titleOf, pauseClock } = require('../support/library');
const {
  expect, SMALL_STUDIO, allowFailedAnswer, settle, press, rail, main, toast, openLibrary, choose, shownAs, layoutWrites,
  layoutSettled,
} = require('./helpers');

test.use({ studio: { ...SMALL_STUDIO, exportProgress: 'manual' } });

const gridShown = (page) => page.locator('#grid').isVisible();

test.describe('Deliver', () => {
  test('shows the export dialog in flow, refreshes a building job until it is ready, and closes back to the gallery', async ({ page, fake }) => {
    const ids = fake.state.list().slice(0, 2).map((entry) => entry.record.id);
    const job = fake.state.createExport({ ids, mode: 'original' });
    fake.state.advanceExport(job);
    await openLibrary(page, { clock: true });
    await pauseClock(page);

    await choose(page, 'deliver');
    await expect.poll(() => shownAs(page, 'exports-dialog')).toBe('surface');
    await expect(page.locator('#exports-content')).toContainText('building');
    await expect(main(page)).toHaveClass(/task-active/);
    expect(await gridShown(page)).toBe(false);
    expect(await page.locator('#exports-dialog').evaluate((d) => getComputedStyle(d).position)).toBe('static');
    await expect(rail(page, 'deliver')).toHaveAttribute('aria-pressed', 'true');

    // The job finishes on the server; the surface shows it ready without any action of the user.
    fake.state.advanceExport(job);
    const reads = fake.requests('GET /api/exports').length;
    await page.clock.runFor(2000);
    await expect(page.locator('#exports-content a[download]')).toHaveText('Download ZIP');
    expect(fake.requests('GET /api/exports').length).toBeGreaterThan(reads);

    await press(page.locator('#close-exports'));
    await expect.poll(() => shownAs(page, 'exports-dialog')).toBe('closed');
    await expect(main(page)).not.toHaveClass(/task-active/);
    await expect(page.locator('#grid')).toBeVisible();
    await expect(rail(page, 'deliver')).toHaveAttribute('aria-pressed', 'true');
    await expect(page.locator('body')).toHaveAttribute('data-workspace', 'deliver');
  });

  test('chosen again while shown, it renders the dialog again and stores the workspace again', async ({ page, fake }) => {
    await openLibrary(page);
    await choose(page, 'deliver');
    await expect.poll(() => shownAs(page, 'exports-dialog')).toBe('surface');
    await layoutSettled(page);
    const reads = fake.requests('GET /api/exports').length;
    await page.locator('#exports-content').evaluate((content) => content.firstElementChild.setAttribute('data-old-render', ''));

    await choose(page, 'deliver');
    await expect(page.locator('#exports-content [data-old-render]')).toHaveCount(0);
    await expect(page.locator('#exports-content > *').first()).toBeVisible();
    await expect.poll(() => shownAs(page, 'exports-dialog')).toBe('surface');
    await expect(main(page)).toHaveClass(/task-active/);
    expect(fake.requests('GET /api/exports').length).toBeGreaterThan(reads);
    await layoutSettled(page);
    expect(layoutWrites(fake).map((body) => body.layout)).toEqual([{ workspace: 'deliver' }, { workspace: 'deliver' }]);
  });

  test('a dialog rendered after the user left Deliver stays closed; in Find the basket opens as a modal dialog', async ({ page, fake }) => {
    await openLibrary(page);
    const jobs = fake.on('GET /api/exports').hold();
    await choose(page, 'deliver');
    await jobs.waitForHeld();
    await choose(page, 'find');
    const answered = page.waitForResponse((response) => new URL(response.url()).pathname === '/api/exports');
    jobs.open();
    await settle(page, await answered);
    expect(await shownAs(page, 'exports-dialog')).toBe('closed');
    await expect(main(page)).not.toHaveClass(/task-active/);

    await press(page.locator('#open-basket'));
    await expect.poll(() => shownAs(page, 'exports-dialog')).toBe('modal');
    await expect(main(page)).not.toHaveClass(/task-active/);
  });
});

test.describe('Tag', () => {
  test('opens the record of the asset inspected last, also after the inspector closed', async ({ page, fake }) => {
    await openLibrary(page);
    const second = await page.locator('#grid .card').nth(1).getAttribute('data-id');
    await inspectCard(page, second);
    await press(page.locator('#close-inspector'));
    await expect(page.locator('#inspector')).toBeHidden();

    await choose(page, 'tag');
    await expect.poll(() => shownAs(page, 'annotation-dialog')).toBe('surface');
    await expect(page.locator('#annotation-title')).toHaveText(titleOf(fake, second));
    expect(await gridShown(page)).toBe(false);

    // Its close button brings the gallery back; Tag stays chosen and opens a record again.
    await press(page.locator('#close-annotation'));
    await expect.poll(() => shownAs(page, 'annotation-dialog')).toBe('closed');
    await expect(page.locator('#grid')).toBeVisible();
    await expect(rail(page, 'tag')).toHaveAttribute('aria-pressed', 'true');
    await choose(page, 'tag');
    await expect.poll(() => shownAs(page, 'annotation-dialog')).toBe('surface');
  });

  test('with nothing inspected opens the first loaded asset; choosing another workspace closes the inspector', async ({ page, fake }) => {
    await openLibrary(page);
    const first = await page.locator('#grid .card').first().getAttribute('data-id');
    await choose(page, 'tag');
    await expect.poll(() => shownAs(page, 'annotation-dialog')).toBe('surface');
    await expect(page.locator('#annotation-title')).toHaveText(titleOf(fake, first));

    await choose(page, 'find');
    await inspectCard(page, first);
    await choose(page, 'deliver');
    await expect(page.locator('#inspector')).toBeHidden();
    expect(new URL(page.url()).searchParams.has('asset')).toBe(false);
  });

  test('leaving it with unsaved changes closes the surface and keeps the draft', async ({ page }) => {
    await openLibrary(page);
    await choose(page, 'tag');
    await expect.poll(() => shownAs(page, 'annotation-dialog')).toBe('surface');
    await press(page.locator('#annotation-origin [data-origin-value="AI"]'));
    await choose(page, 'find');
    await expect.poll(() => shownAs(page, 'annotation-dialog')).toBe('closed');
    await expect.poll(() => page.evaluate(() => Object.keys(localStorage).filter((key) => key.startsWith('nesk-draft:')).length)).toBe(1);
    await expect(page.locator('#grid')).toBeVisible();
  });

  test('an empty library says how to start and keeps Tag chosen', async ({ page, fake }) => {
    fake.reset({ ...SMALL_STUDIO, catalogue: 'empty' });
    await page.goto('/', { waitUntil: 'domcontentloaded' });
    await expect(page.locator('#empty')).toBeVisible();
    await page.evaluate(() => personalReady);
    await choose(page, 'tag');
    await expect(toast(page)).toHaveText('Find an image first, then choose Tag.');
    await expect(rail(page, 'tag')).toHaveAttribute('aria-pressed', 'true');
    expect(await shownAs(page, 'annotation-dialog')).toBe('closed');
    await expect(main(page)).not.toHaveClass(/task-active/);
  });

  test('a vocabulary that cannot be read opens nothing and adds no message of its own', async ({ page, fake, pageGuard }) => {
    allowFailedAnswer(pageGuard, 500);
    await openLibrary(page);
    fake.on('GET /api/taxonomy').fail(500, 'vocabulary offline');
    await choose(page, 'tag');
    await expect(toast(page)).toHaveText('vocabulary offline');
    await settle(page);
    expect(await shownAs(page, 'annotation-dialog')).toBe('closed');
    await expect(rail(page, 'tag')).toHaveAttribute('aria-pressed', 'true');
    await expect(page.locator('#grid')).toBeVisible();
  });

  test('a record that arrives after the user left Tag is not opened', async ({ page, fake }) => {
    await openLibrary(page);
    const vocabulary = fake.on('GET /api/taxonomy').hold();
    await choose(page, 'tag');
    await vocabulary.waitForHeld();
    await choose(page, 'collections');
    const answered = page.waitForResponse((response) => new URL(response.url()).pathname === '/api/taxonomy');
    vocabulary.open();
    await settle(page, await answered);
    expect(await shownAs(page, 'annotation-dialog')).toBe('closed');
    await expect(page.locator('body')).toHaveAttribute('data-workspace', 'collections');
    await expect(main(page)).not.toHaveClass(/task-active/);
  });
});

test.describe('Clean up', () => {
  test('shows duplicate review in flow; other dialogs over it stay modal', async ({ page }) => {
    await openLibrary(page);
    await choose(page, 'clean');
    await expect.poll(() => shownAs(page, 'organize-dialog')).toBe('surface');
    await expect(page.locator('#organize-title')).toHaveText('Duplicate review');
    await expect(main(page)).toHaveClass(/task-active/);

    // Another tool opened from the menu in the same workspace stays on the surface.
    await press(page.locator('#open-vocabulary-admin'));
    await expect(page.locator('#organize-title')).toHaveText('Vocabulary & aliases');
    expect(await shownAs(page, 'organize-dialog')).toBe('surface');

    await press(page.locator('#close-organize'));
    await expect.poll(() => shownAs(page, 'organize-dialog')).toBe('closed');
    await expect(main(page)).not.toHaveClass(/task-active/);
    await expect(rail(page, 'clean')).toHaveAttribute('aria-pressed', 'true');
  });
});
