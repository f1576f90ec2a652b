// The basket an older version of the page kept in this browser: offered for import on every
// rendering of the export dialog until it has been imported.
'use strict';
const { test, expect, press, settle, openLibrary, recordToasts, toasts, allowFailedAnswer, pauseClock } = require('./helpers');

test.describe.configure({ timeout: 60000 });
test.use({ studio: { assets: 160, pageSize: 12 } });

const KEY = 'nesk-export-basket:u-olvar';
const offers = (page) => page.locator('#exports-content [data-legacy-import]');
const storedLegacy = (page) => page.evaluate((key) => localStorage.getItem(key), KEY);

async function keepLegacy(page, value) {
  await page.addInitScript(([key, text]) => {
    if (!sessionStorage.getItem('legacy-set')) {
      localStorage.setItem(key, text);
      sessionStorage.setItem('legacy-set', '1');
    }
  }, [KEY, typeof value === 'string' ? value : JSON.stringify(value)]);
}

// Closes the export dialog and waits until the dialog's close event has been handled (it comes as a
// task of its own, and a rendering started before it would count as one for the closed dialog).
async function closeExports(page) {
  await page.evaluate(() => new Promise((resolve) => {
    const dialog = document.getElementById('exports-dialog');
    dialog.addEventListener('close', () => setTimeout(resolve, 0), { once: true });
    document.getElementById('close-exports').click();
  }));
}

// Opens the export dialog and waits until its content is drawn.
async function openExports(page) {
  await page.evaluate(() => basketInitialized.catch(() => undefined));
  await press(page.locator('#open-basket'));
  await expect(page.locator('#exports-dialog')).toHaveAttribute('open', '');
  await expect(page.locator('#exports-content')).toContainText('Your exports');
  await settle(page);
}

const pairs = (fake, count) => fake.state.list().slice(0, count).map((e) => [e.record.id, `Old ${e.record.metadata.title}`]);

test('a full old basket brings the first 100 entries; the rest stay in this browser and are offered again', async ({ page, fake }) => {
  const legacy = pairs(fake, 150);
  await keepLegacy(page, legacy);
  await recordToasts(page);
  await openLibrary(page);
  await openExports(page);
  await expect(offers(page)).toHaveCount(1);
  await expect(offers(page)).toHaveText('Import 150 items from this browser’s old basket');
  await expect(page.locator('#exports-content > :first-child')).toHaveAttribute('data-legacy-import', '');

  await press(offers(page));
  await expect(offers(page)).toHaveText('Import 50 items from this browser’s old basket');
  await expect(offers(page)).toHaveCount(1);
  const writes = fake.requests('POST /api/personal').filter((r) => 'basket' in r.json);
  expect(writes.map((w) => w.json.basket)).toEqual([legacy.slice(0, 100).map(([id]) => id)]);
  expect(JSON.parse(await storedLegacy(page))).toEqual(legacy.slice(100));
  expect(await toasts(page)).toContain('Imported 100 items from this browser’s old basket. 50 did not fit in the basket of 100 and stay in this browser.');
});

test('an old basket whose entries are all in the basket leaves it as it is and goes away', async ({ page, fake }) => {
  const ids = fake.state.list().slice(0, 3).map((e) => e.record.id);
  fake.state.writePersonal('basket', ids);
  await keepLegacy(page, [[ids[2], 'Old third'], [ids[0], 'Old first']]);
  await openLibrary(page);
  await openExports(page);
  await expect(offers(page)).toHaveText('Import 2 items from this browser’s old basket');
  await press(offers(page));
  await expect.poll(() => storedLegacy(page)).toBeNull();
  await expect(offers(page)).toHaveCount(0);
  expect(fake.state.personalOf().basket).toEqual(ids);
  // Closing and opening the dialog again offers nothing.
  await closeExports(page);
  await openExports(page);
  await expect(offers(page)).toHaveCount(0);
});

