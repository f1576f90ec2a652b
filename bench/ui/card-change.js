#!/usr/bin/env node
// What one card's change costs the page in Chromium once many cards are loaded: it loads the program's
// gallery with N cards, then changes cards in view one at a time, a frame apart, and traces the
// renderer's main thread. For each kind of change it reports the mean layout, pre-paint and paint
// time per change. A change that is not contained lays out the row flow of every loaded card.
//
//   node bench/ui/card-change.js [--cards N] [--rounds N] [--style NAME=FILE.css ...]
//
// Changes: `star` (a card's favourite star pressed or released) and `text` (a card's credit text
// changed). Each `--style` adds a leg whose page has that style sheet added; the legs take turns
// within each round on the same page.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { SCROLL, VIEWPORT, REPO, CHROMIUM_FLAGS, BenchServer, probedUiDir, median } = require('./bench-engines');
const { startSite } = require(path.join(REPO, 'tests', 'ui', 'harness', 'site-server'));

const CHANGES = ['star', 'text'];
const CHANGES_PER_LEG = 12;

function parseArguments(argv) {
  const options = { cards: 2000, rounds: 2, styles: [['as built', '']] };
  for (let i = 0; i < argv.length; i += 1) {
    const arg = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${arg} needs a value`);
      return argv[++i];
    };
    if (arg === '--cards') options.cards = Math.max(1, Number.parseInt(value(), 10) || 1);
    else if (arg === '--rounds') options.rounds = Math.max(1, Number.parseInt(value(), 10) || 1);
    else if (arg === '--style') {
      const [name, file] = value().split('=');
      if (!name || !file) throw new Error('--style is NAME=FILE');
      options.styles.push([name, fs.readFileSync(path.resolve(file), 'utf8')]);
    } else throw new Error(`unknown argument ${arg}`);
  }
  return options;
}

// In the page: sets the experiment's style sheet, then makes the changes a frame apart.
async function changeCards({ css, change, count }) {
  let sheet = document.getElementById('bench-change-style');
  if (!sheet) {
    sheet = document.createElement('style');
    sheet.id = 'bench-change-style';
    document.head.append(sheet);
  }
  sheet.textContent = css;
  const frames = (n) => new Promise((resolve) => {
    const step = () => (n-- > 0 ? requestAnimationFrame(step) : resolve());
    step();
  });
  await frames(10);
  const inView = [...document.querySelectorAll('#grid .card')].filter((card) => {
    const box = card.getBoundingClientRect();
    return box.top >= 0 && box.bottom <= innerHeight;
  });
  if (!inView.length) throw new Error('no card is wholly in view');
  performance.mark('bench-change-start');
  for (let i = 0; i < count; i += 1) {
    const card = inView[i % inView.length];
    if (change === 'star') {
      const star = card.querySelector('.personal-star');
      star.setAttribute('aria-pressed', star.getAttribute('aria-pressed') === 'true' ? 'false' : 'true');
    } else {
      const credit = card.querySelector('.card-credit span');
      credit.textContent += ' ';
    }
    await frames(2);
  }
}

async function measure(page, cdp, css, change) {
  const events = [];
  const collect = ({ value }) => events.push(...value);
  cdp.on('Tracing.dataCollected', collect);
  const complete = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
  await cdp.send('Tracing.start', { categories: 'devtools.timeline,blink,blink.user_timing', transferMode: 'ReportEvents' });
  await page.evaluate(changeCards, { css, change, count: CHANGES_PER_LEG });
  await cdp.send('Tracing.end');
  await complete;
  cdp.off('Tracing.dataCollected', collect);
  // Only what follows the first change counts, not the frames that applied the style sheet.
  const start = events.find((e) => e.name === 'bench-change-start');
  if (!start) throw new Error('the trace holds no mark of the first change');
  const after = events.filter((e) => e.ts >= start.ts);
  const total = (name) => after.filter((e) => e.name === name && e.ph === 'X').reduce((ms, e) => ms + e.dur / 1000, 0);
  const per = (name) => Number((total(name) / CHANGES_PER_LEG).toFixed(2));
  return { layout: per('Layout'), prePaint: per('PrePaint'), paint: per('Paint') };
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const uiDir = probedUiDir();
  const server = new BenchServer();
  const site = await startSite({ uiDir, fake: server.fake });
  const { chromium } = require(path.join(REPO, 'node_modules', '@playwright', 'test'));
  const browser = await chromium.launch({ executablePath: process.env.NESK_CHROMIUM || '/usr/bin/chromium', args: CHROMIUM_FLAGS });
  try {
    // The probe loads the cards, then scrolls a few frames: the page is left as a user leaves it.
    const reported = server.prepare({ scenario: 'scroll', cards: options.cards, ...SCROLL, frames: 4, style: '' }, { pageSize: 100 });
    const context = await browser.newContext({ viewport: VIEWPORT, locale: 'en-US', timezoneId: 'UTC' });
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await page.goto(`${site.url}/`, { timeout: 120000 });
    const report = await reported;
    if (report.error) throw new Error(report.error);
    const cards = await page.evaluate(() => document.querySelectorAll('#grid .card').length);
    const results = [];
    for (let round = 0; round < options.rounds; round += 1) {
      // The legs' order turns by one every round.
      const legs = options.styles.map((_, i) => options.styles[(i + round) % options.styles.length]);
      for (const [name, css] of legs) {
        for (const change of CHANGES) results.push({ leg: name, change, ...(await measure(page, cdp, css, change)) });
      }
    }
    console.log(`${cards} cards, ${options.rounds} rounds, ${CHANGES_PER_LEG} changes a leg; ms per change, median of rounds`);
    console.log('leg'.padEnd(24) + 'change'.padEnd(8) + 'layout'.padStart(8) + 'pre-paint'.padStart(11) + 'paint'.padStart(8));
    for (const [name] of options.styles) {
      for (const change of CHANGES) {
        const rows = results.filter((r) => r.leg === name && r.change === change);
        const m = (key) => median(rows.map((r) => r[key])).toFixed(2);
        console.log(name.padEnd(24) + change.padEnd(8) + m('layout').padStart(8) + m('prePaint').padStart(11) + m('paint').padStart(8));
      }
    }
    await context.close();
  } finally {
    await browser.close();
    await site.close();
    fs.rmSync(uiDir, { recursive: true, force: true });
  }
}

main().catch((failure) => {
  console.error(`card-change: ${failure.stack || failure}`);
  process.exit(1);
});
