// What a test controls from inside its own process: rules that hold, delay, fail, cut or reshape
// matching requests, and the log of every request with what it was answered. Every request of the
// fake (and of the test site's static files) passes through `serve`.
'use strict';
const { EventEmitter } = require('node:events');
const { performance } = require('node:perf_hooks');
const { Reply, HttpError, json, error, plain, toReply } = require('./reply');

const BODY_LIMIT = 10 * 1024 * 1024;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function waitFor(emitter, test, timeout, what) {
  return new Promise((resolve, reject) => {
    const check = () => {
      const value = test();
      if (value === undefined || value === false) return false;
      emitter.off('change', check);
      clearTimeout(timer);
      resolve(value);
      return true;
    };
    const timer = setTimeout(() => {
      emitter.off('change', check);
      reject(new Error(`timed out after ${timeout} ms waiting for ${what}`));
    }, timeout);
    emitter.on('change', check);
    check();
  });
}

function globToRegExp(glob) {
  return new RegExp(`^${glob.split('*').map((part) => part.replace(/[.+?^${}()|[\]\\]/g, '\\$&')).join('.*')}$`);
}

function valuesMatch(expected, values) {
  if (expected === null) return values.length === 0;
  if (expected instanceof RegExp) return values.some((v) => expected.test(v));
  if (typeof expected === 'function') return expected(values);
  if (Array.isArray(expected)) return expected.length === values.length && expected.every((v, i) => String(v) === values[i]);
  return values.includes(String(expected));
}

// Turns a request description into a predicate over log entries. A description is
// "METHOD /path" or "/path" (a "*" in the path matches anything), a RegExp for the path, or an
// object {method, path, query, body, where}; `extra` adds fields to the first two forms.
function compileMatcher(pattern, extra = {}) {
  let description = pattern;
  if (typeof pattern === 'string') {
    const [first, second] = pattern.trim().split(/\s+/, 2);
    description = second ? { method: first, path: second } : { path: first };
  } else if (pattern instanceof RegExp) {
    description = { path: pattern };
  }
  const { method, path, query, body, where } = { ...description, ...extra };
  const pathTest = path === undefined ? () => true : path instanceof RegExp ? (p) => path.test(p) : ((re) => (p) => re.test(p))(globToRegExp(path));
  const label = [method || '*', path instanceof RegExp ? String(path) : path || '*'].join(' ');
  const test = (entry) => {
    if (method && method.toUpperCase() !== entry.method) return false;
    if (!pathTest(entry.path)) return false;
    if (typeof query === 'function' && !query(entry.query)) return false;
    if (query && typeof query === 'object' && !Object.entries(query).every(([k, v]) => valuesMatch(v, entry.query.getAll(k)))) return false;
    if (body && !body(entry.json, entry)) return false;
    if (where && !where(entry)) return false;
    return true;
  };
  return { test, label };
}

// One rule: which requests it takes and what it does to them. Methods chain.
class Rule {
  constructor(control, matcher) {
    this.control = control;
    this.matcher = matcher;
    this.label = matcher.label;
    this.remaining = Infinity;
    this.hits = 0;
    this.heldTotal = 0;
    this.waiting = [];
    this.holding = false;
    this.delayMs = 0;
    this.answer = null; // a Reply, or 'destroy'
    this.cutAt = undefined;
    this.trickleSpec = null;
    this.transformer = null;
  }

  // Matching requests wait until `release` (or `open`) lets them go on.
  hold() {
    this.holding = true;
    return this;
  }

  delay(ms) {
    this.delayMs = ms;
    return this;
  }

  // Answer with JSON {error: text} without asking the studio.
  fail(status, text, extra = {}) {
    this.answer = error(status, text, extra);
    return this;
  }

  reply(status, value) {
    this.answer = json(status, value);
    return this;
  }

  // Answer with plain text, as the local proxy does for its own errors ("upstream: ...").
  plain(status, text, type) {
    this.answer = plain(status, text, type);
    return this;
  }

  empty(status = 200, type = 'application/json; charset=utf-8') {
    this.answer = plain(status, '', type);
    return this;
  }

  // Close the connection without any answer.
  destroy() {
    this.answer = 'destroy';
    return this;
  }

  // Send the head (with the full Content-Length) and only the first `bytes` of the body (default:
  // half of it), then close the connection.
  cut(bytes) {
    this.cutAt = bytes ?? null;
    return this;
  }

  // Send the body in pieces of `chunkBytes`, `intervalMs` apart.
  trickle(chunkBytes, intervalMs) {
    this.trickleSpec = { chunkBytes, intervalMs };
    return this;
  }

  // Reshape the studio's answer: `fn(reply, entry)` returns a Reply or a value sent as JSON.
  transform(fn) {
    this.transformer = fn;
    return this;
  }

  times(count) {
    this.remaining = count;
    return this;
  }

  once() {
    return this.times(1);
  }

  get held() {
    return this.waiting.length;
  }

  // Lets up to `count` held requests go on, oldest first; later requests are still held.
  release(count = Infinity) {
    const going = this.waiting.splice(0, count);
    going.forEach((w) => w.resolve('go'));
    this.control.changed();
    return going.length;
  }

  // Stops holding and lets every held request go on.
  open() {
    this.holding = false;
    return this.release();
  }

