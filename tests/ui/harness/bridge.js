// A stand-in for the host bridge `window.__NESK__` in a plain browser: `core.invoke(name, args)`
// returns a promise that resolves with the command's JSON result or rejects with a plain string,
// as the desktop host's bridge does. Every call is recorded in the test process, and each command's
// answer can be scripted there.
'use strict';

const DEFAULT_SERVER_URL = 'http://art-nas.local:4317';
const WHITE_SPACE = /[\s\u0085\u180e]/u;
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/u;

// The desktop host's server-address commands over an in-memory settings file.
function hostModel() {
  const host = { env: null, stored: null, default: DEFAULT_SERVER_URL, configPath: '/home/artist/.config/com.nesk.rovov/server.url' };
  const info = () => ({
    config_path: host.configPath,
    default: host.default,
    effective: host.env ?? host.stored ?? host.default,
    env: host.env,
    source: host.env !== null ? 'env' : host.stored !== null ? 'file' : 'default',
    stored: host.stored,
  });
  const handlers = {
    get_server_url: () => info(),
    set_server_url: ({ url }) => {
      if (typeof url !== 'string') throw 'invalid args `url` for command `set_server_url`: expected a string';
      const s = url.trim().replace(/\/+$/, '');
      if (!s) throw 'Server URL cannot be empty.';
      if (!s.startsWith('http://') && !s.startsWith('https://')) throw 'Server URL must start with http:// or https:// .';
      if (WHITE_SPACE.test(s) || CONTROL.test(s)) throw 'Server URL cannot contain whitespace.';
      host.stored = s;
      return s;
    },
    clear_server_url: () => {
      host.stored = null;
      return null;
    },
    relaunch_app: () => new Promise(() => {}), // the process is replaced: the call never answers
    open_file: ({ path }) => {
      if (typeof path !== 'string') throw 'invalid args `path` for command `open_file`: expected a string';
      return null;
    },
    reveal_file: ({ path }) => {
      if (typeof path !== 'string') throw 'invalid args `path` for command `reveal_file`: expected a string';
      return null;
    },
  };
  return { host, handlers };
}

class BridgeStub {
  constructor() {
    const { host, handlers } = hostModel();
    this.host = host; // {env, stored, default, configPath}: the settings the default handlers use
    this.handlers = handlers;
    this.calls = []; // {name, args, result | error} in call order
  }

  // Scripts a command: `fn(args)` returns the result (or a promise of it); throwing a string (or
  // an Error, whose message is taken) refuses the call with that text.
  handle(name, fn) {
    this.handlers[name] = fn;
    return this;
  }

  refuse(name, text) {
    return this.handle(name, () => {
      throw text;
    });
  }

  answer(name, value) {
    return this.handle(name, () => value);
  }

  // Holds calls of `name` until the test settles them: returns {arrived, resolve(value), reject(text)}.
  hold(name) {
    let settle;
    let arrivedResolve;
    const arrived = new Promise((resolve) => (arrivedResolve = resolve));
    this.handle(name, (args) => {
      arrivedResolve(args);
      return new Promise((resolve, reject) => (settle = { resolve, reject }));
    });
    return {
      arrived,
      resolve: (value) => settle.resolve(value),
      reject: (text) => settle.reject(text),
    };
  }

  callsOf(name) {
    return this.calls.filter((c) => c.name === name);
  }

  async invoke(name, args) {
    const call = { name, args };
    this.calls.push(call);
    const handler = this.handlers[name];
    try {
      if (!handler) throw `Command ${name} not allowed by ACL`;
      call.result = (await handler(args ?? {})) ?? null;
      return { ok: true, value: call.result };
    } catch (failure) {
      call.error = typeof failure === 'string' ? failure : failure?.message ?? String(failure);
      return { ok: false, error: call.error };
    }
  }
}

// Puts the stub on every page of `context` (before any page script runs).
async function installBridge(context) {
  const bridge = new BridgeStub();
  await context.exposeBinding('__neskBridgeCall', (_source, name, args) => bridge.invoke(name, args));
  await context.addInitScript(() => {
    const call = window.__neskBridgeCall;
    const invoke = (name, args) => call(name, args ?? {}).then((outcome) => (outcome.ok ? outcome.value : Promise.reject(outcome.error)));
    Object.defineProperty(window, '__NESK__', { value: Object.freeze({ core: Object.freeze({ invoke }) }), configurable: false, writable: false });
  });
  return bridge;
}

module.exports = { installBridge, BridgeStub, DEFAULT_SERVER_URL };
