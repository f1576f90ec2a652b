// The preview surface on fixture pages: which slots count as visible, the order and look-ahead it
// hands the scheduler, failure boxes with their retries, and pictures kept while their slots remain.
// The fixture grid shows 6 cards a row, 260 px apart: at 1400 x 900 rows 1 to 4 (24 cards) are in
// view, and the look-ahead band (3 card heights, 750 px) holds rows 5 to 7.
'use strict';
const { test, expect } = require('./harness/fixtures');
const { FIXTURE, FAILED_RESOURCE, previewUrls, pathOf, countFetches } = require('./preview-helpers');

const MiB = 1024 * 1024;
const THUMBNAILS = 'GET /api/quick-preview/*/thumbnail';

// Pictures are made by the fake as they are asked for; on a busy machine that takes a while.
const PATIENCE = { timeout: 30000 };

const setUp = (page, options) => page.evaluate((options) => setupSurface(options), options);

// Resolves once the surface has nothing running and no update waiting.
const settled = (page) => expect.poll(() => page.evaluate(() => surface.loader.active.size === 0 && !surface.frame), PATIENCE).toBe(true);

const slot = (page, i) => page.locator('#grid .card img').nth(i);
const box = (page, i) => page.locator('#grid .card').nth(i).locator('.preview-missing');

test.beforeEach(async ({ page }) => {
  await countFetches(page);
});

test('visible slots load first, four at a time; the band below the fold follows one at a time', async ({ page, fake }) => {
  test.slow();
  const urls = previewUrls(fake, 60);
  await page.goto(FIXTURE);
  await setUp(page, { cards: urls.map((src) => ({ src })) });
  await expect.poll(() => fake.requests(THUMBNAILS).filter((e) => e.finishedAt !== null).length, PATIENCE).toBe(42);
  await settled(page);

  const log = fake.requests(THUMBNAILS);
  const visible = log.filter((e) => !e.headers['x-rovov-preview-priority']);
  const ahead = log.filter((e) => e.headers['x-rovov-preview-priority'] === 'prefetch');
  expect(visible.map((e) => `${e.path}${e.search}`).sort()).toEqual(urls.slice(0, 24).sort());
  expect(ahead.map((e) => `${e.path}${e.search}`)).toEqual(urls.slice(24, 42));
  expect(await page.evaluate(() => fetched)).toEqual(urls.slice(0, 42));

  const overlapping = (entries, at) => entries.filter((e) => e.at <= at && e.finishedAt > at).length;
  expect(Math.max(...visible.map((e) => overlapping(visible, e.at)))).toBeLessThanOrEqual(4);
  const lastVisible = Math.max(...visible.map((e) => e.finishedAt));
  ahead.forEach((e, i) => {
    expect(e.at).toBeGreaterThanOrEqual(i ? ahead[i - 1].finishedAt : lastVisible);
  });

  const states = await page.evaluate(() =>
    [...document.querySelectorAll('#grid img')].map((img) => [
      img.dataset.previewState ?? null,
      img.dataset.previewInView ?? null,
      img.src.startsWith('blob:'),
      ['previewReadyMs', 'previewHeadersMs', 'previewBodyMs', 'previewDecodeMs'].every((key) => /^\d+$/.test(img.dataset[key] ?? '')),
    ]),
  );
  expect(states.slice(0, 24)).toEqual(Array(24).fill(['visible', 'true', true, true]));
  expect(states.slice(24, 42).map((s) => s.slice(0, 3))).toEqual(Array(18).fill(['preloaded', 'false', true]));
  expect(states.slice(42)).toEqual(Array(18).fill([null, 'false', false, false]));
  expect(await page.locator('#grid').getAttribute('data-preview-buffered')).toBe('42');
});