  // Resolves once `count` requests have been held by this rule (counting released ones).
  waitForHeld(count = 1, { timeout = 10000 } = {}) {
    return waitFor(this.control.events, () => this.heldTotal >= count || undefined, timeout, `${count} held request(s) for ${this.label}`);
  }

  remove() {
    this.control.rules = this.control.rules.filter((r) => r !== this);
    this.release();
  }

  drop() {
    this.waiting.splice(0).forEach((w) => w.resolve('drop'));
  }
}

class Control {
  constructor() {
    this.events = new EventEmitter();
    this.events.setMaxListeners(0);
    this.origin = performance.now();
    this.reset();
  }

  changed() {
    this.events.emit('change');
  }

  reset() {
    for (const rule of this.rules || []) rule.drop();
    this.rules = [];
    this.log = [];
    this.sequence = 0;
    this.changed();
  }

  // Adds a rule; the newest rule that matches a request wins.
  on(pattern, extra) {
    const rule = new Rule(this, compileMatcher(pattern, extra));
    this.rules.unshift(rule);
    return rule;
  }

  requests(pattern, extra) {
    if (pattern === undefined) return [...this.log];
    const { test } = compileMatcher(pattern, extra);
    return this.log.filter(test);
  }

  // Resolves with the `count`-th logged request that matches (counting those already logged).
  waitForRequest(pattern, { count = 1, timeout = 10000, ...extra } = {}) {
    const { test, label } = compileMatcher(pattern, extra);
    return waitFor(this.events, () => this.log.filter((e) => e.received && test(e))[count - 1], timeout, `request ${label}`);
  }

  now() {
    return performance.now() - this.origin;
  }

  async serve(req, res, kind, produce) {
    const url = new URL(req.url, 'http://fake.invalid');
    const entry = {
      seq: ++this.sequence,
      kind,
      method: req.method,
      path: url.pathname,
      search: url.search,
      query: url.searchParams,
      headers: { ...req.headers },
      body: '',
      json: undefined,
      at: this.now(),
      received: false,
      held: false,
      rule: null,
      status: null,
      respondedAt: null,
      finishedAt: null,
      aborted: false,
    };
    let finish;
    Object.defineProperty(entry, 'finished', { value: new Promise((resolve) => (finish = resolve)), enumerable: false });
    this.log.push(entry);
    res.on('close', () => {
      if (!res.writableFinished) entry.aborted = true;
      entry.finishedAt ??= this.now();
      finish(entry);
      this.changed();
    });

    const chunks = [];
    let size = 0;
    try {
      for await (const chunk of req) {
        size += chunk.length;
        if (size <= BODY_LIMIT) chunks.push(chunk);
      }
    } catch {
      // The client went away while sending its body; the close handler has marked the entry.
      res.destroy();
      return;
    }
    entry.body = Buffer.concat(chunks).toString('utf8');
    if (entry.body) {
      try {
        entry.json = JSON.parse(entry.body);
      } catch {
        entry.json = undefined;
      }
    }
    entry.received = true;

    const rule = this.rules.find((r) => r.remaining > 0 && r.matcher.test(entry));
    if (rule) {
      rule.remaining -= 1;
      rule.hits += 1;
      entry.rule = rule.label;
    }
    this.changed();

    if (rule?.delayMs) await sleep(rule.delayMs);
    if (rule?.holding) {
      entry.held = true;
      rule.heldTotal += 1;
      const verdict = await new Promise((resolve) => {
        rule.waiting.push({ entry, resolve });
        this.changed();
      });
      if (verdict === 'drop') {
        res.destroy();
        return;
      }
    }
    if (res.destroyed) return;
    if (rule?.answer === 'destroy') {
      entry.status = 0;
      res.destroy();
      return;
    }

    let reply;
    if (rule?.answer) {
      reply = rule.answer;
    } else {
      try {
        reply = toReply(await produce(entry));
      } catch (failure) {
        if (failure instanceof HttpError) {
          reply = error(failure.status, failure.message, failure.extra);
        } else {
          entry.error = failure.stack || String(failure);
          reply = error(500, `fake upstream failed: ${failure.message}`);
        }
      }
    }
    if (rule?.transformer) reply = toReply(rule.transformer(reply, entry));
    await this.write(req, res, entry, reply, rule);
  }

  async write(req, res, entry, reply, rule) {
    if (res.destroyed) return;
    const headers = { ...reply.headers, 'Content-Length': String(reply.body.length) };
    entry.status = reply.status;
    entry.responseHeaders = headers;
    entry.respondedAt = this.now();
    res.writeHead(reply.status, headers);
    const body = req.method === 'HEAD' ? Buffer.alloc(0) : reply.body;
    if (rule && rule.cutAt !== undefined) {
      const part = body.subarray(0, rule.cutAt ?? Math.floor(body.length / 2));
      entry.cut = part.length;
      res.write(part, () => res.destroy());
      return;
    }
    if (rule?.trickleSpec && body.length) {
      const { chunkBytes, intervalMs } = rule.trickleSpec;
      for (let at = 0; at < body.length && !res.destroyed; at += chunkBytes) {
        res.write(body.subarray(at, at + chunkBytes));
        if (at + chunkBytes < body.length) await sleep(intervalMs);
      }
      if (!res.destroyed) res.end();
      return;
    }
    res.end(body);
  }
}

module.exports = { Control, Rule, compileMatcher, Reply };
