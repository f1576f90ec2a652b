#!/usr/bin/env node
// What a scrolled frame of the gallery costs in Chromium, counted rather than timed: it scrolls a page
// as gallery-bench.js does, traces the renderer over the measured scroll and reports figures that do
// not follow the machine's load: the area painted per frame (in viewports), paints and rasterized
// tiles per frame, hit tests, history writes, the compositing layers of the page, and the renderer
// main thread's time by kind of work (those are times: read them as shares).
//
//   node bench/ui/scroll-trace.js [--page ours|warm|plain|lazy|blank|empty|layers4] [--cards N]
//        [--style FILE.css] [--trace FILE.json] [--causes]
//
// --causes also traces the engine's invalidations and sorts the painted frames by what came before
// them: a picture's source set by the page, other style or layout changes, or none recorded (the
// scroll moved the painted area on, or a picture the engine loaded itself arrived).
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { SCROLL, VIEWPORT, REPO, CHROMIUM_FLAGS, BenchServer, probedUiDir, pictures } = require('./bench-engines');
const { startSite } = require(path.join(REPO, 'tests', 'ui', 'harness', 'site-server'));

const CATEGORIES = ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'blink', 'cc', 'toplevel', 'input', 'benchmark'];
const INVALIDATIONS = 'disabled-by-default-devtools.timeline.invalidationTracking';

function parseArguments(argv) {
  const options = { page: 'ours', cards: 2000, style: '', trace: null, causes: false };
  for (let i = 0; i < argv.length; i += 1) {
    const arg = argv[i];
    const value = () => argv[++i];
    if (arg === '--page') options.page = value();
    else if (arg === '--cards') options.cards = Number.parseInt(value(), 10);
    else if (arg === '--style') options.style = fs.readFileSync(path.resolve(value()), 'utf8');
    else if (arg === '--trace') options.trace = value();
    else if (arg === '--causes') options.causes = true;
    else throw new Error(`unknown argument ${arg}`);
  }
  return options;
}

// Counts the page's history writes from its first script on.
function countHistoryWrites() {
  window.__historyWrites = 0;
  for (const name of ['pushState', 'replaceState']) {
    const original = History.prototype[name];
    History.prototype[name] = function (...args) {
      window.__historyWrites += 1;
      return original.apply(this, args);
    };
  }
}

const quadArea = (q) => (q && q.length === 8 ? Math.abs((q[2] - q[0]) * (q[5] - q[3])) : 0);

// The main thread's frames that painted, by what the engine recorded as changed since the frame
// before, each kind with its count and mean paint and cull-rect time. When the times are alike
// whatever the cause, each paint draws the whole painted area again.
function paintCauses(mainEvents) {
  const sum = (list, name) => list.filter((e) => e.name === name && e.ph === 'X').reduce((ms, e) => ms + e.dur / 1000, 0);
  const kinds = { 'picture source': [], 'other style or layout': [], 'none recorded': [] };
  let since = [];
  let i = 0;
  for (const frame of mainEvents.filter((e) => e.name === 'ProxyMain::BeginMainFrame' && e.ph === 'X')) {
    const end = frame.ts + frame.dur;
    const inside = [];
    for (; i < mainEvents.length && mainEvents[i].ts <= end; i += 1) (mainEvents[i].ts < frame.ts ? since : inside).push(mainEvents[i]);
    const changes = [...since, ...inside].filter((e) => /InvalidationTracking$/.test(e.name));
    since = [];
    const paint = sum(inside, 'Paint');
    if (!paint) continue;
    const picture = changes.some((e) => e.args?.data?.changedAttribute === 'src');
    const kind = picture ? 'picture source' : changes.length ? 'other style or layout' : 'none recorded';
    kinds[kind].push({ paint, cull: sum(inside, 'CullRectUpdate') });
  }
  const mean = (list, key) => Number((list.reduce((ms, f) => ms + f[key], 0) / Math.max(1, list.length)).toFixed(1));
  return Object.fromEntries(Object.entries(kinds).map(([kind, list]) => [kind,
    `${list.length} frames, paint ${mean(list, 'paint')} ms, cull rects ${mean(list, 'cull')} ms`]));
}

