// The preview fetch scheduler and the speculative page buffer. Most cases drive a loader whose
// fetches wait for the test (preview-harness.js); the request details go through the fake server.
'use strict';
const { test, expect } = require('./harness/fixtures');
const { FIXTURE, previewUrls, pathOf } = require('./preview-helpers');

test.beforeEach(async ({ page }) => {
  await page.goto(FIXTURE);
});

const open = (page) => page.evaluate(() => h.open());
const events = (page) => page.evaluate(() => h.events);
const names = (prefix, count) => Array.from({ length: count }, (_, i) => `${prefix}${i}`);

test.describe('lanes', () => {
  test('the visible lane runs four fetches at most, in target order, each completion starting the next', async ({ page }) => {
    await page.evaluate((urls) => loaderHarness().loader.setTargets(urls), names('v', 10));
    expect(await open(page)).toEqual(['v0', 'v1', 'v2', 'v3']);
    expect(await page.evaluate(() => h.requests.map((r) => [r.priority, r.prefetch, r.credentials]))).toEqual(Array(4).fill(['high', false, 'same-origin']));
    await page.evaluate(() => h.answer('v2'));
    expect(await open(page)).toEqual(['v0', 'v1', 'v3', 'v4']);
    await page.evaluate(async () => {
      h.find('v0').answer();
      h.find('v1').answer();
      await h.settle();
    });
    expect(await open(page)).toEqual(['v3', 'v4', 'v5', 'v6']);
    expect(await events(page)).toEqual([
      ['ready', 'v2', 0, 'timed'],
      ['ready', 'v0', 0, 'timed'],
      ['ready', 'v1', 0, 'timed'],
    ]);
    expect(await page.evaluate(() => h.loader.visiblePending())).toBe(true);
    await page.evaluate(async () => {
      while (h.open().length) {
        h.find(h.open()[0]).answer();
        await h.settle();
      }
    });
    expect(await page.evaluate(() => [h.requests.length, h.loader.visiblePending()])).toEqual([10, false]);
  });

  test('look-ahead takes 18 targets and fetches them one at a time, only after visible work', async ({ page }) => {
    await page.evaluate((urls) => loaderHarness().loader.setTargets(['v0'], urls), names('a', 30));
    expect(await open(page)).toEqual(['v0']);
    await page.evaluate(() => h.answer('v0'));
    const seen = await page.evaluate(async () => {
      const order = [];
      while (h.open().length) {
        if (h.open().length > 1) return ['more than one look-ahead fetch at once', h.open()];
        const request = h.find(h.open()[0]);
        order.push([request.url, request.priority, request.prefetch]);
        request.answer();
        await h.settle();
      }
      return order;
    });
    expect(seen).toEqual(names('a', 18).map((url) => [url, 'low', true]));
    expect(await page.evaluate(() => h.requests.length)).toBe(19);
  });

  test('targets count once, visible first; disabled look-ahead is dropped', async ({ page }) => {
    await page.evaluate(() => loaderHarness().loader.setTargets(['x', 'x', '', 'y'], ['y', 'z', 'z']));
    expect(await page.evaluate(() => [...h.loader.targets])).toEqual([['x', 0], ['y', 0], ['z', 1]]);
    await page.evaluate(() => h.loader.setTargets([], ['z'], false));
    expect(await page.evaluate(() => [[...h.loader.targets], h.loader.enabled])).toEqual([[], false]);
    expect(await page.evaluate(() => h.requests.map((r) => [r.url, r.aborted]))).toEqual([['x', true], ['y', true]]);
    await page.evaluate(() => h.settle());
    expect(await page.evaluate(() => [...h.loader.entries.keys()])).toEqual([]);
  });

  test('a visible target aborts a running look-ahead fetch, which resumes after the visible work', async ({ page }) => {
    await page.evaluate(() => loaderHarness().loader.setTargets([], ['a0', 'a1']));
    expect(await open(page)).toEqual(['a0']);
    await page.evaluate(async () => {
      h.loader.setTargets(['v0'], ['a0', 'a1']);
      await h.settle();
    });
    expect(await page.evaluate(() => h.requests.map((r) => [r.url, r.aborted]))).toEqual([['a0', true], ['v0', false]]);
    expect(await page.evaluate(() => h.loader.entries.get('a0').state)).toBe('queued');
    await page.evaluate(() => h.answer('v0'));
    expect(await open(page)).toEqual(['a0']);
    await page.evaluate(() => h.answer('a0'));
    expect(await open(page)).toEqual(['a1']);
    expect((await events(page)).filter((e) => e[0] !== 'ready')).toEqual([]);
  });

  test('a running look-ahead fetch that becomes visible continues and is promoted once', async ({ page }) => {
    await page.evaluate(() => loaderHarness().loader.setTargets(['v0'], ['a0']));
    await page.evaluate(() => h.answer('v0'));
    expect(await open(page)).toEqual(['a0']);
    await page.evaluate(() => {
      h.loader.setTargets(['a0', 'v1']);
      h.loader.setTargets(['a0', 'v1']);
    });
    expect(await open(page)).toEqual(['a0', 'v1']);
    await page.evaluate(() => h.answer('a0'));
    expect(await events(page)).toEqual([
      ['ready', 'v0', 0, 'timed'],
      ['promote', 'a0'],
      ['ready', 'a0', 0, 'timed'],
    ]);
  });
});

