// The test ground itself: the test site answers like the local server, the page reaches the fake
// through it under the test's control, the host bridge stand-in behaves like the host's, and the
// page guard catches what it must.
'use strict';
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { test, expect, expectNoHostileScript } = require('./harness/fixtures');
const { startSite } = require('./harness/site-server');
const { PageGuard } = require('./harness/page-guard');

test.describe('the test site serves ui/ by the local server\'s rules', () => {
  let site;
  let root;
  test.beforeAll(async () => {
    root = fs.mkdtempSync(path.join(os.tmpdir(), 'nesk-site-'));
    fs.writeFileSync(path.join(root, 'index.html'), '<!doctype html><title>root</title>');
    fs.mkdirSync(path.join(root, 'sub'));
    fs.writeFileSync(path.join(root, 'sub', 'index.html'), 'sub');
    fs.mkdirSync(path.join(root, 'bare'));
    fs.writeFileSync(path.join(root, 'page.css'), 'a{}');
    fs.writeFileSync(path.join(root, 'font.ttf'), 'ttf');
    fs.writeFileSync(path.join(os.tmpdir(), 'nesk-outside.txt'), 'outside');
    fs.symlinkSync(path.join(os.tmpdir(), 'nesk-outside.txt'), path.join(root, 'link.txt'));
    site = await startSite({ uiDir: root });
  });
  test.afterAll(async () => {
    await site.close();
    fs.rmSync(root, { recursive: true, force: true });
  });

  // [method, path, status, body or null, headers that must hold]
  const cases = [
    ['GET', '/', 200, '<!doctype html><title>root</title>', { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-cache' }],
    ['GET', '/index.html', 200, '<!doctype html><title>root</title>', {}],
    ['HEAD', '/', 200, '', { 'content-length': '34' }],
    ['GET', '/page.css?v=1', 200, 'a{}', { 'content-type': 'text/css; charset=utf-8' }],
    ['GET', '/font.ttf', 200, 'ttf', { 'content-type': 'font/ttf' }],
    ['GET', '/sub/', 200, 'sub', {}],
    ['GET', '/sub?x=1', 307, '', { location: '/sub/?x=1' }],
    ['GET', '/bare/', 404, '', {}],
    ['POST', '/index.html', 405, '', { allow: 'GET,HEAD' }],
    ['DELETE', '/', 405, '', { allow: 'GET,HEAD' }],
    ['GET', '/help', 404, '', {}],
    ['GET', '/index', 404, '', {}],
    ['GET', '/missing.js', 404, '', {}],
    ['GET', '/api', 404, '', {}],
    ['GET', '/api/', 404, '', {}],
    ['GET', '/healthz/', 404, '', {}],
    ['GET', '/%2e%2e/etc/passwd', 404, '', {}],
    ['GET', '/sub/..%2f..%2fetc%2fpasswd', 404, '', {}],
    ['GET', '/%5c..%5cetc', 404, '', {}],
    ['GET', '/index.html%00', 404, '', {}],
    ['GET', '/link.txt', 404, '', {}],
    ['GET', '/%zz', 404, '', {}],
  ];
  for (const [method, target, status, body, headers] of cases) {
    test(`${method} ${target} answers ${status}`, async () => {
      const answer = await fetch(site.url + target, { method, redirect: 'manual' });
      expect(answer.status).toBe(status);
      if (body !== null) expect(await answer.text()).toBe(body);
      for (const [name, value] of Object.entries(headers)) expect(answer.headers.get(name)).toBe(value);
    });
  }

  test('"/api/" paths and "/healthz" go to the fake with any method', async () => {
    for (const method of ['GET', 'POST', 'DELETE', 'PATCH']) {
      const answer = await fetch(`${site.url}/healthz`, { method });
      expect(answer.status, method).toBe(200);
      expect(await answer.json()).toEqual({ ok: true, service: 'nesk-sample-studio' });
    }
    expect((await fetch(`${site.url}/api/status`)).headers.get('content-type')).toBe('application/json; charset=utf-8');
  });

  test('a request that comes late on a connection of an earlier test is cut and kept out of the log', async () => {
    // A site of its own: the connections of the other cases are not cut.
    const site = await startSite({ uiDir: root });
    const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
    const get = () => new Promise((resolve) => {
      http.get(`${site.url}/healthz`, { agent }, (answer) => {
        answer.resume();
        answer.on('end', () => resolve(answer.statusCode));
      }).on('error', (failure) => resolve(failure.code));
    });
    try {
      site.startTest();
      expect(await get()).toBe(200);
      site.startTest();
      expect(await get()).toBe('ECONNRESET');
      expect(site.fake.requests('GET /healthz')).toHaveLength(0);
      expect(await get()).toBe(200);
      expect(site.fake.requests('GET /healthz')).toHaveLength(1);
    } finally {
      agent.destroy();
      await site.close();
    }
  });
});

test.describe('the page reaches the fake through the site under the test\'s control', () => {
  test.beforeEach(async ({ page }) => {
    await page.goto('/__fixtures__/blank.html');
  });

  test('a held request answers only when the test releases it', async ({ page, fake }) => {
    const rule = fake.on('GET /api/status').hold();
    await page.evaluate(() => {
      window.outcome = 'pending';
      fetch('/api/status').then((r) => r.json()).then((body) => (window.outcome = body.health));
    });
    await rule.waitForHeld();
    expect(rule.held).toBe(1);
    expect(await page.evaluate(() => window.outcome)).toBe('pending');
    rule.release();
    await expect.poll(() => page.evaluate(() => window.outcome)).toMatch(/^Studio service connected/);
  });

  test('the proxy\'s plain-text 502 reaches the page as a JSON reader\'s failure', async ({ page, fake, pageGuard }) => {
    pageGuard.allow(/status of 502/);
    fake.on('GET /api/catalog').plain(502, 'upstream: connection refused');
    const seen = await page.evaluate(async () => {
      const answer = await fetch('/api/catalog');
      const type = answer.headers.get('content-type');
      try {
        await answer.json();
        return 'parsed';
      } catch (failure) {
        return `${answer.status} ${type} ${failure.name}`;
      }
    });
    expect(seen).toBe('502 text/plain; charset=utf-8 SyntaxError');
  });

  test('a cut body fails the page\'s read after the head arrived', async ({ page, fake, pageGuard }) => {
    pageGuard.allow(/ERR_CONTENT_LENGTH_MISMATCH/);
    fake.on('GET /api/taxonomy').cut(100);
    const seen = await page.evaluate(async () => {
      const answer = await fetch('/api/taxonomy');
      try {
        await answer.text();
        return 'complete';
      } catch (failure) {
        return `${answer.status} ${failure.name}`;
      }
    });
    expect(seen).toBe('200 TypeError');
  });

  test('signed-out mode answers every API path with 401 and a login request', async ({ page, fake, pageGuard }) => {
    pageGuard.allow(/status of 401/);
    fake.signedOut = true;
    const answer = await page.evaluate(() => fetch('/api/me').then(async (r) => [r.status, await r.json()]));
    expect(answer).toEqual([401, { error: 'Sign in to continue.', login: true }]);
  });

  test('the log shows what the page sent', async ({ page, fake }) => {
    await page.evaluate(() => fetch('/api/previews/prepare', { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Rovov-Preview-Priority': 'prefetch' }, body: JSON.stringify({ fileIds: ['f00001'] }) }));
    const [entry] = fake.requests('POST /api/previews/prepare');
    expect(entry.json).toEqual({ fileIds: ['f00001'] });
    expect(entry.headers['content-type']).toBe('application/json');
    expect(entry.headers['x-rovov-preview-priority']).toBe('prefetch');
    expect(entry.status).toBe(200);
    expect(fake.state.preparedPreviews).toEqual([['f00001']]);
  });

  test('a preview picture decodes in the page', async ({ page, fake }) => {
    const [asset] = fake.state.list().filter((e) => e.mediaFileId);
    const thumbnail = fake.state.view(asset).media.thumbnail;
    const size = await page.evaluate(async (url) => {
      const image = new Image();
      image.src = url;
      await image.decode();
      return [image.naturalWidth, image.naturalHeight];
    }, thumbnail);
    expect(Math.max(...size)).toBe(320);
  });
});

test.describe('the host bridge stand-in', () => {
  test('answers the host commands with JSON and refuses with plain strings, recording every call', async ({ page, bridge }) => {
    await page.goto('/__fixtures__/blank.html');
    const outcome = await page.evaluate(async () => {
      const invoke = window.__NESK__.core.invoke;
      const refused = (promise) => promise.then(() => 'resolved', (text) => [typeof text, text]);
      return {
        info: await invoke('get_server_url'),
        stored: await invoke('set_server_url', { url: '  https://art.example.test///  ' }),
        after: (await invoke('get_server_url')).effective,
        bad: await refused(invoke('set_server_url', { url: 'ftp://x' })),
        unknown: await refused(invoke('format_disk')),
        opened: await invoke('open_file', { path: '/share/Art/a.psd' }),
      };
    });
    expect(outcome.info).toEqual({ config_path: bridge.host.configPath, default: 'http://art-nas.local:4317', effective: 'http://art-nas.local:4317', env: null, source: 'default', stored: null });
    expect(outcome.stored).toBe('https://art.example.test');
    expect(outcome.after).toBe('https://art.example.test');
    expect(outcome.bad).toEqual(['string', 'Server URL must start with http:// or https:// .']);
    expect(outcome.unknown).toEqual(['string', 'Command format_disk not allowed by ACL']);
    expect(outcome.opened).toBeNull();
    expect(bridge.calls.map((c) => c.name)).toEqual(['get_server_url', 'set_server_url', 'get_server_url', 'set_server_url', 'format_disk', 'open_file']);
    expect(bridge.callsOf('open_file')[0].args).toEqual({ path: '/share/Art/a.psd' });
  });

  test('takes scripted answers and held calls', async ({ page, bridge }) => {
    bridge.refuse('reveal_file', 'File not found on this machine: /Volumes/Art/a.psd. Check the SMB mount at /Volumes/Art.');
    const held = bridge.hold('open_file');
    await page.goto('/__fixtures__/blank.html');
    await page.evaluate(() => {
      window.opened = 'pending';
      window.__NESK__.core.invoke('open_file', { path: '/share/Art/b.png' }).then((v) => (window.opened = v));
    });
    expect(await held.arrived).toEqual({ path: '/share/Art/b.png' });
    expect(await page.evaluate(() => window.opened)).toBe('pending');
    held.resolve(null);
    await expect.poll(() => page.evaluate(() => window.opened)).toBeNull();
    const refusal = await page.evaluate(() => window.__NESK__.core.invoke('reveal_file', { path: '/share/Art/a.psd' }).catch((t) => t));
    expect(refusal).toBe('File not found on this machine: /Volumes/Art/a.psd. Check the SMB mount at /Volumes/Art.');
  });

  test('is absent unless a test asks for it', async ({ page }) => {
    await page.goto('/__fixtures__/blank.html');
    expect(await page.evaluate(() => typeof window.__NESK__)).toBe('undefined');
  });
});

test.describe('over a hostile studio', () => {
  test.use({ studio: { hostile: true } });

  test('the page runs none of the payloads and loads nothing they name', async ({ page, fake }) => {
    await page.goto('/');
    await page.waitForLoadState('load');
    await expectNoHostileScript(page);
    expect(fake.requests('GET /x')).toEqual([]);
  });
});

test('every test gets a fresh context in en-US and UTC', async ({ page }) => {
  await page.goto('/__fixtures__/blank.html');
  const setting = await page.evaluate(() => {
    const stored = localStorage.length + sessionStorage.length + document.cookie.length;
    localStorage.setItem('nesk-draft:probe', '1');
    return { language: navigator.language, zone: Intl.DateTimeFormat().resolvedOptions().timeZone, stored, size: [innerWidth, innerHeight] };
  });
  expect(setting).toEqual({ language: 'en-US', zone: 'UTC', stored: 0, size: [1400, 900] });
});

test('the page guard reports page errors and unexpected console errors, and lets allowed ones pass', async ({ browser, baseURL }) => {
  const context = await browser.newContext({ baseURL });
  const guard = new PageGuard([/expected failure/]);
  const page = await context.newPage();
  guard.watch(page);
  await page.goto('/__fixtures__/blank.html');
  await page.evaluate(() => {
    console.error('an expected failure');
    console.error('something broke');
    setTimeout(() => {
      throw new Error('boom');
    });
  });
  await expect.poll(() => guard.pageErrors.length).toBe(1);
  await context.close();
  const problems = guard.problems();
  expect(problems).toHaveLength(2);
  expect(problems[0]).toMatch(/^page error: Error: boom/);
  expect(problems[1]).toBe('console error: something broke');
});
