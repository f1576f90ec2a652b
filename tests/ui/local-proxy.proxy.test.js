// End to end through the real local proxy on 127.0.0.1:1420 with the fake upstream behind it.
'use strict';
const { test, expect, localProxyBinary } = require('./harness/proxy-fixtures');
const { contractFailures } = require('./support/element-contract');

test.skip(!localProxyBinary(), 'the local proxy binary is not built');

test('the page loads through the local proxy with every script and style sheet', async ({ page }) => {
  const answers = [];
  page.on('response', (r) => answers.push([new URL(r.url()).pathname, r.status()]));
  await page.goto('/');
  await page.waitForLoadState('load');
  const files = answers.filter(([p]) => /\.(css|js)$/.test(p) && p !== '/service-worker.js');
  expect(files).toHaveLength(19);
  expect(files.filter(([, status]) => status !== 200)).toEqual([]);
  expect(await contractFailures(page, { declared: false, structureOnly: true })).toEqual([]);
});

test('API requests reach the fake with their path, query and headers, and the answers come back', async ({ page, fake }) => {
  await page.goto('/help.html');
  const answer = await page.evaluate(() =>
    fetch('/api/catalog?species=moss-drake&species=sea-serpent&limit=0', { headers: { 'X-Rovov-Preview-Priority': 'prefetch' } }).then((r) => r.json()),
  );
  expect(answer.total).toBe(fake.state.list().length);
  const [entry] = fake.requests('GET /api/catalog');
  expect(entry.search).toBe('?species=moss-drake&species=sea-serpent&limit=0');
  expect(entry.headers['x-rovov-preview-priority']).toBe('prefetch');
});

test('an answer held at the fake reaches the page only when released', async ({ page, fake }) => {
  await page.goto('/help.html');
  const rule = fake.on('GET /api/status').hold();
  await page.evaluate(() => {
    window.health = 'pending';
    fetch('/api/status').then((r) => r.json()).then((s) => (window.health = s.health));
  });
  await rule.waitForHeld();
  expect(await page.evaluate(() => window.health)).toBe('pending');
  rule.release();
  await expect.poll(() => page.evaluate(() => window.health)).toMatch(/^Studio service connected/);
});

test('an upstream that drops the connection becomes the proxy\'s plain-text 502', async ({ page, fake, pageGuard }) => {
  pageGuard.allow(/status of 502/);
  await page.goto('/help.html');
  fake.on('GET /api/status').destroy();
  const answer = await page.evaluate(() => fetch('/api/status').then(async (r) => [r.status, r.headers.get('content-type'), await r.text()]));
  expect(answer[0]).toBe(502);
  expect(answer[1]).toBe('text/plain; charset=utf-8');
  expect(answer[2]).toMatch(/^upstream: /);
});

test('paths outside the front end answer the local server\'s empty 404', async ({ request }) => {
  for (const path of ['/help', '/downloads', '/login/', '/manifest.webmanifest', '/service-worker.js']) {
    const answer = await request.get(path);
    expect(answer.status(), path).toBe(404);
    expect((await answer.body()).length, path).toBe(0);
  }
  expect((await request.get('/help.html')).status()).toBe(200);
});