test.describe('cache', () => {
  test('a ready picture is reported again at once on every targeting, without a request', async ({ page }) => {
    await page.evaluate(async () => {
      loaderHarness().loader.setTargets(['p']);
      await h.answer('p');
      h.loader.setTargets([]);
      h.loader.setTargets([], ['p']);
      h.loader.setTargets(['p']);
    });
    expect(await events(page)).toEqual([
      ['ready', 'p', 0, 'timed'],
      ['ready', 'p', 1, 'timed'],
      ['ready', 'p', 0, 'timed'],
    ]);
    expect(await page.evaluate(() => h.requests.length)).toBe(1);
    const timings = await page.evaluate(() => h.loader.entries.get('p').timings);
    for (const key of ['headersMs', 'bodyMs', 'decodeMs']) expect(Number.isInteger(timings[key])).toBe(true);
  });

  test('36 idle pictures stay; the least recently targeted leaves first, released unless kept', async ({ page }) => {
    await page.evaluate(async () => {
      loaderHarness().keep.add('p1');
      for (let i = 0; i < 40; i += 1) {
        // p0 stays wanted throughout, so it is never dropped however old it is.
        h.loader.setTargets([`p${i}`, 'p0']);
        if (h.find(`p${i}`)) await h.answer(`p${i}`);
      }
    });
    const evicted = () => page.evaluate(() => h.events.filter((e) => e[0] === 'evict').map((e) => e[1]));
    expect(await evicted()).toEqual(['p1', 'p2', 'p3', 'p4']);
    // Object URLs are numbered in order of arrival: p0 is 1, p1 is 2 and so on; p1's is kept.
    expect(await page.evaluate(() => h.revoked)).toEqual(['blob:test/3', 'blob:test/4', 'blob:test/5']);
    expect(await page.evaluate(() => h.loader.entries.size)).toBe(36);

    // Targeting refreshes a picture's place: p5 was older than p6 but now outlives it.
    await page.evaluate(async () => {
      h.loader.setTargets(['p5']);
      h.loader.setTargets(['p40']);
      await h.answer('p40');
    });
    expect((await evicted()).slice(4)).toEqual(['p6']);

    // A dropped picture that its owner kept comes back from the owner, untimed and without a request.
    await page.evaluate(() => {
      h.recovered.p1 = 'blob:test/2';
      h.loader.setTargets(['p1']);
    });
    expect((await events(page)).at(-2)).toEqual(['ready', 'p1', 0, 'untimed']);
    expect(await page.evaluate(() => h.requests.filter((r) => r.url === 'p1').length)).toBe(1);
  });

  test('close aborts every fetch, releases every picture and ignores later targets', async ({ page }) => {
    await page.evaluate(async () => {
      loaderHarness().loader.setTargets(['a', 'b']);
      await h.answer('a');
      h.loader.close();
      h.loader.setTargets(['c']);
      h.loader.retry('b');
      await h.settle();
    });
    expect(await page.evaluate(() => [h.requests.map((r) => [r.url, r.aborted]), h.revoked, h.loader.entries.size])).toEqual([
      [['a', false], ['b', true]],
      ['blob:test/1'],
      0,
    ]);
  });
});

