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
const path = require('node:path');
const {
  REPO, VIEWPORT, STUDIO, CATALOGUE_DELAY_MS, SCROLL, HOST_BINARY,
  probedUiDir, BenchServer, ChromiumEngine, WindowEngine, median, figure, loadLine,
} = require('./bench-engines');

const SCROLL_CARDS = [100, 500, 2000];

function parseArguments(argv) {
  const options = { runs: 5, engine: 'all', json: null, hostBinary: HOST_BINARY };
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
      + loadLine(),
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
