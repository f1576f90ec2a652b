// The fake upstream art-library server: the sample studio behind the routes of every module in
// routes/, with the test controls of core/control.js in front of them.
'use strict';
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { Control } = require('./control');
const { Router } = require('./router');
const { error } = require('./reply');
const { Studio } = require('../state/studio');
const { sessionOf } = require('../routes/sign-in');

const ROUTES_DIR = path.join(__dirname, '..', 'routes');

// Every module of routes/, in file-name order. A module exports `routes(router)` and may export
// `seed(studio, tools)`, which adds its own state to each freshly built studio.
function loadRouteModules() {
  return fs
    .readdirSync(ROUTES_DIR)
    .filter((name) => name.endsWith('.js'))
    .sort()
    .map((name) => ({ name, ...require(path.join(ROUTES_DIR, name)) }));
}

class FakeUpstream {
  constructor(options = {}) {
    this.options = options;
    this.control = new Control();
    this.router = new Router();
    this.modules = loadRouteModules();
    for (const module of this.modules) module.routes?.(this.router);
    this.server = null;
    this.reset();
  }

  // A fresh studio (with these options over the ones given at creation), no rules, an empty log.
  reset(options = {}) {
    this.control.reset();
    this.signedOut = false;
    this.sessions = new Map(); // session cookie value → member id, handed out by POST /login
    this.state = new Studio({ ...this.options, ...options }, this.modules);
    return this;
  }

  // ---- test controls (see README.md) ----

  on(pattern, extra) {
    return this.control.on(pattern, extra);
  }

  requests(pattern, extra) {
    return this.control.requests(pattern, extra);
  }

  waitForRequest(pattern, options) {
    return this.control.waitForRequest(pattern, options);
  }

  get log() {
    return this.control.log;
  }

  // Requests that no route of the fake knows, and requests whose handler threw.
  unknownRequests() {
    return this.control.log.filter((e) => e.unknown);
  }

  internalErrors() {
    return this.control.log.filter((e) => e.error);
  }

  // ---- serving ----

  // Answers one request for an "/api/..." or "/healthz" path.
  handle(req, res) {
    return this.control.serve(req, res, 'api', (entry) => this.answer(entry));
  }

  answer(entry) {
    if (this.signedOut && entry.path.startsWith('/api/') && !sessionOf(this, entry.headers)) {
      return error(401, 'Sign in to continue.', { login: true });
    }
    const found = this.router.match(entry.method, entry.path);
    if (!found) {
      entry.unknown = true;
      return error(404, `No such endpoint: ${entry.method} ${entry.path}`);
    }
    if (found.allowed) {
      entry.unknown = true;
      return error(405, `${entry.method} is not allowed here`);
    }
    entry.route = found.route.pattern;
    const studio = this.state;
    return found.route.handler({
      entry,
      method: entry.method,
      path: entry.path,
      params: found.params,
      query: entry.query,
      body: entry.json,
      headers: entry.headers,
      studio,
      user: studio.user,
      fake: this,
    });
  }

  async listen({ port = 0, host = '127.0.0.1' } = {}) {
    this.server = http.createServer((req, res) => this.handle(req, res));
    this.server.keepAliveTimeout = 30000;
    await new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(port, host, resolve);
    });
    this.port = this.server.address().port;
    this.url = `http://${host}:${this.port}`;
    return this.url;
  }

  async close() {
    this.control.reset();
    if (!this.server) return;
    this.server.closeAllConnections();
    await new Promise((resolve) => this.server.close(resolve));
    this.server = null;
  }
}

async function startFakeUpstream(options = {}, listenOptions = {}) {
  const fake = new FakeUpstream(options);
  await fake.listen(listenOptions);
  return fake;
}

module.exports = { FakeUpstream, startFakeUpstream };
