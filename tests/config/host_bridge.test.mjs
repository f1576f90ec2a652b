// The host bridge's page script in a fresh script realm with a fake script-message handler.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const template = readFileSync(new URL('../../config/host_bridge.js', import.meta.url), 'utf8');
const TOKEN = 'a1b2c3d4'.repeat(8);

const ORIGINS = ['http://127.0.0.1:1420', 'http://localhost:1420'];

// A page realm at `url` with the bridge injected. `reply(message)` answers each posted message.
function page(reply, { handler = true, url = 'http://127.0.0.1:1420/?q=1' } = {}) {
  const posted = [];
  const context = vm.createContext({});
  vm.runInContext('globalThis.window = globalThis; window.webkit = { messageHandlers: {} };', context);
  const { protocol, origin } = new URL(url);
  // An address of a scheme of its own has the opaque origin, as in a browser.
  context.location = { href: url, protocol, origin: protocol === 'nesk:' ? 'null' : origin };
  if (handler) {
    context.webkit.messageHandlers.neskHost = {
      postMessage(text) {
        posted.push(text);
        return reply(JSON.parse(text));
      },
    };
  }
  const script = template
    .replaceAll('@NESK_BRIDGE_HANDLER@', 'neskHost')
    .replaceAll('@NESK_BRIDGE_TOKEN@', TOKEN)
    .replaceAll('@NESK_BRIDGE_ORIGINS@', JSON.stringify(ORIGINS))
    .replaceAll('@NESK_BRIDGE_LOCAL_SCHEME@', 'nesk:');
  vm.runInContext(script, context);
  const run = (code) => vm.runInContext(code, context);
  return { context, posted, run };
}

const ok = (value) => Promise.resolve(JSON.stringify({ ok: true, value }));
const refused = (error) => Promise.resolve(JSON.stringify({ ok: false, error }));

test('invoke sends token, command and arguments and resolves with the value', async () => {
  const { posted, run } = page((m) => ok({ echo: m.args }));
  const value = await run('window.__NESK__.core.invoke("open_file", { path: "/share/Art/a.psd" })');
  assert.deepEqual(JSON.parse(JSON.stringify(value)), { echo: { path: '/share/Art/a.psd' } });
  assert.deepEqual(JSON.parse(posted[0]), {
    token: TOKEN, cmd: 'open_file', args: { path: '/share/Art/a.psd' },
  });
  await run('window.__NESK__.core.invoke("get_server_url")');
  assert.equal(JSON.parse(posted[1]).args, null);
});

test('a refusal rejects with the error text as a plain string', async () => {
  const { run } = page(() => refused('Command nope not allowed by ACL'));
  const reason = await run('window.__NESK__.core.invoke("nope", {})').then(
    () => assert.fail('resolved'), (e) => e);
  assert.equal(reason, 'Command nope not allowed by ACL');
});

test('transport failures and unreadable replies reject with plain strings', async () => {
  const cases = [
    [() => { throw new Error('handler gone'); }, 'handler gone'],
    [() => Promise.reject(new Error('web process crashed')), 'web process crashed'],
    [() => Promise.reject('plain'), 'plain'],
    [() => Promise.resolve('not json'), 'The desktop program sent an unreadable answer.'],
    [() => Promise.resolve(42), 'The desktop program sent an unreadable answer.'],
    [() => Promise.resolve('{"ok":false,"error":7}'), 'The desktop program sent an unreadable answer.'],
  ];
  for (const [reply, expected] of cases) {
    const { run } = page(reply);
    const reason = await run('window.__NESK__.core.invoke("get_server_url")').then(
      () => assert.fail('resolved'), (e) => e);
    assert.equal(typeof reason, 'string');
    assert.equal(reason, expected);
  }
});

test('arguments that cannot be sent reject with a plain string', async () => {
  const { posted, run } = page((m) => ok(m));
  const reason = await run('const a = {}; a.self = a; window.__NESK__.core.invoke("open_file", a)')
    .then(() => assert.fail('resolved'), (e) => e);
  assert.equal(typeof reason, 'string');
  assert.equal(posted.length, 0);
});

test('without the handler every call rejects with a plain string', async () => {
  const { run } = page(null, { handler: false });
  const reason = await run('window.__NESK__.core.invoke("get_server_url")').then(
    () => assert.fail('resolved'), (e) => e);
  assert.equal(reason, 'The desktop program is not reachable from this page.');
});

test('keeps working after the page replaces globals', async () => {
  const { posted, run } = page((m) => ok(m.cmd));
  run(`
    window.JSON = { stringify() { throw 1; }, parse() { throw 2; } };
    window.Promise = function () { throw new Error('no promises'); };
    window.Reflect = {};
    window.String = function () { return 'x'; };
    Object.create = () => { throw new Error('no objects'); };
    Object.freeze = () => { throw new Error('no freeze'); };
    window.webkit = undefined;
  `);
  const value = await run('window.__NESK__.core.invoke("relaunch_app", {})');
  assert.equal(value, 'relaunch_app');
  assert.equal(posted.length, 1);
});

test('the token stays out of reach of page code', async () => {
  const seen = [];
  const { run, context } = page((m) => ok(null));
  context.__record = (v) => seen.push(String(v));
  run(`
    Object.defineProperty(Object.prototype, 'token', {
      set(v) { __record(v); }, get() { return undefined; }, configurable: true });
    Object.prototype.toJSON = function () { __record(Object.keys(this)); return this; };
  `);
  await run('window.__NESK__.core.invoke("open_file", { path: "p" })');
  assert.ok(seen.every((v) => !v.includes(TOKEN)), `leaked: ${seen}`);

  const visible = run(`
    const out = [];
    const bridge = window.__NESK__;
    out.push(String(bridge.core.invoke), JSON.stringify(bridge), Object.keys(bridge).join());
    for (const key of Object.getOwnPropertyNames(bridge.core)) out.push(String(bridge.core[key]));
    out.join('\\n');
  `);
  assert.ok(!visible.includes(TOKEN));
});

test('the bridge object cannot be replaced or changed', async () => {
  const { run } = page(() => ok('real'));
  run(`
    window.__NESK__ = { core: { invoke: async () => 'fake' } };
    try { window.__NESK__.core.invoke = async () => 'fake'; } catch (e) {}
    try { delete window.__NESK__; } catch (e) {}
  `);
  assert.equal(await run('window.__NESK__.core.invoke("get_server_url")'), 'real');
  assert.ok(run('Object.isFrozen(window.__NESK__) && Object.isFrozen(window.__NESK__.core)'));
});

test('only pages of the local server and of the app\'s own scheme get the bridge', () => {
  for (const url of ['http://127.0.0.1:1420/', 'http://localhost:1420/help.html#x', 'nesk://localhost/index.html']) {
    const { run } = page(() => ok(null), { url });
    assert.equal(run('typeof window.__NESK__'), 'object', url);
  }
  // The web view's own list of pages matches hosts without their ports, so the script checks the
  // whole origin itself.
  for (const url of ['http://127.0.0.1:1421/', 'http://127.0.0.1/', 'https://127.0.0.1:1420/',
    'http://localhost.evil.test:1420/', 'http://art-nas.local:4317/', 'file:///tmp/x.html']) {
    const { run } = page(() => ok(null), { url });
    assert.equal(run('typeof window.__NESK__'), 'undefined', url);
  }
});