test('the visible list goes cached first, then files up to 32 MiB, smallest first, ties in page order', async ({ page, fake }) => {
  const urls = previewUrls(fake, 9);
  const bytes = [40 * MiB, 10, 5 * MiB, 33 * MiB, 1, 1, 100, 32 * MiB, 10];
  const cached = [false, false, false, true, false, true, false, false, false];
  fake.on(THUMBNAILS).hold();
  await page.goto(FIXTURE);
  await setUp(page, { cards: urls.map((src, i) => ({ src, bytes: bytes[i], cached: cached[i] })) });
  await expect.poll(() => page.evaluate(() => fetched.length)).toBe(4);
  fake.on(THUMBNAILS).reply(200, {});
  const order = [5, 3, 4, 1, 8, 6, 2, 7, 0].map((i) => urls[i]);
  expect(await page.evaluate(() => fetched)).toEqual(order.slice(0, 4));
});

test('pictures that leave the view before they arrive are cancelled', async ({ page, fake }) => {
  const urls = previewUrls(fake, 120);
  const held = fake.on(THUMBNAILS).hold();
  await page.goto(FIXTURE);
  await setUp(page, { cards: urls.map((src) => ({ src })) });
  await held.waitForHeld(4);
  await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
  const first = fake.requests(THUMBNAILS).slice(0, 4);
  await Promise.all(first.map((e) => e.finished));
  expect(first.map((e) => e.aborted)).toEqual([true, true, true, true]);
  expect(first.map((e) => `${e.path}${e.search}`)).toEqual(urls.slice(0, 4));
  held.open();
});

test('scrolling far down and back shows the first cards again without a request', async ({ page, fake }) => {
  test.slow();
  const urls = previewUrls(fake, 120);
  await page.goto(FIXTURE);
  await setUp(page, { cards: urls.map((src) => ({ src })) });
  await settled(page);
  const height = await page.evaluate(() => document.body.scrollHeight);
  // Each scroll asks for an update at once, so that waiting for the surface to settle waits for it.
  const scrollTo = (y) =>
    page.evaluate((y) => {
      window.scrollTo(0, y);
      surface.schedule();
    }, y);
  for (let y = 900; y < height; y += 900) {
    await scrollTo(y);
    await settled(page);
  }
  const before = await page.evaluate(() => fetched.length);
  expect(before).toBeGreaterThan(80);
  await scrollTo(0);
  await settled(page);
  const after = await page.evaluate(() => ({
    fetched,
    first: [...document.querySelectorAll('#grid img')].slice(0, 24).map((img) => img.src.startsWith('blob:') && img.dataset.previewInView === 'true'),
    buffered: document.querySelector('#grid').dataset.previewBuffered,
  }));
  expect(after.fetched).toHaveLength(before);
  expect(new Set(after.fetched).size).toBe(before);
  expect(after.first).toEqual(Array(24).fill(true));
  expect(Number(after.buffered)).toBeLessThanOrEqual(42);
});

test('a long grid reads the boxes of the cards near the view only; a row that starts far above counts where it reaches into view', async ({ page, fake }) => {
  test.slow();
  const urls = previewUrls(fake, 240);
  await page.goto(FIXTURE);
  await setUp(page, { extra: '<style>.card.tall { height: 2000px } .card.tall .art { margin-top: 1500px }</style>', cards: urls.map((src) => ({ src })) });
  await settled(page);
  // Card 60 opens the eleventh row (top at 2600 px) and is 2000 px tall, its picture 1500 px below
  // its top. With the row's top 1300 px above the viewport, only that picture of the row is in view.
  const reads = await page.evaluate(() => {
    document.querySelectorAll('#grid .card')[60].classList.add('tall');
    window.scrollTo(0, 3900);
    let count = 0;
    const read = Element.prototype.getBoundingClientRect;
    Element.prototype.getBoundingClientRect = function () {
      count += 1;
      return read.call(this);
    };
    surface.cancelFrame();
    surface.update();
    Element.prototype.getBoundingClientRect = read;
    return count;
  });
  expect(reads).toBeLessThan(300);
  await settled(page);
  const inView = await page.evaluate(() => [...document.querySelectorAll('#grid img')].map((img) => img.dataset.previewInView === 'true'));
  expect(inView.slice(60, 72)).toEqual([true, ...Array(5).fill(false), ...Array(6).fill(true)]);
  expect(inView.filter(Boolean)).toHaveLength(7);
  await expect(slot(page, 60)).toHaveAttribute('src', /^blob:/, PATIENCE);
});

