// The two engines the ui benchmarks run a page in, and the fake upstream that plans each run and
// takes the page's report. A page under measurement fetches GET /api/bench/plan, does what it says
// and posts its figures to POST /api/bench/report.
//
// - ChromiumEngine: headless Chromium, the page served by the test site (tests/ui/harness).
// - WindowEngine: the desktop program in a virtual display; its local server on port 1420 serves the
//   page's directory and forwards to the fake, so it must run where that port is free (inside
//   `unshare -n`).
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');

const REPO = path.resolve(__dirname, '..', '..');
const { FakeUpstream } = require(path.join(REPO, 'tests', 'fake-upstream'));
const { startSite } = require(path.join(REPO, 'tests', 'ui', 'harness', 'site-server'));

const VIEWPORT = { width: 1400, height: 900 };
const CHROMIUM_FLAGS = ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync'];
const STUDIO = { seed: 20261117, assets: 2200, previewDelayMs: 40 };
const CATALOGUE_DELAY_MS = 120;
const SCROLL = { frames: 240, step: 90 };
const RUN_TIMEOUT_MS = 600000;
const HOST_BINARY = path.join(REPO, 'build', 'host', 'nesk-rovov');
const CLOCK_TICK_MS = 10; // /proc reports processor time in ticks of 1/100 s on Linux

// A browser's kind of process (renderer, gpu-process...), from its arguments.
function processType(pid) {
  try {
    const type = /--type=([\w-]+)/.exec(fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8'));
    return type ? ` ${type[1]}` : '';
  } catch {
    return '';
  }
}

// A process's or thread's command name, parent and processor time (user and system, ms) from its
// stat file; null once it has ended.
function readStat(file) {
  try {
    const text = fs.readFileSync(file, 'utf8');
    const close = text.lastIndexOf(')');
    const fields = text.slice(close + 2).split(' ');
    return { comm: text.slice(text.indexOf('(') + 1, close), parent: Number(fields[1]), ms: (Number(fields[11]) + Number(fields[12])) * CLOCK_TICK_MS };
  } catch {
    return null;
  }
}

// The processes of the tree under rootPid (itself included), with their stats.
function treeProcesses(rootPid) {
  const stats = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const stat = readStat(`/proc/${name}/stat`);
    if (stat) stats.set(Number(name), stat);
  }
  const inTree = (pid) => {
    for (let p = pid; p > 1; p = stats.get(p)?.parent ?? 0) if (p === rootPid) return true;
    return false;
  };
  return [...stats].filter(([pid]) => inTree(pid));
}

// Processor time (ms) of a process and all its descendants: `processes` by command name, `threads`
// by process and thread name ("process: thread", numbered threads of one kind such as llvmpipe-0,
// llvmpipe-1... taken together).
function treeCpu(rootPid) {
  const processes = {};
  const threads = {};
  for (const [pid, stat] of treeProcesses(rootPid)) {
    const name = `${stat.comm}${processType(pid)}`;
    processes[name] = (processes[name] || 0) + stat.ms;
    let tasks = [];
    try {
      tasks = fs.readdirSync(`/proc/${pid}/task`);
    } catch {
      continue; // ended meanwhile
    }
    for (const task of tasks) {
      const thread = readStat(`/proc/${pid}/task/${task}/stat`);
      if (!thread) continue;
      const key = `${name}: ${thread.comm.replace(/\d+$/, '')}`;
      threads[key] = (threads[key] || 0) + thread.ms;
    }
  }
  return { processes, threads };
}

// The processes this one started (a launched browser is one of them).
function childPids() {
  const pids = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const text = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      if (Number(text.slice(text.lastIndexOf(')') + 2).split(' ')[1]) === process.pid) pids.push(Number(name));
    } catch {
      // ended meanwhile
    }
  }
  return pids;
}

// What each command (or thread) of the tree spent between two readings of treeCpu.
function cpuSpent(before, after) {
  const spent = {};
  for (const [name, ms] of Object.entries(after)) spent[name] = ms - (before[name] || 0);
  return spent;
}

