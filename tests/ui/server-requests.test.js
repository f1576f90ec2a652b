// The page's JSON request function, its status line with the Undo offer, and escaping.
'use strict';
const { test, expect, expectNoHostileScript } = require('./harness/fixtures');
const { PAYLOADS } = require('../fake-upstream/state/hostile');

const START = Date.parse('2026-11-17T09:00:00Z');
// Chromium reports every answer outside 2xx on the console; these tests ask for such answers.
const FAILED_RESOURCE = /Failed to load resource: the server responded with a status of [45]\d\d/;

// Calls `api` in the page and reports how the call settled.
function call(page, url, body, options = {}) {
  return page.evaluate(
    async ([url, hasBody, body, options]) => {
      try {
        return { value: await api(url, hasBody ? body : undefined, options) };
      } catch (failure) {
        return { name: failure.name, message: failure.message, status: failure.status ?? null };
      }
    },
    [url, body !== undefined, body ?? null, options],
  );
}

// The JSON reader's own message for a text, as the page's browser words it.
const readerError = (page, text) =>
  page.evaluate((text) => {
    try {
      JSON.parse(text);
    } catch (failure) {
      return failure.message;
    }
    return null;
  }, text);

test.describe('api', () => {
  test.use({ allowedConsoleErrors: [FAILED_RESOURCE] });

  test.beforeEach(async ({ page }) => {
    await page.goto('/');
    await page.waitForLoadState('networkidle');
  });

  test('reads every answer as JSON before its status', async ({ page, fake }) => {
    const cases = [
      [(rule) => rule.reply(200, { ok: 1 }), { value: { ok: 1 } }],
      [(rule) => rule.reply(200, ['a', 2]), { value: ['a', 2] }],
      [(rule) => rule.reply(201, 'made'), { value: 'made' }],
      [(rule) => rule.fail(500, 'Catalog offline'), { name: 'Error', message: 'Catalog offline', status: 500 }],
      [(rule) => rule.fail(409, 'This asset changed since you opened it.'), { name: 'Error', message: 'This asset changed since you opened it.', status: 409 }],
      [(rule) => rule.reply(404, { detail: 'no error text' }), { name: 'Error', message: '', status: 404 }],
    ];
    for (const [answer, expected] of cases) {
      answer(fake.on('GET /api/probe').once());
      expect(await call(page, '/api/probe')).toEqual(expected);
    }
  });

  test('an answer that is not JSON fails with the JSON reader\'s error, whatever its status', async ({ page, fake }) => {
    const cases = [
      [(rule) => rule.plain(502, 'upstream: connection refused'), 'upstream: connection refused'],
      [(rule) => rule.empty(200), ''],
      [(rule) => rule.plain(200, '<!doctype html><title>Portal</title>', 'text/html; charset=utf-8'), '<!doctype html><title>Portal</title>'],
      [(rule) => rule.plain(401, 'Unauthorized'), 'Unauthorized'],
    ];
    for (const [answer, body] of cases) {
      answer(fake.on('GET /api/probe').once());
      const failure = await call(page, '/api/probe');
      expect(failure).toMatchObject({ name: 'SyntaxError', status: null });
      expect(failure.message).toContain(await readerError(page, body));
    }
    expect(fake.requests('GET /login')).toHaveLength(0);
  });

  test('401 with login sends the page to /login with its path and query, then fails', async ({ page, fake }) => {
    const login = fake.on('GET /login').hold().plain(200, '<!doctype html><title>Sign in</title>', 'text/html; charset=utf-8');
    fake.on('GET /api/probe').fail(401, 'Signed out', { login: true });
    await page.evaluate(() => history.replaceState(null, '', '/?q=forest'));
    expect(await call(page, '/api/probe')).toEqual({ name: 'Error', message: 'Sign in to continue.', status: 401 });
    await login.waitForHeld();
    expect(fake.requests('GET /login')[0].search).toBe('?returnTo=%2F%3Fq%3Dforest');
    login.open();
    await page.waitForURL((url) => url.pathname === '/login' && url.search === '?returnTo=%2F%3Fq%3Dforest');
  });

  test('401 without login fails with its error text and stays on the page', async ({ page, fake }) => {
    const cases = [
      [{}, 'No access'],
      [{ login: false }, 'Team sign-in is off'],
      [{ login: 'true' }, 'Session expired'],
    ];
    for (const [extra, text] of cases) {
      fake.on('GET /api/probe').once().fail(401, text, extra);
      expect(await call(page, '/api/probe')).toEqual({ name: 'Error', message: text, status: 401 });
    }
    expect(fake.requests('GET /login')).toHaveLength(0);
    expect(new URL(page.url()).pathname).toBe('/');
  });

  test('a body means a JSON POST, none a GET; the caller\'s options go last', async ({ page, fake }) => {
    fake.on('/api/probe').reply(200, {});
    await page.evaluate(() => {
      document.cookie = 'session=abc; path=/';
    });
    await call(page, '/api/probe?x=1');
    await call(page, '/api/probe', { a: [1, 'b'] });
    await call(page, '/api/probe', null);
    await call(page, '/api/probe', { a: 1 }, { method: 'PUT' });
    const [get, post, empty, put] = fake.requests('/api/probe');
    expect([get.method, get.search, get.body]).toEqual(['GET', '?x=1', '']);
    expect(get.headers.cookie).toContain('session=abc');
    expect(get.headers.authorization).toBeUndefined();
    expect([post.method, post.headers['content-type'], post.body]).toEqual(['POST', 'application/json', '{"a":[1,"b"]}']);
    expect([empty.method, empty.body]).toEqual(['POST', 'null']);
    expect([put.method, put.json]).toEqual(['PUT', { a: 1 }]);

    const aborted = await page.evaluate(async () => {
      const controller = new AbortController();
      const pending = api('/api/probe', undefined, { signal: controller.signal });
      controller.abort();
      return pending.then(() => 'resolved', (failure) => failure.name);
    });
    expect(aborted).toBe('AbortError');
  });

  // Chromium queues a read behind the same read still under way until that one's answer begins, or
  // for 20 seconds: one hanging request would stall every later identical one.
  test('a read does not wait for the same read still under way', async ({ page, fake }) => {
    fake.on('GET /api/probe').reply(200, { answer: 'second' });
    const first = fake.on('GET /api/probe').reply(200, { answer: 'first' }).hold().once();
    await page.evaluate(() => {
      window.__first = api('/api/probe').then((value) => (window.__firstAnswer = value));
    });
    await first.waitForHeld();
    await page.evaluate(() => {
      api('/api/probe').then((value) => (window.__secondAnswer = value));
    });
    await expect.poll(() => page.evaluate(() => window.__secondAnswer ?? null)).toEqual({ answer: 'second' });
    expect(await page.evaluate(() => window.__firstAnswer ?? null)).toBeNull();
    first.release();
    expect(await page.evaluate(() => window.__first)).toEqual({ answer: 'first' });
  });

  test('only a successful one-asset write to /api/bulk records the undo offer', async ({ page, fake }) => {
    const offerAfter = (url, items) =>
      page.evaluate(
        async ([url, items]) => {
          await api(url, { items, patch: { title: 'x' } }).catch(() => {});
          return lastUndo && { ...lastUndo, age: Date.now() - lastUndo.at };
        },
        [url, items],
      );
    fake.on('POST /api/bulk').reply(200, { ok: true });
    fake.on('POST /api/other').reply(200, { ok: true });
    expect(await offerAfter('/api/bulk', [{ id: 'ast-0001', version: 3 }, { id: 'ast-0002', version: 1 }])).toBeNull();
    expect(await offerAfter('/api/bulk?dry=1', [{ id: 'ast-0001', version: 3 }])).toBeNull();
    expect(await offerAfter('/api/other', [{ id: 'ast-0001', version: 3 }])).toBeNull();
    fake.on('POST /api/bulk').once().fail(409, 'Stale version');
    expect(await offerAfter('/api/bulk', [{ id: 'ast-0001', version: 3 }])).toBeNull();

    const offer = await offerAfter('/api/bulk', [{ id: 'ast-0001', version: 3 }]);
    expect(offer).toMatchObject({ id: 'ast-0001', version: 4 });
    expect(offer.age).toBeGreaterThanOrEqual(0);
    expect(offer.age).toBeLessThan(1000);
    expect(await offerAfter('/api/bulk', [{ id: 'ast-0002', version: 1 }, { id: 'ast-0003', version: 1 }])).toMatchObject({ id: 'ast-0001', version: 4 });
  });
});

