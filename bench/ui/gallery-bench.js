#!/usr/bin/env node
// The gallery against the engine's floor: scrolls the program's gallery (the catalogue probe's scroll
// of N loaded cards) and a page of N plain cards (baseline/) in the same engine, taking turns, and
// reports each page's frames and the program's ratio to the plain cards within each round. A ratio
// taken in turns is the figure on a shared machine; an absolute time is not.
//
//   node bench/ui/gallery-bench.js [--engine window|chromium] [--cards N] [--rounds N]
//        [--legs ours,plain,...] [--style NAME=FILE.css ...] [--cached-share F] [--arrivals]
//        [--json FILE] [--host-binary PATH]
//
// Legs: `ours` (the program's page), `warm` (the same, scrolled once every picture has arrived, as
// the plain cards are), `plain` (plain cards, one picture and two text lines each),
// `lazy` (plain cards whose pictures load as the scroll brings them near, as the program's do),
// `blank` (the cards' boxes only), `empty` (nothing in the cards' place) and `layers4` (plain cards
// with four paint layers each). A leg followed by `+NAME` adds the style sheet given as
// `--style NAME=FILE` to that page just before it scrolls: the way to move one page toward the other
// one rule at a time. `--cached-share F` (0 to 1) sets the share of thumbnails the sample studio holds
// at start: those the program's page loads natively, the others through its own preview fetches. The
// legs' order turns by one every round. `--arrivals`: after its scroll each leg also stands still and
// has pictures in view arrive a row at a time (scroll-probe.js's arrivalRun); the figure is the
// median of the longest frame after each row, the cost of arrivals without the scroll's noise.
// Each leg's summary also gives its mean frame after pictures arrived during the scroll, by how they
// arrived (loaded by the engine, written by the page) and after none, and the engine's busiest
// threads during the scroll. `--json FILE` keeps every row, each frame's length and what arrived
// before it included.
// The window engine binds port 1420: run it inside `unshare -n bash -c 'ip link set lo up; ...'`.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { SCROLL, HOST_BINARY, probedUiDir, engineFor, pictures, median, spread, loadLine } = require('./bench-engines');

const BASE_VARIANTS = ['plain', 'lazy', 'blank', 'empty', 'layers4'];

