// What the window tests need around the real program: a test server that is the page's report sink
// and command source and serves pages of another origin, a UI directory with the test page, the
// program itself with its output lines, and X11 input through xdotool.
import { spawn, execFile } from 'node:child_process';
import { chmodSync, cpSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Generous by default: the tests share the machine with the rest of the suite.
export async function until(check, what, timeoutMs = 30000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// Runs in every test page: reports each load, then runs what the test sends and reports the outcome.
function pageScript(harness) {
  return `(async () => {
  const harness = ${JSON.stringify(harness)};
  const id = Math.random().toString(36).slice(2);
  const send = (kind, data) => fetch(harness + '/report', {
    method: 'POST', body: JSON.stringify({ id, kind, href: location.href, ...data }) });
  const loads = Number(sessionStorage.getItem('loads') || 0) + 1;
  sessionStorage.setItem('loads', String(loads));
  addEventListener('resize', () => send('resize', { height: innerHeight }));
  await send('load', { loads, bridge: typeof window.__NESK__, cookie: document.cookie, height: innerHeight });
  for (;;) {
    let code;
    try { code = await (await fetch(harness + '/next?id=' + id)).text(); } catch (e) { return; }
    if (!code) continue;
    let outcome;
    try {
      outcome = { ok: true, value: await (0, eval)('(async () => {' + code + '})()') };
    } catch (error) {
      outcome = { ok: false, type: typeof error, error: typeof error === 'string' ? error : String(error) };
    }
    await send('result', outcome);
  }
})();`;
}

function frameScript(harness) {
  return `(async () => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.neskHost;
  const forge = async (message) => {
    if (!handler) return 'no handler';
    try { return await handler.postMessage(JSON.stringify(message)); } catch (e) { return 'threw: ' + e; }
  };
  const withToken = await forge({ token: '0'.repeat(64), cmd: 'get_server_url', args: null });
  const withoutToken = await forge({ cmd: 'get_server_url' });
  await fetch(${JSON.stringify(harness)} + '/report', { method: 'POST', body: JSON.stringify({
    kind: 'frame', href: location.href, bridge: typeof window.__NESK__, withToken, withoutToken }) });
})();`;
}

const page = (title, script) =>
  `<!doctype html><html><head><meta charset="utf-8"><title>${title}</title></head>` +
  `<body><p>${title}</p><script>${script}</script></body></html>`;

export class Harness {
  reports = [];
  #commands = [];
  #polls = [];
  #server;

  async start() {
    this.#server = createServer((req, res) => this.#handle(req, res));
    await new Promise((resolve) => this.#server.listen(0, '127.0.0.1', resolve));
    this.origin = `http://127.0.0.1:${this.#server.address().port}`;
    return this;
  }

  async stop() {
    for (const poll of this.#polls) poll.res.end('');
    this.#server.closeAllConnections();
    await new Promise((resolve) => this.#server.close(resolve));
  }

  // A UI directory whose index.html is the test page, and frame.html a page for a frame.
  writeUiDir() {
    const dir = mkdtempSync(join(tmpdir(), 'nesk-window-ui-'));
    writeFileSync(join(dir, 'index.html'), page('local page', pageScript(this.origin)));
    writeFileSync(join(dir, 'frame.html'), page('frame', frameScript(this.origin)));
    return dir;
  }

  // A copy of a real UI directory whose index.html also runs the test page's script, so that a test
  // can drive the front end itself.
  copyUiDir(source) {
    const dir = mkdtempSync(join(tmpdir(), 'nesk-window-ui-'));
    cpSync(source, dir, { recursive: true });
    const index = join(dir, 'index.html');
    const html = readFileSync(index, 'utf8');
    if (!html.includes('</body>')) throw new Error(`${index} has no </body>`);
    writeFileSync(index, html.replace('</body>', `<script>${pageScript(this.origin)}</script>\n</body>`));
    return dir;
  }

  #handle(req, res) {
    const url = new URL(req.url, this.origin);
    res.setHeader('Access-Control-Allow-Origin', '*');
    res.setHeader('Cache-Control', 'no-store');
    if (url.pathname === '/report') {
      let body = '';
      req.on('data', (chunk) => (body += chunk));
      req.on('end', () => {
        this.reports.push(JSON.parse(body));
        res.end('');
      });
    } else if (url.pathname === '/next') {
      this.#polls.push({ id: url.searchParams.get('id'), res });
      this.#dispatch();
    } else if (url.pathname === '/other.html') {
      res.setHeader('Content-Type', 'text/html; charset=utf-8');
      res.end(page('other origin', pageScript(this.origin)));
    } else if (url.pathname === '/frame.html') {
      res.setHeader('Content-Type', 'text/html; charset=utf-8');
      res.end(page('frame', frameScript(this.origin)));
    } else {
      res.statusCode = 404;
      res.end('');
    }
  }

  #dispatch() {
    while (this.#commands.length > 0) {
      const { id, code } = this.#commands[0];
      const at = this.#polls.findIndex((poll) => poll.id === id);
      if (at < 0) return;
      const [poll] = this.#polls.splice(at, 1);
      this.#commands.shift();
      poll.res.end(code);
    }
  }

  async waitFor(match, what, timeoutMs) {
    return until(() => this.reports.find(match), what, timeoutMs);
  }

  latestLoad() {
    return this.reports.filter((r) => r.kind === 'load').at(-1);
  }

  // Sends `code` (an async function body) to the page that loaded last; resolves with that page's id.
  async post(code) {
    const { id } = await until(() => this.latestLoad(), 'a page load');
    this.#commands.push({ id, code });
    this.#dispatch();
    return id;
  }

  // Runs `code` in the page that loaded last; resolves with its outcome. Code that takes the page
  // away (a navigation, a relaunch) goes through post: its outcome report may never be sent.
  async run(code, timeoutMs = 30000) {
    const seen = this.reports.length;
    const id = await this.post(code);
    return until(
      () => this.reports.slice(seen).find((r) => r.kind === 'result' && r.id === id),
      `the outcome of ${code}`,
      timeoutMs,
    );
  }
}

// The program under test with its standard output and error as lines. With `holdServer`, its local
// server does not bind its port until releaseServer(), and failedLoads() lists the addresses whose
// load the web view reported as failed (see held_server_preload.cpp).
export class Program {
  stdout = [];
  stderr = [];
  #channel = [];

  // `closedStreams`: the program starts with standard input, output and error closed.
  constructor(env, { holdServer = false, closedStreams = false } = {}) {
    this.dirs = mkdtempSync(join(tmpdir(), 'nesk-window-home-'));
    const hold = holdServer ? { LD_PRELOAD: process.env.NESK_HELD_SERVER_PRELOAD, NESK_TEST_CHANNEL_FD: '3' } : {};
    const [command, args] = closedStreams
      ? ['bash', ['-c', 'exec "$0" <&- >&- 2>&-', process.env.NESK_ROVOV_BIN]]
      : [process.env.NESK_ROVOV_BIN, []];
    this.child = spawn(command, args, {
      env: {
        ...process.env,
        XDG_CONFIG_HOME: join(this.dirs, 'config'),
        XDG_DATA_HOME: join(this.dirs, 'data'),
        XDG_CACHE_HOME: join(this.dirs, 'cache'),
        NO_AT_BRIDGE: '1',
        ...hold,
        ...env,
      },
      // The channel to the preloaded library is the fourth descriptor, both ways.
      stdio: ['ignore', 'pipe', 'pipe', ...(holdServer ? ['pipe'] : [])],
      // A group of its own: the web view's helper processes are in it too, and outlive the program.
      detached: true,
    });
    this.#collect(this.child.stdout, this.stdout);
    this.#collect(this.child.stderr, this.stderr);
    if (holdServer) this.#collect(this.child.stdio[3], this.#channel);
    this.exited = new Promise((resolve) => this.child.on('exit', (code, signal) => resolve({ code, signal })));
  }

  #collect(stream, lines) {
    let rest = '';
    stream.setEncoding('utf8');
    stream.on('data', (chunk) => {
      const parts = (rest + chunk).split('\n');
      rest = parts.pop();
      lines.push(...parts);
    });
  }

  failedLoads() {
    return this.#channel.filter((line) => line.startsWith('load-failed ')).map((line) => line.slice(12));
  }

  releaseServer() {
    this.child.stdio[3].write('.');
  }

  waitForLine(lines, pattern, what, timeoutMs = 30000) {
    return until(() => lines.find((line) => pattern.test(line)), what, timeoutMs);
  }

  // Ends the program and the web view's helper processes, and removes its directories only once
  // none of them can write there any more.
  async stop() {
    const group = this.child.pid;
    try {
      process.kill(-group, 'SIGTERM');
    } catch {
      // the group is gone already
    }
    await this.exited;
    await until(() => groupMembers(group).length === 0, `the processes of group ${group} to end`);
    rmSync(this.dirs, { recursive: true, force: true });
  }
}

// The live processes (not zombies) of a process group, from /proc.
export function groupMembers(group) {
  const members = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue; // ended while we looked
    }
    // The command name is in parentheses and may hold spaces; the fields after it are fixed.
    const [state, , pgrp] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (Number(pgrp) === group && state !== 'Z') members.push(Number(entry));
  }
  return members;
}