test.describe('status line', () => {
  test.beforeEach(async ({ page }) => {
    await page.clock.install({ time: START });
    await page.goto('/');
    await page.clock.pauseAt(START + 60000);
    // The status line sits outside the loading screen, which hides everything until the library loads.
    await page.evaluate(() => document.body.classList.remove('app-loading'));
  });

  // Shown and hidden through the hidden attribute, whatever the style sheets make of it.
  const shown = (line) => expect(line).not.toHaveAttribute('hidden');
  const gone = (line) => expect(line).toHaveAttribute('hidden', '');

  test('shows one message at a time for 5000 ms from the latest call', async ({ page }) => {
    const line = page.locator('#toast');
    await gone(line);
    await page.evaluate(() => toast('Vocabulary saved.'));
    await shown(line);
    await expect(line).toHaveText('Vocabulary saved.');
    await expect(line).not.toHaveClass(/\berror\b/);
    await page.clock.runFor(3000);
    await page.evaluate(() => toast('Could not reach the studio.', true));
    await expect(line).toHaveText('Could not reach the studio.');
    await expect(line).toHaveClass(/\berror\b/);
    await page.clock.runFor(4999);
    await shown(line);
    await page.clock.runFor(1);
    await gone(line);
    await page.evaluate(() => toast('Back online.'));
    await shown(line);
    await expect(line).not.toHaveClass(/\berror\b/);
  });

  // A one-asset write as the metadata editor sends it; the fake applies it as the server would.
  async function writeOne(page, fake, id) {
    const { version } = fake.state.entry(id).record;
    fake.on('POST /api/bulk').once().reply(200, { ok: true }).transform((reply, entry) => {
      fake.state.recordEdit(entry.json.items[0].id, entry.json.patch);
      return reply;
    });
    await page.evaluate(([id, version]) => api('/api/bulk', { items: [{ id, version }], patch: { title: 'Moss drake, final' }, listMode: 'replace' }), [id, version]);
    return version;
  }

  test('Undo right after a one-asset save undoes that edit and refreshes', async ({ page, fake }) => {
    const id = 'ast-0001';
    const { title } = fake.state.entry(id).record.metadata;
    const version = await writeOne(page, fake, id);
    await page.evaluate(() => {
      window.refreshCalls = 0;
      window.refresh = () => {
        window.refreshCalls += 1;
      };
      toast('Saved metadata for 1 asset.');
    });
    const line = page.locator('#toast');
    await expect(line).toHaveText('Saved metadata for 1 asset. Undo');
    const at = await page.evaluate(() => lastUndo.at);
    // The button stays usable while the message shows, beyond the 2000 ms that earned it.
    await page.clock.runFor(3000);
    await line.getByRole('button', { name: 'Undo' }).click();
    await expect(line).toHaveText('Edit undone.');
    const [request] = fake.requests('POST /api/undo');
    expect(request.body).toBe(JSON.stringify({ id, version: version + 1, at }));
    expect(await page.evaluate(() => [lastUndo, window.refreshCalls])).toEqual([null, 1]);
    expect(fake.state.entry(id).record.metadata.title).toBe(title);
  });

  test('a refused undo shows the server\'s reason and keeps the offer', async ({ page, fake, pageGuard }) => {
    pageGuard.allow(FAILED_RESOURCE);
    const id = 'ast-0002';
    await writeOne(page, fake, id);
    fake.state.updateAsset(id, { title: 'Renamed by Kesp' });
    await page.evaluate(() => toast('Image record saved using canonical studio tags.'));
    const line = page.locator('#toast');
    await line.getByRole('button', { name: 'Undo' }).click();
    await expect(line).toHaveText('The asset changed after this edit; it can no longer be undone.');
    await expect(line).toHaveClass(/\berror\b/);
    expect(await page.evaluate(() => lastUndo && lastUndo.id)).toBe(id);
    expect(fake.state.entry(id).record.metadata.title).toBe('Renamed by Kesp');
  });

  test('Undo is offered once, within 2000 ms of a one-asset write, for a success that says saved', async ({ page, fake }) => {
    const offered = (message, error = false) =>
      page.evaluate(([message, error]) => {
        toast(message, error);
        return document.querySelectorAll('#toast button').length;
      }, [message, error]);

    expect(await offered('Saved metadata for 1 asset.')).toBe(0);
    fake.on('POST /api/bulk').once().reply(200, { ok: true });
    await page.evaluate(() => api('/api/bulk', { items: [{ id: 'ast-0001', version: 3 }, { id: 'ast-0002', version: 2 }], patch: { quality: 'Hero' } }));
    expect(await offered('Saved metadata for 2 assets.')).toBe(0);

    await writeOne(page, fake, 'ast-0003');
    expect(await offered('Saved metadata for 1 asset.', true)).toBe(0);
    expect(await offered('Metadata updated.')).toBe(0);
    await page.clock.runFor(1999);
    expect(await offered('Image record SAVED using canonical studio tags.')).toBe(1);
    // A second save that sent nothing must not offer to undo the first one.
    expect(await offered('Image record saved using canonical studio tags.')).toBe(0);

    await writeOne(page, fake, 'ast-0004');
    await page.clock.runFor(2000);
    expect(await offered('Saved metadata for 1 asset.')).toBe(0);
    expect(fake.requests('POST /api/undo')).toHaveLength(0);
  });
});

