#!/usr/bin/env node
// Front-end benchmark of the catalogue: time from navigation to the first card and to every picture in
// view, preview requests per picture, Load more from the speculative buffer against a cold press, and
// long tasks and frame gaps while scrolling 100, 500 and 2,000 loaded cards. It runs in headless
// Chromium and, when the desktop program has been built, in its window under Xvfb.
//
//   node bench/ui/catalogue-bench.js [--runs N] [--engine chromium|window|all] [--json FILE]
//        [--host-binary PATH]
//
// Fixed: the sample studio's seed, a 1400 x 900 viewport, 120 ms of server time per catalogue page
// and 40 ms per preview the server does not hold yet. Every run starts from a fresh browser profile.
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
const SCROLL_CARDS = [100, 500, 2000];
const RUN_TIMEOUT_MS = 180000;

function parseArguments(argv) {
  const options = { runs: 5, engine: 'all', json: null, hostBinary: path.join(REPO, 'build', 'host', 'nesk-rovov') };
  for (let i = 0; i < argv.length; i += 1) {
    const arg = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${arg} needs a value`);
      return argv[++i];
    };
    if (arg === '--runs') options.runs = Math.max(1, Number.parseInt(value(), 10) || 1);
    else if (arg === '--engine') options.engine = value();
    else if (arg === '--json') options.json = value();
    else if (arg === '--host-binary') options.hostBinary = path.resolve(value());
    else throw new Error(`unknown argument ${arg}`);
  }
  if (!['chromium', 'window', 'all'].includes(options.engine)) throw new Error('--engine is chromium, window or all');
  return options;
}

// A copy of ui/ whose page loads the probe before anything else.
function probedUiDir() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nesk-bench-ui-'));
  for (const name of fs.readdirSync(path.join(REPO, 'ui'))) fs.copyFileSync(path.join(REPO, 'ui', name), path.join(dir, name));
  fs.copyFileSync(path.join(__dirname, 'catalogue-probe.js'), path.join(dir, 'bench-probe.js'));
  const index = path.join(dir, 'index.html');
  const html = fs.readFileSync(index, 'utf8');
  if (!html.includes('<meta charset="utf-8">')) throw new Error('index.html has no charset line to put the probe after');
  fs.writeFileSync(index, html.replace('<meta charset="utf-8">', '<meta charset="utf-8">\n<script src="/bench-probe.js"></script>'));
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
      if (this.waiting) this.waiting(body);
      return { ok: true };
    });
  }

  // A fresh studio for one run; resolves with the probe's report.
  prepare(plan, studio = {}) {
    this.fake.reset({ ...STUDIO, ...studio });
    this.fake.on('GET /api/catalog').delay(CATALOGUE_DELAY_MS);
    this.plan = plan;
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
    this.browser = await chromium.launch({ executablePath: process.env.NESK_CHROMIUM || '/usr/bin/chromium', args: CHROMIUM_FLAGS });
  }

  async run(plan, studio) {
    const reported = this.server.prepare(plan, studio);
    const context = await this.browser.newContext({ viewport: VIEWPORT, locale: 'en-US', timezoneId: 'UTC' });
    try {
      const page = await context.newPage();
      await page.goto(`${this.site.url}/`);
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

// The desktop program in a virtual display: its local server on port 1420 serves the probed copy of
// the front end and forwards to the fake upstream.
class WindowEngine {
  constructor(server, uiDir, binary) {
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
const figure = (values, unit = 'ms', digits = 0) => `${median(values).toFixed(digits)}${unit ? ` ${unit}` : ''} (${spread(values, digits)})`;

async function measure(engine, runs) {
  const start = [];
  for (let i = 0; i < runs; i += 1) {
    const result = await engine.run({ scenario: 'start' });
    if (result.error) throw new Error(`probe failed: ${result.error}`);
    result.traffic = engine.server.previewTraffic();
    start.push(result);
  }
  const scroll = {};
  for (const cards of SCROLL_CARDS) {
    scroll[cards] = [];
    for (let i = 0; i < runs; i += 1) {
      // Pages of 100, so that the loaded count lands on the figure.
      const result = await engine.run({ scenario: 'scroll', cards, ...SCROLL }, { pageSize: 100 });
      if (result.error) throw new Error(`probe failed: ${result.error}`);
      scroll[cards].push(result.scroll);
    }
  }
  return { start, scroll };
}

function summarise(name, { start, scroll }) {
  const lines = [`\n${name}: ${start.length} runs each, median (min–max)`];
  const pick = (fn) => start.map(fn);
  lines.push(`  navigation to first card          ${figure(pick((r) => r.marks.firstCard))}`);
  const scrolled = start.some((r) => r.scrolledToGrid) ? ', after bringing the grid into view' : '';
  lines.push(`  navigation to all pictures in view ${figure(pick((r) => r.marks.picturesInView))}  (${median(pick((r) => r.picturesInViewCount))} pictures${scrolled})`);
  lines.push(`  first answer: response / render    ${figure(pick((r) => r.responseMs))} / ${figure(pick((r) => r.renderMs))}`);
  lines.push(`  preview fetches per shown picture  ${figure(pick((r) => r.traffic.fetches / Math.max(1, r.shownPictures)), '', 2)}  (fetches ${median(pick((r) => r.traffic.fetches))}, distinct ${median(pick((r) => r.traffic.distinct))}, aborted ${median(pick((r) => r.traffic.aborted))}, prefetch ${median(pick((r) => r.traffic.prefetch))}, shown ${median(pick((r) => r.shownPictures))})`);
  lines.push(`  Load more from the buffer          ${figure(pick((r) => r.loadMore.buffered.toFrameMs))} to the next frame, ${figure(pick((r) => r.loadMore.buffered.responseMs))} waiting for the page`);
  lines.push(`  Load more cold                     ${figure(pick((r) => r.loadMore.cold.toFrameMs))} to the next frame, ${figure(pick((r) => r.loadMore.cold.responseMs))} waiting for the page`);
  for (const [cards, results] of Object.entries(scroll)) {
    const s = (fn) => results.map(fn);
    const long = results[0].longTasksObserved
      ? `long tasks ${figure(s((r) => r.longTasks), '', 0)}, blocking ${figure(s((r) => r.blockingMs))}, longest ${figure(s((r) => r.longestTaskMs))}; `
      : 'long tasks not reported by this engine; ';
    lines.push(`  scrolling ${String(cards).padStart(4)} cards (${median(s((r) => r.loadedCards))} loaded): ${long}frames mean ${figure(s((r) => r.frameMeanMs), 'ms', 1)}, p95 ${figure(s((r) => r.frameP95Ms))}, max ${figure(s((r) => r.frameMaxMs))}, over 50 ms ${figure(s((r) => r.framesOver50Ms), '')}`);
  }
  return lines.join('\n');
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const uiDir = probedUiDir();
  const results = {};
  const output = [
    `catalogue benchmark: seed ${STUDIO.seed}, ${STUDIO.assets} assets, viewport ${VIEWPORT.width}x${VIEWPORT.height}, `
      + `catalogue ${CATALOGUE_DELAY_MS} ms, uncached preview ${STUDIO.previewDelayMs} ms, scroll ${SCROLL.frames} frames of ${SCROLL.step} px; `
      + `${os.cpus().length} CPUs, load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`,
  ];
  const engines = [];
  if (options.engine !== 'window') engines.push(new ChromiumEngine(new BenchServer(), uiDir));
  if (options.engine !== 'chromium') {
    if (fs.existsSync(options.hostBinary)) engines.push(new WindowEngine(new BenchServer(), uiDir, options.hostBinary));
    else output.push(`\ndesktop window: skipped, ${path.relative(REPO, options.hostBinary)} has not been built`);
  }
  try {
    for (const engine of engines) {
      await engine.start();
      try {
        results[engine.name] = await measure(engine, options.runs);
        output.push(summarise(engine.name, results[engine.name]));
      } catch (failure) {
        output.push(`\n${engine.name}: not measured, ${failure.message}`);
      } finally {
        await engine.stop();
      }
    }
  } finally {
    fs.rmSync(uiDir, { recursive: true, force: true });
  }
  console.log(output.join('\n'));
  if (options.json) fs.writeFileSync(options.json, JSON.stringify({ options, results }, null, 2));
}

main().catch((failure) => {
  console.error(`catalogue-bench: ${failure.stack || failure}`);
  process.exit(1);
});