function parseArguments(argv) {
  const options = { engine: 'window', cards: 500, rounds: 3, legs: ['ours', 'plain'], styles: {}, cachedShare: null, arrivals: false, json: null, hostBinary: HOST_BINARY };
  for (let i = 0; i < argv.length; i += 1) {
    const arg = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${arg} needs a value`);
      return argv[++i];
    };
    if (arg === '--engine') options.engine = value();
    else if (arg === '--cards') options.cards = Math.max(1, Number.parseInt(value(), 10) || 1);
    else if (arg === '--rounds') options.rounds = Math.max(1, Number.parseInt(value(), 10) || 1);
    else if (arg === '--legs') options.legs = value().split(',').filter(Boolean);
    else if (arg === '--style') {
      const [name, file] = value().split('=');
      if (!name || !file) throw new Error('--style is NAME=FILE');
      options.styles[name] = fs.readFileSync(path.resolve(file), 'utf8');
    } else if (arg === '--cached-share') {
      const share = Number(value());
      if (!(share >= 0 && share <= 1)) throw new Error('--cached-share is a number from 0 to 1');
      options.cachedShare = share;
    } else if (arg === '--arrivals') options.arrivals = true;
    else if (arg === '--json') options.json = value();
    else if (arg === '--host-binary') options.hostBinary = path.resolve(value());
    else throw new Error(`unknown argument ${arg}`);
  }
  if (!['chromium', 'window'].includes(options.engine)) throw new Error('--engine is chromium or window');
  for (const leg of options.legs) {
    const [page, style] = leg.split('+');
    if (page !== 'ours' && page !== 'warm' && !BASE_VARIANTS.includes(page)) throw new Error(`unknown leg ${leg}`);
    if (style && !(style in options.styles)) throw new Error(`leg ${leg} names a style that no --style gives`);
  }
  return options;
}

async function runLeg(engines, leg, options) {
  const [page, styleName] = leg.split('+');
  const style = styleName ? options.styles[styleName] : '';
  const scroll = { scenario: 'scroll', cards: options.cards, ...SCROLL, style, arrivals: options.arrivals };
  // Pages of 100, so that the loaded count lands on the figure.
  if (page === 'ours' || page === 'warm') {
    const studio = { pageSize: 100, ...(options.cachedShare === null ? {} : { cachedShare: options.cachedShare }) };
    return engines.ours.run({ ...scroll, warm: page === 'warm' }, studio);
  }
  return engines.base.run((fake) => ({ ...scroll, variant: page, pictures: pictures(fake) }));
}

function row(round, leg, report) {
  const s = report.scroll;
  return {
    round,
    leg,
    cards: s.loadedCards,
    mean: s.frameMeanMs,
    p95: s.frameP95Ms,
    max: s.frameMaxMs,
    over50: s.framesOver50Ms,
    longTasks: s.longTasksObserved ? s.longTasks : null,
    longest: s.longTasksObserved ? s.longestTaskMs : null,
    after: s.framesAfter,
    series: s.series,
    arrival: report.arrivals ? median(report.arrivals.longestFrameMs) : null,
    arrivalLoaded: report.arrivals ? `${report.arrivals.loaded}/${report.arrivals.pictures}, ${report.arrivals.written} written by the page` : null,
    // Processor time of the engine's processes per scrolled frame, by process and by thread.
    cpu: perFrame(report.cpu),
    threads: perFrame(report.threads),
  };
}
const perFrame = (spent) => Object.fromEntries(Object.entries(spent || {}).filter(([, ms]) => ms > 0).map(([name, ms]) => [name, ms / SCROLL.frames]));
const cpuTotal = (r) => Object.values(r.cpu).reduce((sum, ms) => sum + ms, 0);

function rowLine(r) {
  const long = r.longTasks === null ? '' : `, long tasks ${r.longTasks} (longest ${r.longest.toFixed(0)} ms)`;
  const cpu = Object.entries(r.cpu).sort((a, b) => b[1] - a[1]).slice(0, 3).map(([name, ms]) => `${name} ${ms.toFixed(1)}`).join(', ');
  const arrival = r.arrival === null ? '' : `; arrival frame ${r.arrival.toFixed(0)} ms (pictures loaded ${r.arrivalLoaded})`;
  return `round ${r.round} ${r.leg.padEnd(16)} ${r.cards} cards: frames mean ${r.mean.toFixed(1)} ms, p95 ${r.p95.toFixed(1)}, max ${r.max.toFixed(0)}, over 50 ms ${r.over50}${long}; `
    + `processor ${cpuTotal(r).toFixed(1)} ms a frame (${cpu})${arrival}`;
}

// Per leg: the median (range) of its figures, and its ratios to `plain` taken within each round.
function summary(rows, options) {
  const lines = [];
  const figure = (values, digits) => `${median(values).toFixed(digits)} (${spread(values, digits)})`;
  for (const leg of options.legs) {
    const mine = rows.filter((r) => r.leg === leg);
    if (!mine.length) continue;
    let line = `${leg.padEnd(16)} frames mean ${figure(mine.map((r) => r.mean), 1)} ms, p95 ${figure(mine.map((r) => r.p95), 0)}, over 50 ms ${figure(mine.map((r) => r.over50), 0)}`;
    if (mine[0].longTasks !== null) line += `, long tasks ${figure(mine.map((r) => r.longTasks), 0)}, longest ${figure(mine.map((r) => r.longest), 0)} ms`;
    line += `, processor ${figure(mine.map(cpuTotal), 1)} ms a frame`;
    if (mine[0].arrival !== null) line += `, arrival frame ${figure(mine.map((r) => r.arrival), 0)} ms`;
    const ratios = { mean: [], p95: [], cpu: [], arrival: [] };
    for (const r of mine) {
      const plain = rows.find((p) => p.round === r.round && p.leg === 'plain');
      if (!plain || leg === 'plain') continue;
      ratios.mean.push(r.mean / plain.mean);
      ratios.p95.push(r.p95 / plain.p95);
      ratios.cpu.push(cpuTotal(r) / cpuTotal(plain));
      if (r.arrival !== null && plain.arrival !== null) ratios.arrival.push(r.arrival / plain.arrival);
    }
    if (ratios.mean.length) line += `; to plain: mean ${figure(ratios.mean, 2)}x, p95 ${figure(ratios.p95, 2)}x, processor ${figure(ratios.cpu, 2)}x`;
    if (ratios.arrival.length) line += `, arrival frame ${figure(ratios.arrival, 2)}x`;
    lines.push(line);
    // Which frames are slow: the mean frame after a picture the engine loaded itself arrived, after
    // one the page wrote, and after neither.
    const after = (kind) => {
      const counts = mine.map((r) => r.after[kind].count);
      if (!counts.some((n) => n > 0)) return 'none';
      return `${figure(mine.map((r) => r.after[kind].meanMs), 1)} ms, ${median(counts).toFixed(0)} frames`;
    };
    lines.push(`${''.padEnd(16)} frames after a picture the engine loaded ${after('engineLoad')}, after one the page wrote ${after('pageWrite')}, after neither ${after('neither')}`);
    // Where the processor time goes: the engine's page thread, its painting and compositing threads.
    const names = [...new Set(mine.flatMap((r) => Object.keys(r.threads)))];
    const busiest = names.map((name) => [name, mine.map((r) => r.threads[name] || 0)]).sort((a, b) => median(b[1]) - median(a[1])).slice(0, 5);
    if (busiest.length) lines.push(`${''.padEnd(16)} busiest threads, ms a frame: ${busiest.map(([name, ms]) => `${name} ${figure(ms, 1)}`).join(', ')}`);
  }
  return lines;
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const dirs = {
    ours: probedUiDir(),
    base: probedUiDir(path.join(__dirname, 'baseline', 'baseline-probe.js'), path.join(__dirname, 'baseline')),
  };
  const engines = {
    ours: engineFor(options.engine, dirs.ours, options.hostBinary),
    base: engineFor(options.engine, dirs.base, options.hostBinary),
  };
  console.log(`gallery benchmark: ${options.engine}, ${options.cards} cards, legs ${options.legs.join(',')}, ${options.rounds} rounds, `
    + `scroll ${SCROLL.frames} frames of ${SCROLL.step} px${options.cachedShare === null ? '' : `, thumbnails held ${options.cachedShare}`}; ${loadLine()}`);
  const rows = [];
  try {
    await engines.ours.start();
    await engines.base.start();
    for (let round = 1; round <= options.rounds; round += 1) {
      const shift = (round - 1) % options.legs.length;
      for (const leg of [...options.legs.slice(shift), ...options.legs.slice(0, shift)]) {
        const report = await runLeg(engines, leg, options).catch((failure) => ({ error: String(failure.message) }));
        if (report.error) {
          console.log(`round ${round} ${leg}: failed, ${report.error.slice(0, 300)}`);
          continue;
        }
        const r = row(round, leg, report);
        rows.push(r);
        console.log(`${rowLine(r)}; ${loadLine()}`);
      }
    }
  } finally {
    await engines.ours.stop();
    await engines.base.stop();
    for (const dir of Object.values(dirs)) fs.rmSync(dir, { recursive: true, force: true });
  }
  console.log(['', `summary, median (range) of ${options.rounds} rounds:`, ...summary(rows, options)].join('\n'));
  if (options.json) fs.writeFileSync(options.json, JSON.stringify({ options: { ...options, styles: Object.keys(options.styles) }, rows }, null, 2));
}

main().catch((failure) => {
  console.error(`gallery-bench: ${failure.stack || failure}`);
  process.exit(1);
});