// A copy of a page directory (ui/ by default) whose index.html loads the scroll probe and then the
// given probe before anything else.
function probedUiDir(probe = path.join(__dirname, 'catalogue-probe.js'), from = path.join(REPO, 'ui')) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nesk-bench-ui-'));
  for (const name of fs.readdirSync(from)) fs.copyFileSync(path.join(from, name), path.join(dir, name));
  fs.copyFileSync(path.join(__dirname, 'scroll-probe.js'), path.join(dir, 'bench-scroll.js'));
  fs.copyFileSync(probe, path.join(dir, 'bench-probe.js'));
  const index = path.join(dir, 'index.html');
  const html = fs.readFileSync(index, 'utf8');
  if (!html.includes('<meta charset="utf-8">')) throw new Error('index.html has no charset line to put the probe after');
  const probes = '<script src="/bench-scroll.js"></script>\n<script src="/bench-probe.js"></script>';
  fs.writeFileSync(index, html.replace('<meta charset="utf-8">', `<meta charset="utf-8">\n${probes}`));
  return dir;
}

// The fake upstream with the benchmark's plan and report endpoints and its fixed server times.
class BenchServer {
  constructor() {
    this.fake = new FakeUpstream(STUDIO);
    this.plan = null;
    this.waiting = null;
    this.fake.router.get('/api/bench/plan', () => this.plan);
    this.fake.router.post('/api/bench/report', ({ body }) => {
      if (this.waiting) this.waiting({ ...body, cpu: this.cpu, threads: this.threads });
      return { ok: true };
    });
    // The probe marks the start and end of its measured scroll: the processor time the engine's
    // processes spent in between joins its report, by process and by thread.
    this.fake.router.post('/api/bench/mark', ({ body }) => {
      if (!this.cpuRoot) return { ok: true };
      if (body.phase === 'start') {
        this.cpuStart = treeCpu(this.cpuRoot);
      } else if (body.phase === 'end' && this.cpuStart) {
        const now = treeCpu(this.cpuRoot);
        this.cpu = cpuSpent(this.cpuStart.processes, now.processes);
        this.threads = cpuSpent(this.cpuStart.threads, now.threads);
      }
      return { ok: true };
    });
  }

  // A fresh studio for one run; resolves with the probe's report.
  prepare(plan, studio = {}) {
    this.fake.reset({ ...STUDIO, ...studio });
    this.fake.on('GET /api/catalog').delay(CATALOGUE_DELAY_MS);
    this.plan = typeof plan === 'function' ? plan(this.fake) : plan;
    this.cpuStart = null;
    this.cpu = null;
    this.threads = null;
    this.finish();
    return new Promise((resolve, reject) => {
      this.timer = setTimeout(() => reject(new Error(`no report within ${RUN_TIMEOUT_MS} ms`)), RUN_TIMEOUT_MS);
      this.waiting = (body) => {
        this.finish();
        resolve(body);
      };
    });
  }

  // Ends the wait of the current run (its report, if it still comes, is ignored).
  finish() {
    clearTimeout(this.timer);
    this.waiting = null;
  }

  // Preview traffic of the run so far.
  previewTraffic() {
    const previews = this.fake.log.filter((e) => e.path.startsWith('/api/quick-preview/'));
    const urls = new Set(previews.map((e) => e.path + e.search));
    return {
      fetches: previews.length,
      distinct: urls.size,
      aborted: previews.filter((e) => e.aborted).length,
      prefetch: previews.filter((e) => e.headers['x-rovov-preview-priority'] === 'prefetch').length,
      catalogue: this.fake.log.filter((e) => e.path === '/api/catalog').length,
      prepare: this.fake.log.filter((e) => e.path === '/api/previews/prepare').length,
    };
  }
}

class ChromiumEngine {
  constructor(server, uiDir) {
    this.name = 'chromium (headless)';
    this.server = server;
    this.uiDir = uiDir;
  }

  async start() {
    const { chromium } = require(path.join(REPO, 'node_modules', '@playwright', 'test'));
    this.site = await startSite({ uiDir: this.uiDir, fake: this.server.fake });
    const before = childPids();
    this.browser = await chromium.launch({ executablePath: process.env.NESK_CHROMIUM || '/usr/bin/chromium', args: CHROMIUM_FLAGS });
    [this.server.cpuRoot] = childPids().filter((pid) => !before.includes(pid));
  }

  async run(plan, studio) {
    const reported = this.server.prepare(plan, studio);
    const context = await this.browser.newContext({ viewport: VIEWPORT, locale: 'en-US', timezoneId: 'UTC' });
    try {
      const page = await context.newPage();
      await page.goto(`${this.site.url}/`, { timeout: 120000 });
      return await reported;
    } finally {
      this.server.finish();
      await context.close();
    }
  }