test('a refused save keeps the old basket in this browser, says so once, and takes nothing into the page’s basket', async ({ page, fake, pageGuard }) => {
  allowFailedAnswer(pageGuard, 409);
  const kept = fake.state.list()[20].record.id;
  fake.state.writePersonal('basket', [kept]);
  const legacy = pairs(fake, 2);
  await keepLegacy(page, legacy);
  await recordToasts(page);
  await openLibrary(page);
  await openExports(page);
  fake.on('POST /api/personal').fail(409, 'Your personal settings changed elsewhere.').once();
  await press(offers(page));
  await expect.poll(() => toasts(page)).toContain('Basket not saved: Your personal settings changed elsewhere.');
  await expect(offers(page)).toBeEnabled();
  expect(JSON.parse(await storedLegacy(page))).toEqual(legacy);
  expect(await page.evaluate(() => [...exportBasket.keys()])).toEqual([kept]);
  await expect(page.locator('#basket-count')).toHaveText('1');
  expect((await toasts(page)).filter((text) => text.includes('changed elsewhere'))).toHaveLength(1);

  // The next change of the basket saves only what the user put in it.
  await closeExports(page);
  const other = (await page.locator('#grid .card').first().getAttribute('data-id'));
  await page.locator(`#grid .card[data-id="${other}"] .card-select`).check();
  await press(page.locator('#add-to-basket'));
  await expect.poll(() => fake.state.personalOf().basket).toEqual([kept, other]);

  await openExports(page);
  await expect(offers(page)).toHaveText('Import 2 items from this browser’s old basket');
});

test('imported entries show their catalogue titles from the start, also in a refresh that was under way', async ({ page, fake }) => {
  fake.reset({ assets: 160, pageSize: 12, exportProgress: 'manual' });
  const [inBasket] = fake.state.list().slice(40, 41).map((e) => e.record.id);
  fake.state.writePersonal('basket', [inBasket]);
  // A running export keeps the dialog refreshing every 2 seconds.
  fake.state.createExport({ ids: [inBasket], mode: 'original' });
  // Titles no catalogue title contains, so any that shows came from the old basket.
  const legacy = fake.state.list().slice(0, 3).map((e, i) => [e.record.id, `Kept in this browser ${i}`]);
  await keepLegacy(page, legacy);
  await page.addInitScript(() => {
    window.__lists = [];
    document.addEventListener('DOMContentLoaded', () => {
      new MutationObserver(() => {
        const list = document.querySelector('#exports-content .export-basket-list');
        const text = list ? list.textContent : null;
        if (text !== null && window.__lists.at(-1) !== text) window.__lists.push(text);
      }).observe(document.body, { childList: true, subtree: true, characterData: true });
    });
  });
  await page.clock.install();
  await openLibrary(page);
  await pauseClock(page);
  await openExports(page);
  // The dialog's refresh comes due and is reading the job list when the import is pressed; it
  // lands while the import's own rendering is still reading the basket.
  const refreshRead = fake.on('GET /api/exports').hold().once();
  await page.clock.runFor(2000);
  await refreshRead.waitForHeld();
  const save = fake.on('POST /api/personal').hold().once();
  await press(offers(page));
  await save.waitForHeld();
  const importRead = fake.on('GET /api/personal').hold().once();
  save.release();
  await importRead.waitForHeld();
  await page.evaluate(() => {
    window.__refreshed = new Promise((resolve) => window.addEventListener('rovov-export-jobs', resolve, { once: true }));
  });
  refreshRead.release();
  await page.evaluate(() => window.__refreshed.then(() => undefined));
  importRead.release();
  await expect(page.locator('.export-basket-list span')).toHaveCount(4);
  await expect(offers(page)).toHaveCount(0);
  const titles = [inBasket, ...legacy.map(([id]) => id)].map((id) => fake.state.entry(id).record.metadata.title);
  await expect(page.locator('.export-basket-list span')).toHaveText(titles);
  await settle(page);
  const seen = await page.evaluate(() => window.__lists);
  expect(seen.filter((text) => text.includes('Kept in this browser'))).toEqual([]);
});

// [what the browser keeps, why nothing is offered]
const unreadable = [
  ['{"not json', 'not JSON'],
  ['{"a": 1}', 'not a list'],
  ['[]', 'an empty list'],
];

for (const [value, why] of unreadable) {
  test(`nothing is offered for an old basket that is ${why}`, async ({ page }) => {
    await keepLegacy(page, value);
    await openLibrary(page);
    await openExports(page);
    await expect(offers(page)).toHaveCount(0);
    expect(await storedLegacy(page)).toBe(value);
  });
}

test('nothing is offered while the signed-in user has no id', async ({ page, fake }) => {
  fake.on('GET /api/me').transform((reply) => {
    const me = JSON.parse(reply.body.toString('utf8'));
    const { id, ...rest } = me.user;
    void id;
    return { ...me, user: rest };
  });
  await page.addInitScript(() => localStorage.setItem('nesk-export-basket:undefined', '[["x","y"]]'));
  await keepLegacy(page, [['a', 'b']]);
  await openLibrary(page);
  await openExports(page);
  await expect(offers(page)).toHaveCount(0);
});