test('slots hidden, folded away, clipped by a scroller or outside the open modal wait until they show', async ({ page, fake }) => {
  const urls = previewUrls(fake, 9);
  const img = (i, extra = '') => `<img alt="" data-preview-src="${urls[i]}" ${extra}>`;
  const extra = `
    <details id="folded"><summary>More</summary><div class="box">${img(0)}</div></details>
    <section id="section" class="box" hidden>${img(1)}</section>
    <div id="strip" class="strip" style="width: 300px">${img(2)}${img(3)}${img(4)}${img(5)}</div>
    <button id="tall" class="frame-tall" type="button">${img(6, 'width="160" height="120"')}</button>
    <div class="box">${img(7)}</div>
    <dialog id="modal"><div class="box">${img(8)}</div></dialog>`;
  const requested = () => fake.requests(THUMBNAILS).map((e) => urls.indexOf(`${e.path}${e.search}`)).sort((a, b) => a - b);

  await page.goto(FIXTURE);
  await setUp(page, { extra });
  // The strip shows its first picture and part of the second; the tall button is in view while
  // the picture inside it sits below the fold; the last box is below the fold.
  await expect.poll(requested).toEqual([2, 3, 6]);
  await settled(page);

  await page.evaluate(() => {
    document.getElementById('folded').open = true;
  });
  await expect.poll(requested).toEqual([0, 2, 3, 6]);

  await page.evaluate(() => {
    document.getElementById('strip').scrollLeft = 400;
  });
  await expect.poll(requested).toEqual([0, 2, 3, 4, 5, 6]);

  await page.evaluate(() => document.getElementById('modal').showModal());
  await expect.poll(requested).toEqual([0, 2, 3, 4, 5, 6, 8]);
  await page.evaluate(() => {
    document.getElementById('section').hidden = false;
    surface.schedule();
  });
  await settled(page);
  expect(requested()).toEqual([0, 2, 3, 4, 5, 6, 8]);
  await page.evaluate(() => document.getElementById('modal').close());
  await expect.poll(requested).toEqual([0, 1, 2, 3, 4, 5, 6, 8]);
  await settled(page);
  expect(requested()).not.toContain(7);
});

test('with the inspector open only full detail is looked ahead; closing it adds the band and the next page', async ({ page, fake }) => {
  test.slow();
  const urls = previewUrls(fake, 40);
  const fulls = previewUrls(fake, 2, 'preview');
  const nextPage = urls.slice(30, 35);
  await page.goto(FIXTURE);
  await setUp(page, { cards: urls.slice(0, 30).map((src, i) => ({ src, full: fulls[i] })), inspectorOpen: true });
  await page.evaluate((nextPage) => {
    surface.pageAhead = nextPage;
  }, nextPage);
  await expect.poll(() => fake.requests('GET /api/quick-preview/*').length, PATIENCE).toBe(26);
  await settled(page);
  const prefetched = () => fake.requests('GET /api/quick-preview/*').filter((e) => e.headers['x-rovov-preview-priority']).map((e) => `${e.path}${e.search}`);
  // Each full detail is looked ahead once its card's picture shows; which shows first is up to the
  // machine, so the two may come in either order.
  expect([...prefetched()].sort()).toEqual([...fulls].sort());
  expect(await page.evaluate(() => [...document.querySelectorAll('#grid img')].slice(0, 3).map((img) => [img.dataset.previewDetail ?? null, img.src === img.dataset.previewFull]))).toEqual([
    ['ready', false],
    ['ready', false],
    [null, false],
  ]);
  const details = await page.evaluate(() => [...document.querySelectorAll('#grid img')].slice(0, 2).map((img) => surface.loader.entries.get(img.dataset.previewFull).objectURL === img.getAttribute('src')));
  expect(details).toEqual([true, true]);

  await page.evaluate(() => {
    document.getElementById('inspector').hidden = true;
  });
  await expect.poll(() => prefetched().length, PATIENCE).toBe(2 + 6 + 5);
  const after = prefetched();
  expect([...after.slice(0, 2)].sort()).toEqual([...fulls].sort());
  expect(after.slice(2)).toEqual([...urls.slice(24, 30), ...nextPage]);
});