test.describe('failures', () => {
  test('a failure is reported with the server\'s error text, else the status; undecodable bodies are released', async ({ page }) => {
    const answers = [
      ['json', 404, '{"error":"Preview missing"}', 'application/json'],
      ['html', 500, '<html><body>Oops</body></html>', 'text/html'],
      ['other', 503, '{"detail":"busy"}', 'application/json'],
      ['proxy', 502, 'upstream: connection refused', 'text/plain'],
      ['broken', 200, 'undecodable', 'image/png'],
    ];
    const reported = await page.evaluate(async (list) => {
      loaderHarness({ foreground: 10 }).loader.setTargets([...list.map((a) => a[0]), 'offline']);
      for (const [url, status, body, type] of list) h.find(url).answer(status, body, type);
      h.find('offline').fail('Failed to fetch');
      await h.settle();
      return h.events;
    }, answers);
    // Bodies take their own time to read: compare in target order.
    const order = [...answers.map((a) => a[0]), 'offline'];
    reported.sort((x, y) => order.indexOf(x[1]) - order.indexOf(y[1]));
    expect(reported).toEqual([
      ['error', 'json', 'Preview missing', 404],
      ['error', 'html', 'Preview response 500', 500],
      ['error', 'other', 'Preview response 503', 503],
      ['error', 'proxy', 'Preview response 502', 502],
      ['error', 'broken', 'The source image cannot be decoded.', null],
      ['error', 'offline', 'Failed to fetch', null],
    ]);
    expect(await page.evaluate(() => [h.revoked, [...h.loader.entries.values()].map((e) => e.state)])).toEqual([['blob:test/1'], Array(6).fill('failed')]);
  });

  test('a failed picture that stays in view is not fetched again until it leaves and comes back, or is retried', async ({ page }) => {
    await page.evaluate(async () => {
      loaderHarness().loader.setTargets(['p']);
      await h.answer('p', 404, '{"error":"Preview missing"}');
      h.loader.setTargets(['p']);
      h.loader.setTargets([], ['p']);
      h.loader.retry('q');
      await h.settle();
    });
    expect(await page.evaluate(() => h.requests.length)).toBe(1);
    await page.evaluate(() => h.loader.setTargets(['p']));
    expect(await open(page)).toEqual(['p']);
    await page.evaluate(async () => {
      await h.answer('p', 503, '{"error":"busy"}');
      h.loader.retry('p');
    });
    expect(await open(page)).toEqual(['p']);
    await page.evaluate(async () => {
      await h.answer('p');
      h.loader.retry('p');
    });
    expect(await page.evaluate(() => [h.requests.length, h.loader.entries.get('p').state])).toEqual([3, 'ready']);
  });
});

test.describe('page buffer', () => {
  // A buffer whose loads wait for the test; an aborted load fails as fetch does.
  const setUp = (page) =>
    page.evaluate(() => {
      window.b = { loads: [], pages: [] };
      b.buffer = new RovovPageBuffer({
        load: (key, signal) =>
          new Promise((resolve, reject) => {
            const load = { key, resolve, aborted: false };
            signal.addEventListener('abort', () => {
              load.aborted = true;
              if (!b.ignoreAbort) reject(new DOMException('The operation was aborted.', 'AbortError'));
            });
            b.loads.push(load);
          }),
        onPage: (page) => b.pages.push(page),
      });
      b.outcome = (promise) => promise.then((page) => ['page', page], (failure) => [failure.name, failure.message]);
      b.tick = () => new Promise((resolve) => setTimeout(resolve, 0));
    });

  test('one key loads once; a new key aborts the old load and its callers see an AbortError', async ({ page }) => {
    await setUp(page);
    const result = await page.evaluate(async () => {
      const first = b.buffer.prepare('offset=48');
      const loadsAtOnce = b.loads.length;
      const same = b.buffer.prepare('offset=48') === first && b.buffer.take('offset=48') === first;
      await b.tick();
      const second = b.buffer.take('q=moss&offset=48');
      await b.tick();
      b.loads[1].resolve({ offset: 48, assets: [] });
      return { loadsAtOnce, same, first: await b.outcome(first), second: await b.outcome(second), loads: b.loads.map((l) => [l.key, l.aborted]), pages: b.pages };
    });
    expect(result).toEqual({
      loadsAtOnce: 0,
      same: true,
      first: ['AbortError', 'The operation was aborted.'],
      second: ['page', { offset: 48, assets: [] }],
      loads: [['offset=48', true], ['q=moss&offset=48', false]],
      pages: [null, null, { offset: 48, assets: [] }],
    });
  });

  test('a load that finishes after being superseded fails as a superseded page; a failed key loads again', async ({ page }) => {
    await setUp(page);
    const result = await page.evaluate(async () => {
      b.ignoreAbort = true;
      const first = b.buffer.prepare('offset=48');
      await b.tick();
      b.buffer.clear();
      b.loads[0].resolve({ offset: 48, assets: [] });
      const superseded = await b.outcome(first);

      b.ignoreAbort = false;
      const failing = b.buffer.prepare('offset=96');
      await b.tick();
      b.loads[1].resolve(Promise.reject(new Error('Catalog offline')));
      const failed = await b.outcome(failing);
      const again = b.buffer.prepare('offset=96');
      await b.tick();
      b.loads[2].resolve({ offset: 96, assets: [] });
      return { superseded, failed, fresh: again !== failing, again: await b.outcome(again), keys: b.loads.map((l) => l.key), pages: b.pages };
    });
    expect(result).toEqual({
      superseded: ['AbortError', 'Superseded page'],
      failed: ['Error', 'Catalog offline'],
      fresh: true,
      again: ['page', { offset: 96, assets: [] }],
      keys: ['offset=48', 'offset=96', 'offset=96'],
      pages: [null, null, null, null, { offset: 96, assets: [] }],
    });
  });

  test('a page its callback could not take fails its callers and is loaded again', async ({ page }) => {
    await setUp(page);
    const result = await page.evaluate(async () => {
      const onPage = b.buffer.onPage;
      b.buffer.onPage = (page) => {
        if (page) throw new TypeError('page.assets is not iterable');
        onPage(page);
      };
      const first = b.buffer.prepare('offset=48');
      await b.tick();
      b.loads[0].resolve({ offset: 48 });
      const failed = await b.outcome(first);
      b.buffer.onPage = onPage;
      const again = b.buffer.take('offset=48');
      await b.tick();
      b.loads[1]?.resolve({ offset: 48, assets: [] });
      return { failed, fresh: again !== first, again: await b.outcome(again), keys: b.loads.map((l) => l.key), pages: b.pages };
    });
    expect(result).toEqual({
      failed: ['TypeError', 'page.assets is not iterable'],
      fresh: true,
      again: ['page', { offset: 48, assets: [] }],
      keys: ['offset=48', 'offset=48'],
      pages: [null, null, { offset: 48, assets: [] }],
    });
  });
});