  async stop() {
    if (this.browser) await this.browser.close();
    if (this.site) await this.site.close();
  }
}

// The desktop program in a virtual display: its local server on port 1420 serves the page's
// directory and forwards to the fake upstream.
class WindowEngine {
  constructor(server, uiDir, binary = HOST_BINARY) {
    this.name = 'desktop window (WebKitGTK, Xvfb)';
    this.server = server;
    this.uiDir = uiDir;
    this.binary = binary;
  }

  async start() {
    await this.server.fake.listen({ port: 0 });
  }

  async run(plan, studio) {
    const reported = this.server.prepare(plan, studio);
    const home = fs.mkdtempSync(path.join(os.tmpdir(), 'nesk-bench-home-'));
    const env = {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: path.join(home, 'config'),
      XDG_DATA_HOME: path.join(home, 'data'),
      XDG_CACHE_HOME: path.join(home, 'cache'),
      NESK_SERVER_URL: this.server.fake.url,
      NESK_UI_DIR: this.uiDir,
    };
    const screen = `-screen 0 ${VIEWPORT.width + 200}x${VIEWPORT.height + 200}x24`;
    const child = spawn('xvfb-run', ['-a', '-s', screen, this.binary], { env, stdio: 'ignore', detached: true });
    this.server.cpuRoot = child.pid;
    const exited = new Promise((resolve) => child.once('exit', (code) => resolve(code)));
    try {
      const ended = exited.then((code) => Promise.reject(new Error(`the desktop program ended (${code}) before reporting`)));
      await Promise.race([WindowEngine.forwarding(), ended]);
      return await Promise.race([reported, ended]);
    } finally {
      this.server.finish();
      try {
        process.kill(-child.pid, 'SIGTERM');
      } catch {
        // already gone
      }
      await exited;
      fs.rmSync(home, { recursive: true, force: true });
    }
  }

  async stop() {
    await this.server.fake.close();
  }

  // Resolves once the program's local server forwards to the benchmark's fake; fails when it answers
  // without forwarding (a build without request forwarding answers 502).
  static async forwarding(timeoutMs = 30000) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      let answer = null;
      try {
        answer = await fetch('http://127.0.0.1:1420/api/bench/plan');
      } catch {
        answer = null; // not listening yet
      }
      if (answer && answer.ok) return;
      if (answer) throw new Error(`its local server does not forward: ${answer.status} ${(await answer.text()).slice(0, 120)}`);
      if (Date.now() > end) throw new Error('its local server did not start on 127.0.0.1:1420');
      await new Promise((resolve) => setTimeout(resolve, 250));
    }
  }
}

// The sample studio's thumbnails with their titles, in the order the studio holds its assets.
function pictures(fake) {
  return fake.state.list()
    .map((entry) => fake.state.view(entry))
    .filter((asset) => asset.media && asset.media.thumbnail)
    .map((asset) => ({ src: asset.media.thumbnail, title: asset.metadata.title }));
}

// An engine of the given kind over a page directory, with its own fake upstream.
function engineFor(kind, uiDir, binary) {
  return kind === 'window' ? new WindowEngine(new BenchServer(), uiDir, binary) : new ChromiumEngine(new BenchServer(), uiDir);
}

const median = (values) => {
  const sorted = values.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
  if (!sorted.length) return NaN;
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const spread = (values, digits) => {
  const finite = values.filter((v) => Number.isFinite(v));
  return finite.length ? `${Math.min(...finite).toFixed(digits)}–${Math.max(...finite).toFixed(digits)}` : '-';
};
// "median unit (min–max)"
const figure = (values, unit = 'ms', digits = 0) => `${median(values).toFixed(digits)}${unit ? ` ${unit}` : ''} (${spread(values, digits)})`;
const loadLine = () => `${os.cpus().length} CPUs, load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`;

module.exports = {
  REPO, VIEWPORT, STUDIO, CATALOGUE_DELAY_MS, SCROLL, HOST_BINARY, CHROMIUM_FLAGS,
  probedUiDir, BenchServer, ChromiumEngine, WindowEngine, engineFor, pictures, median, spread, figure, loadLine,
};