test.describe('escaping', () => {
  test.use({ allowedConsoleErrors: [FAILED_RESOURCE] });

  test.beforeEach(async ({ page }) => {
    await page.goto('/');
  });

  test('esc replaces the five markup characters and prints nothing for absent values', async ({ page }) => {
    const cases = [
      [null, ''],
      ['__undefined__', ''],
      [0, '0'],
      [false, 'false'],
      ['Moss drake', 'Moss drake'],
      [`<a href="x">'&'</a>`, '&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;'],
      ['&amp;', '&amp;amp;'],
    ];
    const results = await page.evaluate((list) => list.map(([value]) => esc(value === '__undefined__' ? undefined : value)), cases);
    results.forEach((text, i) => expect(text, String(cases[i][0])).toBe(cases[i][1]));
  });

  test('hostile texts stay text in built markup, in the status line and in the origin picker', async ({ page, fake }) => {
    const shown = await page.evaluate((payloads) => {
      const box = document.createElement('div');
      document.body.append(box);
      return payloads.map((payload) => {
        box.innerHTML = `<p title="${esc(payload)}" data-value='${esc(payload)}'>${esc(payload)}</p>`;
        const p = box.firstElementChild;
        return box.children.length === 1 && p.children.length === 0 && p.textContent === payload && p.title === payload && p.dataset.value === payload;
      });
    }, PAYLOADS);
    expect(shown).toEqual(PAYLOADS.map(() => true));

    for (const payload of PAYLOADS) {
      fake.on('GET /api/probe').once().fail(500, payload);
      const failure = await call(page, '/api/probe');
      const line = await page.evaluate((message) => {
        toast(message, true);
        const element = document.querySelector('#toast');
        return { text: element.textContent, elements: element.children.length };
      }, failure.message);
      expect(line).toEqual({ text: payload, elements: 0 });
    }

    const pickers = await page.evaluate((payloads) =>
      payloads.map((payload, i) => {
        const asset = { id: `ast-7"'><b>${i}`, metadata: { title: payload, creationOrigin: i % 2 ? payload : '' } };
        const box = document.createElement('div');
        box.innerHTML = originPicker(asset);
        const picker = box.querySelector('.origin-picker');
        return (
          box.children.length === 1 &&
          picker.dataset.originId === asset.id &&
          picker.getAttribute('aria-label') === `Creation origin for ${payload}` &&
          picker.querySelectorAll('button').length === (i % 2 ? 4 : 3)
        );
      }),
    PAYLOADS);
    expect(pickers).toEqual(PAYLOADS.map(() => true));
    await expectNoHostileScript(page);
    expect(fake.requests('GET /x')).toHaveLength(0);
  });

  test('the origin picker marks the current value and offers Clear only when one is set', async ({ page }) => {
    const read = (asset, draft) =>
      page.evaluate(([asset, draft]) => {
        const box = document.createElement('div');
        box.innerHTML = originPicker(asset, draft);
        const picker = box.firstElementChild;
        return {
          classes: picker.className,
          id: picker.dataset.originId,
          role: picker.getAttribute('role'),
          name: picker.getAttribute('aria-label'),
          caption: picker.querySelector('.origin-caption').textContent,
          choices: [...picker.querySelectorAll('.origin-choices button')].map((b) => [b.type, b.textContent, b.dataset.originValue, b.getAttribute('aria-pressed'), b.title]),
          clear: [...picker.querySelectorAll(':scope > button.origin-clear')].map((b) => [b.dataset.originValue, b.title, b.textContent]),
        };
      }, [asset, draft]);

    expect(await read({ id: 'ast-0009', metadata: { title: 'Moss drake', creationOrigin: 'Human + AI' } })).toEqual({
      classes: 'origin-picker',
      id: 'ast-0009',
      role: 'group',
      name: 'Creation origin for Moss drake',
      caption: 'CREATION ORIGIN ',
      choices: [
        ['button', 'AI', 'AI', 'false', 'Save as AI'],
        ['button', '100% human', '100% human', 'false', 'Save as 100% human'],
        ['button', 'Human + AI', 'Human + AI', 'true', 'Save as Human + AI'],
      ],
      clear: [['', 'Clear creation origin', 'Clear selection']],
    });
    const draft = await read({ id: 'ast-0010', metadata: { creationOrigin: '' } }, true);
    expect(draft.name).toBe('Creation origin for this image');
    expect(draft.caption).toBe('CREATION ORIGIN Not set');
    expect(draft.choices.map((c) => [c[3], c[4]])).toEqual([
      ['false', 'Select AI'],
      ['false', 'Select 100% human'],
      ['false', 'Select Human + AI'],
    ]);
    expect(draft.clear).toEqual([]);
  });
});
