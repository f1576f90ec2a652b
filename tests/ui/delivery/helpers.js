// Steps the delivery suites share: a studio with a basket, the page with its basket loaded, the
// export dialog open, and reading what the page asked the server.
'use strict';
const { expect: baseExpect } = require('../harness/fixtures');
const { settle, press, allowFailedAnswer } = require('../support/library');

// A loaded machine can take seconds to draw the dialog.
const expect = baseExpect.configure({ timeout: 15000 });

// Enough assets for a basket over the export limit of 100.
const DELIVERY_STUDIO = Object.freeze({ assets: 120, pageSize: 12, exportProgress: 'manual' });

const idsOf = (fake, from, count) => fake.state.list().slice(from, from + count).map((e) => e.record.id);
const titleOf = (fake, id) => fake.state.entry(id).record.metadata.title;

// Opens the library and waits until the first basket load has settled (either way).
async function openWithBasket(page, { clock = false } = {}) {
  if (clock) await page.clock.install();
  await page.goto('/', { waitUntil: 'domcontentloaded' });
  await expect(page.locator('body')).not.toHaveClass(/app-loading/);
  await page.evaluate(() => basketInitialized.catch(() => undefined));
  // From here only the test moves the page's clock.
  if (clock) await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
}

const dialog = (page) => page.locator('#exports-dialog');
const content = (page) => page.locator('#exports-content');

// Opens the export dialog from the toolbar and waits for its first render.
async function openExports(page) {
  await press(page.locator('#open-basket'));
  await expect(dialog(page)).toHaveAttribute('open', '');
}

// Counts the renders of the export dialog, and the refreshes of its job list, as a later script that
// wraps the page globals would see them, and keeps the last one so a test can wait for it.
async function watchRenders(page) {
  await page.evaluate(() => {
    window.__renders = { count: 0, last: Promise.resolve() };
    for (const name of ['showExportBasket', 'refreshExportJobs']) {
      const inner = window[name];
      window[name] = (...args) => {
        window.__renders.count += 1;
        const render = inner(...args);
        window.__renders.last = render.catch(() => undefined);
        return render;
      };
    }
  });
}

const renderCount = (page) => page.evaluate(() => window.__renders.count);
const lastRender = (page) => page.evaluate(() => window.__renders.last);

// Runs an action of the dialog and waits for the re-render it asks for.
async function rendered(page, action) {
  const before = await renderCount(page);
  await action();
  await expect.poll(() => renderCount(page)).toBeGreaterThan(before);
  await lastRender(page);
}

// Lets the dialog's refresh come due and waits for the render it starts.
async function refreshOnce(page) {
  const before = await renderCount(page);
  await page.clock.runFor(2000);
  expect(await renderCount(page), 'a refresh came due').toBe(before + 1);
  await lastRender(page);
}

// Puts two entries in the basket and a job that is building, opens the library on the fake clock
// and the export dialog with its renders counted; returns the job's id.
async function openWithBuildingJob(page, fake) {
  const ids = idsOf(fake, 0, 2);
  fake.state.writePersonal('basket', ids);
  const id = fake.state.createExport({ ids });
  fake.state.advanceExport(id);
  await openWithBasket(page, { clock: true });
  await watchRenders(page);
  await openExports(page);
  await expect(content(page).locator('section.revision strong')).toHaveText('2 images · Converted previews · building');
  return id;
}

// The basket rows of the dialog as [title, remove label].
async function basketRows(page) {
  return page.locator('.export-basket-list button[data-remove-basket]').evaluateAll((buttons) =>
    buttons.map((b) => [b.previousElementSibling.textContent, b.getAttribute('aria-label')]));
}

// Ids the page holds in its basket, in order.
const pageBasket = (page) => page.evaluate(() => [...exportBasket.keys()]);

// Bodies of the basket writes the page sent, in order.
const basketWrites = (fake) => fake.requests('POST /api/personal').map((e) => e.json);

module.exports = {
  expect, DELIVERY_STUDIO, idsOf, titleOf, openWithBasket, openExports, dialog, content, basketRows, pageBasket,
  basketWrites, watchRenders, renderCount, lastRender, rendered, refreshOnce, openWithBuildingJob, settle, press, allowFailedAnswer,
};