test('a hidden page stops its preview work at once; suspend keeps the cache; close ends all work', async ({ page, fake }) => {
  test.slow();
  const urls = previewUrls(fake, 60);
  let held = fake.on(THUMBNAILS).hold();
  await page.goto(FIXTURE);
  await setUp(page, { cards: urls.map((src) => ({ src })) });
  await held.waitForHeld(4);
  const setHidden = (hidden) =>
    page.evaluate((hidden) => {
      if (hidden) Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
      else delete document.hidden;
      document.dispatchEvent(new Event('visibilitychange'));
    }, hidden);

  // Frames do not run in a hidden page, so the surface must not wait for one to stop.
  await setHidden(true);
  const first = fake.requests(THUMBNAILS).slice(0, 4);
  await Promise.all(first.map((e) => e.finished));
  expect(first.map((e) => e.aborted)).toEqual([true, true, true, true]);
  expect(await page.evaluate(() => [surface.loader.enabled, surface.loader.targets.size])).toEqual([false, 0]);
  held.open();
  await setHidden(false);
  await expect.poll(() => page.locator('#grid img[data-preview-state]').count(), PATIENCE).toBe(42);
  await settled(page);

  held = fake.on(THUMBNAILS).hold();
  await page.evaluate(() => {
    window.scrollTo(0, document.body.scrollHeight);
    surface.schedule();
  });
  await held.waitForHeld(1);
  const readyCount = () => page.evaluate(() => [...surface.loader.entries.values()].filter((e) => e.state === 'ready').length);
  const cached = await readyCount();
  await page.evaluate(() => surface.suspend());
  const suspended = fake.requests(THUMBNAILS).filter((e) => e.held);
  await Promise.all(suspended.map((e) => e.finished));
  expect(suspended.every((e) => e.aborted)).toBe(true);
  expect(await readyCount()).toBe(cached);
  held.open();
  await page.evaluate(() => surface.schedule());
  await expect.poll(() => page.locator('#grid img[data-preview-state]').count(), PATIENCE).toBe(60);

  await page.evaluate(() => {
    surface.close();
    window.scrollTo(0, 0);
    document.querySelector('#grid img').removeAttribute('src');
    surface.schedule();
  });
  const count = fake.requests(THUMBNAILS).length;
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 300)));
  expect(fake.requests(THUMBNAILS)).toHaveLength(count);
  expect(await page.evaluate(() => [surface.loader.closed, surface.loader.entries.size, surface.mounted.size, surface.frame])).toEqual([true, 0, 0, 0]);
});

