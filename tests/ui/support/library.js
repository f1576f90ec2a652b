// Steps the inspector, editor and identity suites share: open the library and reach its cards.
'use strict';
const { expect } = require('@playwright/test');
const { searchCatalogue } = require('../../fake-upstream/state/catalogue');

// A small studio with short pages: what these suites look at does not need more, and it keeps each
// page load quick. Pass it to test.use and to every fake.reset.
const SMALL_STUDIO = Object.freeze({ assets: 40, pageSize: 12 });

// The live records of the library's first page as the page first asks for it (artwork, newest
// first), so a test can prepare them before the page loads.
function firstPage(fake) {
  const { matches } = searchCatalogue(fake.state, new URLSearchParams('visual=true&preview=all&sort=newest'));
  return matches.slice(0, fake.state.options.pageSize).map((match) => match.record);
}

// Opens the page at `address` and waits for the first catalogue answer to be drawn.
async function openLibrary(page, address = '/') {
  await page.goto(address);
  await expect(page.locator('#grid .card').first()).toBeVisible();
}

const card = (page, id) => page.locator(`#grid .card[data-id="${id}"]`);

// The ids of the first `count` cards, in grid order.
async function cardIds(page, count) {
  const ids = await page.locator('#grid .card').evaluateAll((cards) => cards.map((c) => c.getAttribute('data-id')));
  return ids.slice(0, count);
}

// Presses a control. The click goes to the element itself: the tests judge the page's behaviour, not
// where the final looks place a control (some stay in the page out of sight).
const press = (locator) => locator.dispatchEvent('click');

// The layout shell keeps the identity block in the Account menu and Access & downloads among the
// Studio tools of the Windows menu; a test opens them before it looks, as a user would.
async function openAccountMenu(page) {
  await page.locator('#rovov-account').evaluate((menu) => { menu.open = true; });
}

async function openStudioTools(page) {
  await page.locator('#studio-tools').evaluate((tools) => {
    tools.open = true;
    tools.closest('#rovov-windows').open = true;
  });
}

// The id of the asset the inspector shows, or a false value.
const inspectedId = (page) => page.evaluate(() => window.inspectedAsset && window.inspectedAsset.id);

// Opens an asset in the inspector by its card and waits for the panel and its history.
async function inspectCard(page, id) {
  await press(card(page, id).locator('button.art'));
  await expect.poll(() => inspectedId(page)).toBe(id);
  await expect(page.locator('#inspector')).toBeVisible();
  await expect(page.locator('#history')).not.toHaveText('Loading…');
}

// Waits until the page has received this answer in full and has run what it queued in reply.
// Message-channel turns are used because a test's fake clock does not hold them back.
async function settle(page, response) {
  if (response) await response.finished();
  await page.evaluate(async () => {
    for (let turn = 0; turn < 3; turn++) {
      await new Promise((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve();
        channel.port2.postMessage(0);
      });
    }
  });
}

// The browser logs every answer with an error status; a test that provokes one allows it.
const allowFailedAnswer = (pageGuard, status) => pageGuard.allow(new RegExp(`the server responded with a status of ${status} `));

const titleOf = (fake, id) => fake.state.entry(id).record.metadata.title;

// Pauses the page's installed clock a little ahead of its time, so that only the test moves it from
// here; a machine too busy to get there before the page's clock passes that moment tries further ahead.
async function pauseClock(page) {
  for (let ahead = 1000; ; ahead *= 4) {
    try {
      await page.clock.pauseAt((await page.evaluate(() => Date.now())) + ahead);
      return;
    } catch (failure) {
      if (!/past/.test(String(failure)) || ahead >= 64000) throw failure;
    }
  }
}

module.exports = { SMALL_STUDIO, pauseClock, firstPage, openLibrary, card, cardIds, inspectCard, inspectedId, settle, press, allowFailedAnswer, titleOf, openAccountMenu, openStudioTools };