function analyse(events, frames, causes) {
  const threads = new Map();
  for (const e of events) if (e.ph === 'M' && e.name === 'thread_name') threads.set(`${e.pid}:${e.tid}`, e.args.name);
  const mainCounts = new Map();
  for (const e of events) {
    const key = `${e.pid}:${e.tid}`;
    if (threads.get(key) === 'CrRendererMain') mainCounts.set(key, (mainCounts.get(key) || 0) + 1);
  }
  const main = [...mainCounts].sort((a, b) => b[1] - a[1])[0]?.[0];
  const rendererPid = main ? Number(main.split(':')[0]) : null;
  const byName = {};
  let paintArea = 0;
  let paints = 0;
  const tasks = [];
  const counts = {};
  const watched = { HitTest: [], 'FrameLoader::updateForSameDocumentNavigation': [], 'IntersectionObserverController::computeIntersections': [] };
  for (const e of events) {
    if (e.pid !== rendererPid) continue;
    counts[e.name] = (counts[e.name] || 0) + 1;
    if (e.name === 'Paint' && e.args && e.args.data) {
      paints += 1;
      paintArea += quadArea(e.args.data.clip);
    }
    if (`${e.pid}:${e.tid}` !== main || e.ph !== 'X' || !e.dur) continue;
    byName[e.name] = (byName[e.name] || 0) + e.dur / 1000;
    if (watched[e.name]) watched[e.name].push(e.dur / 1000);
    if (e.name === 'ThreadControllerImpl::RunTask' || e.name === 'RunTask') tasks.push(e.dur / 1000);
  }
  const viewport = VIEWPORT.width * VIEWPORT.height;
  const perFrame = (n) => (n || 0) / frames;
  const mainEvents = causes ? events.filter((e) => `${e.pid}:${e.tid}` === main).sort((a, b) => a.ts - b.ts) : [];
  return {
    ...(causes ? { paintedFramesBy: paintCauses(mainEvents) } : {}),
    paintedViewportsPerFrame: paintArea / viewport / frames,
    paintsPerFrame: paints / frames,
    rasterTasksPerFrame: perFrame(counts.RasterTask),
    // Count and mean time of the kinds of work the gallery was found spending on.
    watched: Object.fromEntries(Object.entries(watched).map(([name, list]) => [name,
      `${list.length}, mean ${(list.reduce((a, b) => a + b, 0) / Math.max(1, list.length)).toFixed(1)} ms`])),
    tasksOver50Ms: tasks.filter((d) => d > 50).length,
    longestTaskMs: tasks.reduce((m, d) => Math.max(m, d), 0),
    mainThreadMsPerFrame: Object.fromEntries(Object.entries(byName)
      .filter(([name]) => !/RunTask|ThreadController|MessageLoop|TaskQueue|Scheduler/i.test(name))
      .sort((a, b) => b[1] - a[1]).slice(0, 14).map(([name, ms]) => [name, Number((ms / frames).toFixed(2))])),
  };
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const ours = options.page === 'ours' || options.page === 'warm';
  const uiDir = ours ? probedUiDir() : probedUiDir(path.join(__dirname, 'baseline', 'baseline-probe.js'), path.join(__dirname, 'baseline'));
  const server = new BenchServer();
  const site = await startSite({ uiDir, fake: server.fake });
  const { chromium } = require(path.join(REPO, 'node_modules', '@playwright', 'test'));
  const browser = await chromium.launch({ executablePath: process.env.NESK_CHROMIUM || '/usr/bin/chromium', args: CHROMIUM_FLAGS });
  try {
    const scroll = { scenario: 'scroll', cards: options.cards, ...SCROLL, style: options.style };
    const reported = server.prepare(ours ? { ...scroll, warm: options.page === 'warm' } : (fake) => ({ ...scroll, variant: options.page, pictures: pictures(fake) }), ours ? { pageSize: 100 } : {});
    const context = await browser.newContext({ viewport: VIEWPORT, locale: 'en-US', timezoneId: 'UTC' });
    await context.addInitScript(countHistoryWrites);
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    const events = [];
    let layers = 0;
    let historyAtStart = 0;
    let historyAtEnd = 0;
    cdp.on('Tracing.dataCollected', ({ value }) => events.push(...value));
    cdp.on('LayerTree.layerTreeDidChange', ({ layers: list }) => {
      if (list) layers = list.length;
    });
    const complete = new Promise((resolve) => cdp.on('Tracing.tracingComplete', resolve));
    await page.route('**/api/bench/mark', async (route) => {
      const { phase } = JSON.parse(route.request().postData());
      if (phase === 'start') {
        await cdp.send('LayerTree.enable');
        historyAtStart = await page.evaluate(() => window.__historyWrites);
        const categories = options.causes ? [...CATEGORIES, INVALIDATIONS] : CATEGORIES;
        await cdp.send('Tracing.start', { categories: categories.join(','), transferMode: 'ReportEvents' });
        await route.continue();
      } else {
        await cdp.send('Tracing.end');
        historyAtEnd = await page.evaluate(() => window.__historyWrites);
        await route.continue();
      }
    });
    await page.goto(`${site.url}/`, { timeout: 120000 });
    const report = await reported;
    await complete;
    await context.close();
    if (report.error) throw new Error(report.error);
    if (options.trace) fs.writeFileSync(options.trace, JSON.stringify({ traceEvents: events }));
    const s = report.scroll;
    console.log(JSON.stringify({
      page: options.page,
      cards: s.loadedCards,
      frameMeanMs: Number(s.frameMeanMs.toFixed(1)),
      frameP95Ms: Number(s.frameP95Ms.toFixed(1)),
      longTasks: s.longTasks,
      longestTaskMs: Math.round(s.longestTaskMs),
      layers,
      historyWritesPerScroll: historyAtEnd - historyAtStart,
      ...analyse(events, SCROLL.frames, options.causes),
    }, null, 1));
  } finally {
    await browser.close();
    await site.close();
    fs.rmSync(uiDir, { recursive: true, force: true });
  }
}

main().catch((failure) => {
  console.error(`scroll-trace: ${failure.stack || failure}`);
  process.exit(1);
});