// A stand-in for the desktop's opener: each call writes its arguments, one line per call, to
// `<dir>/opened.txt`. Put `dir` first in the program's PATH.
export function writeFakeOpener(dir) {
  const log = join(dir, 'opened.txt');
  const script = join(dir, 'xdg-open');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$*" >> '${log}'\n`);
  chmodSync(script, 0o755);
  return { dir, opened: () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : []) };
}

export async function xdotool(...args) {
  const { stdout } = await run('xdotool', args);
  return stdout.trim();
}

async function visibleWindows(...criteria) {
  try {
    const ids = await xdotool('search', '--onlyvisible', ...criteria);
    return ids ? ids.split('\n') : [];
  } catch {
    return []; // xdotool exits non-zero when nothing matches
  }
}

// The visible top-level windows whose name matches `pattern` exactly.
export const findWindows = (name) => visibleWindows('--name', `^${name}$`);

// The visible windows of a process, its open menus included.
export const windowsOf = (pid) => visibleWindows('--pid', String(pid));

export async function geometry(id) {
  const out = await xdotool('getwindowgeometry', id);
  const [, width, height] = /Geometry: (\d+)x(\d+)/.exec(out);
  return { width: Number(width), height: Number(height) };
}

// Real key presses through the X server, to the window that has the focus.
export async function press(id, keys) {
  await xdotool('windowfocus', '--sync', id);
  await xdotool('key', '--clearmodifiers', keys);
}