test.describe('failures', () => {
  test.use({ allowedConsoleErrors: [FAILED_RESOURCE] });

  test('a transient failure retries after 1, 2 and 4 s, then waits for the page or the service to come back', async ({ page, fake }) => {
    const [url] = previewUrls(fake, 1);
    fake.on(`GET ${pathOf(url)}`).fail(503, 'Preview service busy').times(5);
    const requests = () => fake.requests(`GET ${pathOf(url)}`).length;
    await page.clock.install();
    await page.goto(FIXTURE);
    await page.clock.pauseAt(Date.now() + 60000);
    await setUp(page, { cards: [{ src: url }] });
    await page.clock.runFor(100);

    const failure = box(page, 0);
    const waitForBox = async (retries) => {
      await expect(failure).toHaveText('Reconnecting preview…Retry preview');
      await expect(slot(page, 0)).toHaveAttribute('data-preview-retries', String(retries));
    };
    await expect.poll(requests).toBe(1);
    await waitForBox(0);
    await expect(failure).toHaveAttribute('title', 'Preview service busy');
    await expect(slot(page, 0)).toBeHidden();
    for (const [wait, count] of [[1000, 2], [2000, 3], [4000, 4]]) {
      await page.clock.runFor(wait - 1);
      expect(requests()).toBe(count - 1);
      await page.clock.runFor(1);
      await expect.poll(requests).toBe(count);
      await waitForBox(count - 1);
    }
    await page.clock.runFor(60000);
    expect(requests()).toBe(4);

    // Coming back to the page starts a new series at once; so does the service reporting recovery.
    await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
    await expect.poll(requests).toBe(5);
    await waitForBox(0);
    await page.evaluate(() => window.dispatchEvent(new Event('rovov-service-ready')));
    await expect.poll(requests).toBe(6);
    await page.clock.runFor(100);
    await expect(failure).toHaveCount(0);
    await expect(slot(page, 0)).toBeVisible();
    await expect(slot(page, 0)).not.toHaveAttribute('data-preview-retries');
    await expect.poll(() => slot(page, 0).evaluate((img) => img.src.startsWith('blob:') && img.naturalWidth > 0)).toBe(true);
  });

  test('a lasting failure shows its reason and waits; Retry or coming back into view fetches again', async ({ page, fake }) => {
    const urls = previewUrls(fake, 60);
    fake.on(`GET ${pathOf(urls[0])}`).fail(404, 'Preview missing').times(2);
    fake.on(`GET ${pathOf(urls[1])}`).plain(502, 'upstream: connection refused').once();
    const requests = (i) => fake.requests(`GET ${pathOf(urls[i])}`).length;
    await page.clock.install();
    await page.goto(FIXTURE);
    await page.clock.pauseAt(Date.now() + 60000);
    await setUp(page, { cards: urls.map((src) => ({ src })) });
    await page.clock.runFor(100);

    await expect(box(page, 0)).toHaveText('Preview missingRetry preview');
    await expect(box(page, 1)).toHaveText('Preview response 502Retry preview');
    await expect(slot(page, 1)).not.toHaveAttribute('data-preview-retries');
    await page.clock.runFor(30000);
    expect([requests(0), requests(1)]).toEqual([1, 1]);

    await box(page, 0).getByRole('button', { name: 'Retry preview' }).click();
    await expect.poll(() => requests(0)).toBe(2);
    await expect(box(page, 0)).toHaveText('Preview missingRetry preview');
    expect(await page.evaluate(() => window.inspected ?? 0)).toBe(0);

    // Frames run on the test's clock: let it move while waiting.
    const later = async (count) => {
      await page.clock.runFor(50);
      return count();
    };
    await page.evaluate(() => window.scrollTo(0, 5000));
    await expect.poll(() => later(() => page.evaluate(() => document.querySelector('#grid img').dataset.previewInView))).toBe('false');
    await page.evaluate(() => window.scrollTo(0, 0));
    await expect.poll(() => later(() => requests(0))).toBe(3);
    await page.clock.runFor(100);
    await expect(box(page, 0)).toHaveCount(0);
    await expect(slot(page, 0)).toHaveAttribute('data-preview-state', 'visible');
    expect(requests(1)).toBe(2);
  });

  test('a cached thumbnail that fails in the browser is fetched once through the scheduler', async ({ page, fake }) => {
    const [url, other] = previewUrls(fake, 2);
    fake.on(`GET ${pathOf(url)}`).fail(404, 'Preview missing').once();
    await page.goto(FIXTURE);
    await setUp(page, { cards: [{ src: url, cached: true, native: true }, { src: other, cached: true, native: true }] });
    await expect(slot(page, 0)).toHaveAttribute('data-preview-state', 'visible');
    await settled(page);
    expect(await page.evaluate(() => fetched)).toEqual([url]);
    expect(fake.requests(`GET ${pathOf(url)}`)).toHaveLength(2);
    expect(await slot(page, 0).evaluate((img) => [img.dataset.previewCached, img.dataset.previewNative ?? null, img.src.startsWith('blob:')])).toEqual(['false', null, true]);
    expect(await slot(page, 1).evaluate((img) => [img.dataset.previewNative, img.getAttribute('src'), img.dataset.previewInView])).toEqual(['true', other, 'false']);
  });

  test('bind clears the old picture, failure box and full detail before the new one loads', async ({ page, fake }) => {
    const [first, second, third] = previewUrls(fake, 3);
    const [firstFull, , thirdFull] = previewUrls(fake, 3, 'preview');
    fake.on(`GET ${pathOf(firstFull)}`).fail(404, 'Detail missing');
    fake.on(`GET ${pathOf(second)}`).fail(404, 'Preview missing');
    await page.goto(FIXTURE);
    await setUp(page, { cards: [{ src: first, full: firstFull }, { src: second }] });
    await expect(slot(page, 0)).toHaveAttribute('data-preview-detail', 'failed');
    await expect(slot(page, 0)).toHaveAttribute('title', 'Showing quick preview. Full detail: Detail missing');
    await expect(box(page, 1)).toHaveText('Preview missingRetry preview');

    await page.evaluate(([third, thirdFull]) => {
      const [a, b] = document.querySelectorAll('#grid img');
      surface.bind(a, third, thirdFull);
      surface.bind(b, third, third);
      window.bound = [a, b].map((img) => [img.getAttribute('src'), img.dataset.previewDetail ?? null, img.title, img.hidden, img.nextElementSibling]);
    }, [third, thirdFull]);
    expect(await page.evaluate(() => bound)).toEqual([
      [null, null, '', false, null],
      [null, null, '', false, null],
    ]);
    await expect(slot(page, 0)).toHaveAttribute('data-preview-detail', 'ready');
    await expect(slot(page, 1)).toHaveAttribute('data-preview-state', 'visible');
    expect(await page.evaluate(() => [...document.querySelectorAll('#grid img')].map((img) => [img.dataset.previewSrc, img.dataset.previewFull ?? null]))).toEqual([
      [third, thirdFull],
      [third, null],
    ]);

    await page.evaluate(() => surface.bind(document.querySelector('#grid img')));
    expect(await slot(page, 0).evaluate((img) => [img.alt, img.hasAttribute('data-preview-src'), img.hasAttribute('src')])).toEqual(['Preview unavailable for this file', false, false]);
  });

  test('failure texts from the server stay text', async ({ page, fake }) => {
    const { PAYLOADS } = require('../fake-upstream/state/hostile');
    const urls = previewUrls(fake, PAYLOADS.length);
    urls.forEach((url, i) => fake.on(`GET ${pathOf(url)}`).fail(404, PAYLOADS[i]));
    await page.goto(FIXTURE);
    await setUp(page, { cards: urls.map((src) => ({ src })) });
    await expect(page.locator('#grid .preview-missing')).toHaveCount(PAYLOADS.length);
    const shown = await page.evaluate(() => [...document.querySelectorAll('#grid .preview-missing')].map((box) => [box.title, box.querySelector('small').textContent, box.querySelectorAll('*').length]));
    expect(shown).toEqual(PAYLOADS.map((payload) => [payload, payload, 2]));
    expect(await page.evaluate(() => window.__neskHostile)).toBeUndefined();
  });
});
