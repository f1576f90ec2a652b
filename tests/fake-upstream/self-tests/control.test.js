// The controls a test has over the fake: held, delayed, failed, reshaped and cut answers, signed-out
// mode, and the request log.
'use strict';
const { test, describe, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const { startFakeUpstream } = require('..');
const { client } = require('./helpers');

let fake;
let api;
before(async () => {
  fake = await startFakeUpstream({ assets: 30 });
  api = client(fake);
});
after(() => fake.close());
beforeEach(() => fake.reset());

// A raw GET that reports what arrived, including a connection closed early.
function rawGet(target) {
  return new Promise((resolve) => {
    const request = http.get(fake.url + target, (answer) => {
      const chunks = [];
      answer.on('data', (c) => chunks.push(c));
      answer.on('end', () => resolve({ status: answer.statusCode, headers: answer.headers, body: Buffer.concat(chunks), complete: answer.complete }));
      answer.on('error', () => resolve({ status: answer.statusCode, headers: answer.headers, body: Buffer.concat(chunks), complete: false }));
      answer.on('aborted', () => resolve({ status: answer.statusCode, headers: answer.headers, body: Buffer.concat(chunks), complete: false }));
    });
    request.on('error', (error) => resolve({ error: error.code }));
  });
}

describe('rules', () => {
  test('a held request waits for release, oldest first, while other paths answer', async () => {
    const rule = fake.on('GET /api/status').hold();
    const order = [];
    const first = api.get('/api/status').then(() => order.push('first'));
    await rule.waitForHeld(1);
    const second = api.get('/api/status').then(() => order.push('second'));
    await rule.waitForHeld(2);
    assert.equal((await api.get('/api/taxonomy')).status, 200);
    assert.deepEqual([rule.held, order], [2, []]);
    assert.equal(rule.release(1), 1);
    await first;
    assert.deepEqual(order, ['first']);
    rule.open();
    await second;
    assert.deepEqual(order, ['first', 'second']);
    assert.equal((await api.get('/api/status')).status, 200, 'an opened rule holds nothing more');
    assert.ok(fake.requests('GET /api/status').slice(0, 2).every((e) => e.held));
  });

  test('a held request sees the studio as it is at release', async () => {
    const rule = fake.on('GET /api/assets/*').hold();
    const id = fake.state.list()[0].record.id;
    const pending = api.get(`/api/assets/${id}`);
    await rule.waitForHeld();
    fake.state.updateAsset(id, { title: 'Changed while held' });
    rule.release();
    assert.equal((await pending).json.metadata.title, 'Changed while held');
  });

  test('answers in place of the studio: JSON error, JSON value, plain text, empty body', async () => {
    const cases = [
      [(r) => r.fail(409, 'Asset changed since you opened it'), 409, 'application/json; charset=utf-8', '{"error":"Asset changed since you opened it"}'],
      [(r) => r.fail(401, 'Sign in to continue.', { login: true }), 401, 'application/json; charset=utf-8', '{"error":"Sign in to continue.","login":true}'],
      [(r) => r.reply(200, { lists: [] }), 200, 'application/json; charset=utf-8', '{"lists":[]}'],
      [(r) => r.plain(502, 'upstream: connection refused'), 502, 'text/plain; charset=utf-8', 'upstream: connection refused'],
      [(r) => r.empty(200), 200, 'application/json; charset=utf-8', ''],
    ];
    for (const [shape, status, type, body] of cases) {
      fake.reset();
      shape(fake.on('GET /api/favorites'));
      const answer = await rawGet('/api/favorites');
      assert.deepEqual([answer.status, answer.headers['content-type'], answer.body.toString()], [status, type, body]);
    }
  });

  test('a delay holds the answer back by at least its time', async () => {
    fake.on('GET /api/status').delay(150);
    const started = Date.now();
    assert.equal((await api.get('/api/status')).status, 200);
    assert.ok(Date.now() - started >= 140);
  });

  test('a cut answer sends the head and part of the body, then closes', async () => {
    fake.on('GET /api/taxonomy').cut(40);
    const answer = await rawGet('/api/taxonomy');
    assert.equal(answer.status, 200);
    assert.equal(answer.complete, false);
    assert.equal(answer.body.length, 40);
    assert.ok(Number(answer.headers['content-length']) > 40);
    const [entry] = fake.requests('GET /api/taxonomy');
    assert.equal(entry.cut, 40);
  });

  test('a destroyed request gets no answer at all', async () => {
    fake.on('GET /api/status').destroy();
    const answer = await rawGet('/api/status');
    assert.equal(answer.error, 'ECONNRESET');
  });

  test('a trickled body arrives whole, in pieces over time', async () => {
    fake.on('GET /api/status').trickle(10, 20);
    const started = Date.now();
    const answer = await api.get('/api/status');
    assert.equal(answer.json.offline, false);
    assert.ok(Date.now() - started >= 60);
  });

  test('a transform reshapes the studio\'s answer', async () => {
    fake.on('GET /api/status').transform((reply) => ({ ...JSON.parse(reply.body), offline: true }));
    assert.equal((await api.get('/api/status')).json.offline, true);
  });

  test('rules match by method, path pattern, query and body; the newest wins; counts run out', async () => {
    fake.on('GET /api/catalog', { query: { q: 'moss' } }).fail(500, 'moss broke');
    fake.on({ method: 'POST', path: '/api/previews/*', body: (json) => json?.fileIds?.length > 2 }).fail(413, 'too many');
    fake.on('/api/status').fail(503, 'older rule');
    fake.on('/api/status').fail(500, 'newer rule').once();
    assert.equal((await api.get('/api/catalog?q=moss')).json.error, 'moss broke');
    assert.equal((await api.get('/api/catalog?q=fern')).status, 200);
    assert.equal((await api.post('/api/previews/prepare', { fileIds: ['a', 'b', 'c'] })).status, 413);
    assert.equal((await api.post('/api/previews/prepare', { fileIds: ['a'] })).status, 200);
    assert.equal((await api.get('/api/status')).json.error, 'newer rule');
    assert.equal((await api.get('/api/status')).json.error, 'older rule');
  });

  test('query matchers: repeated keys as a list, absence as null, patterns and functions', async () => {
    const seen = (pattern, extra) => fake.requests(pattern, extra).length;
    await api.get('/api/catalog?species=a&species=b&limit=0');
    await api.get('/api/catalog?q=x&limit=0');
    assert.equal(seen('GET /api/catalog', { query: { species: ['a', 'b'] } }), 1);
    assert.equal(seen('GET /api/catalog', { query: { species: null } }), 1);
    assert.equal(seen('GET /api/catalog', { query: { q: /^x/ } }), 1);
    assert.equal(seen('GET /api/catalog', { query: (q) => q.get('limit') === '0' }), 2);
    assert.equal(seen(/^\/api\/cat/), 2);
  });

  test('reset drops held requests, rules and the log', async () => {
    const rule = fake.on('GET /api/status').hold();
    const pending = rawGet('/api/status');
    await rule.waitForHeld();
    fake.reset();
    assert.equal((await pending).error, 'ECONNRESET');
    assert.deepEqual(fake.log, []);
    assert.equal((await api.get('/api/status')).status, 200);
  });
});

describe('modes', () => {
  test('signed-out mode answers every API path with 401 {login: true}, but not the health probe', async () => {
    fake.signedOut = true;
    for (const target of ['/api/catalog', '/api/me', '/api/quick-preview/f00001/thumbnail', '/api/nope']) {
      const answer = await api.get(target);
      assert.deepEqual([answer.status, answer.json], [401, { error: 'Sign in to continue.', login: true }], target);
    }
    assert.equal((await api.get('/healthz')).status, 200);
  });

  test('an unknown endpoint or method answers a JSON error and is marked in the log', async () => {
    assert.deepEqual((await api.get('/api/nope')).json, { error: 'No such endpoint: GET /api/nope' });
    assert.equal((await api.post('/api/catalog', {})).status, 405);
    assert.deepEqual(fake.unknownRequests().map((e) => `${e.method} ${e.path}`), ['GET /api/nope', 'POST /api/catalog']);
  });

  test('a handler that throws answers 500 and is reported as a fault of the fake', async () => {
    fake.router.get('/api/broken-for-test', () => {
      throw new Error('kaput');
    });
    const answer = await api.get('/api/broken-for-test');
    assert.deepEqual([answer.status, answer.json], [500, { error: 'fake upstream failed: kaput' }]);
    assert.match(fake.internalErrors()[0].error, /kaput/);
    fake.router.routes.pop();
  });
});

describe('the request log', () => {
  test('records method, path, query, headers, body, status and timing', async () => {
    await fetch(`${fake.url}/api/previews/prepare?x=1`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Rovov-Preview-Priority': 'prefetch' },
      body: JSON.stringify({ fileIds: ['f00002'] }),
    });
    const [entry] = fake.requests('POST /api/previews/prepare');
    assert.equal(entry.search, '?x=1');
    assert.equal(entry.query.get('x'), '1');
    assert.equal(entry.headers['x-rovov-preview-priority'], 'prefetch');
    assert.deepEqual(entry.json, { fileIds: ['f00002'] });
    assert.equal(entry.status, 200);
    assert.equal(entry.route, '/api/previews/prepare');
    await entry.finished;
    assert.ok(entry.at <= entry.respondedAt && entry.respondedAt <= entry.finishedAt);
    assert.equal(entry.aborted, false);
  });

  test('marks a request whose client went away before the answer', async () => {
    const rule = fake.on('GET /api/status').hold();
    const controller = new AbortController();
    const pending = fetch(`${fake.url}/api/status`, { signal: controller.signal }).catch((e) => e.name);
    await rule.waitForHeld();
    controller.abort();
    assert.equal(await pending, 'AbortError');
    const [entry] = fake.requests('GET /api/status');
    await entry.finished;
    assert.equal(entry.aborted, true);
  });

  test('waitForRequest resolves with the n-th matching request, also one that came earlier', async () => {
    await api.get('/api/me');
    const first = await fake.waitForRequest('GET /api/me');
    const later = fake.waitForRequest('GET /api/me', { count: 2 });
    await api.get('/api/me');
    assert.equal((await later).seq, first.seq + 1);
    await assert.rejects(fake.waitForRequest('GET /api/never', { timeout: 50 }), /timed out after 50 ms waiting for request GET \/api\/never/);
  });
});