test.describe('requests', () => {
  test('look-ahead fetches carry the prefetch header; a visible one that takes over is promoted', async ({ page, fake }) => {
    const [visible, ahead] = previewUrls(fake, 2);
    const held = fake.on(`GET ${pathOf(ahead)}`).hold();
    await page.evaluate(([visible, ahead]) => {
      window.ready = [];
      window.loader = new RovovPreviewLoader({ promote: RovovPreviewSurface.promote, onReady: (url, objectURL, priority) => ready.push([url, priority]) });
      loader.setTargets([visible], [ahead]);
    }, [visible, ahead]);
    await held.waitForHeld();
    await page.evaluate((ahead) => loader.setTargets([ahead]), ahead);
    const promote = await fake.waitForRequest('POST /api/previews/promote');
    held.open();
    await expect.poll(() => page.evaluate(() => ready.length)).toBe(2);

    const [first, second] = [fake.requests(`GET ${pathOf(visible)}`)[0], fake.requests(`GET ${pathOf(ahead)}`)[0]];
    expect(first.headers['x-rovov-preview-priority']).toBeUndefined();
    expect(second.headers['x-rovov-preview-priority']).toBe('prefetch');
    expect(second.aborted).toBe(false);
    expect(promote.headers['content-type']).toBe('application/json');
    const [, fileId, kind] = /^\/api\/quick-preview\/([^/]+)\/(thumbnail)$/.exec(pathOf(ahead));
    expect(promote.json).toEqual({ fileId, kind, generation: new URL(ahead, 'http://x').searchParams.get('v') });
    expect(await page.evaluate(() => ready)).toEqual([[visible, 0], [ahead, 0]]);
  });

  test('only quick previews of this origin are promoted, with their generation or null', async ({ page, fake }) => {
    const origin = new URL(page.url()).origin;
    const urls = [
      '/api/quick-preview/f00012/thumbnail?v=3',
      `${origin}/api/quick-preview/f_0-9/preview`,
      '/api/revision-media/f00012/preview',
      'http://elsewhere.invalid/api/quick-preview/f00012/thumbnail?v=1',
      '/api/quick-preview/f.12/thumbnail',
      '/api/quick-preview/f00012/thumbnail/large',
      '/api/quick-preview/f00012/original',
      '::not a url::',
    ];
    await page.evaluate((urls) => urls.forEach((url) => RovovPreviewSurface.promote(url)), urls);
    await fake.waitForRequest('POST /api/previews/promote', { count: 2 });
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 200)));
    expect(fake.requests('POST /api/previews/promote').map((e) => e.json)).toEqual([
      { fileId: 'f00012', kind: 'thumbnail', generation: '3' },
      { fileId: 'f_0-9', kind: 'preview', generation: null },
    ]);
  });

  test('a promotion still unanswered after 1000 ms is given up', async ({ page, fake }) => {
    await page.clock.install();
    await page.goto(FIXTURE);
    await page.clock.pauseAt(Date.now() + 60000);
    const held = fake.on('POST /api/previews/promote').hold();
    await page.evaluate(() => RovovPreviewSurface.promote('/api/quick-preview/f00001/thumbnail?v=1'));
    await held.waitForHeld();
    await page.clock.runFor(999);
    const [entry] = fake.requests('POST /api/previews/promote');
    expect(entry.aborted).toBe(false);
    await page.clock.runFor(1);
    await entry.finished;
    expect(entry.aborted).toBe(true);
  });
});
