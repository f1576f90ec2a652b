#!/usr/bin/env node
// Writes screenshots of the front end for a person to look at, against the sample studio:
//
//   node tests/ui/screenshots.js [--out DIR] [--only NAME[,NAME...]]
//
// The pictures go to shots/ at the top of the repository (ignored by git) unless --out says
// otherwise. Each scene names a page, a window size and what to do before the picture (or how to
// open the page itself); add a scene for every state worth a look.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('@playwright/test');
const { startSite, REPO } = require('./harness/site-server');
const { openPlainPage, openFrame, openInspector } = require('./support/design-page');

const DESKTOP = { width: 1400, height: 900 };

// The working frame at the window sizes on both sides of its breakpoints.
const BREAKPOINTS = [
  ['wide', { width: 1700, height: 1000 }],
  ['default', DESKTOP],
  ['narrow', { width: 860, height: 900 }],
  ['phone', { width: 390, height: 844 }],
];

// Selects the second card and, where it is on screen, hovers the third, so one picture shows the
// card states.
async function cardStates(page) {
  await page.evaluate(() => {
    const card = document.querySelectorAll('#grid .card')[1];
    card.classList.add('selected');
    card.querySelector('.card-select').checked = true;
  });
  const third = page.locator('#grid .card').nth(2);
  const box = await third.boundingBox();
  if (box.y + box.height <= page.viewportSize().height) await third.hover();
}

const SCENES = [
  { name: 'page-1400x900', path: '/', viewport: DESKTOP, wait: (page) => page.waitForLoadState('load') },
  { name: 'quick-guide-1400x900', path: '/help.html', viewport: DESKTOP, wait: (page) => page.waitForLoadState('load') },
  { name: 'quick-guide-600x900', path: '/help.html', viewport: { width: 600, height: 900 }, wait: (page) => page.waitForLoadState('load') },
  { name: 'plain-page-1400x900', viewport: DESKTOP, open: openPlainPage },
  ...BREAKPOINTS.map(([label, viewport]) => ({
    name: `frame-${label}-${viewport.width}x${viewport.height}`,
    viewport,
    open: async (page) => {
      await openFrame(page, { count: 18 });
      await cardStates(page);
    },
  })),
  ...[['grid', null], ['large', 'preview'], ['list', 'list']].map(([label, view]) => ({
    name: `frame-view-${label}-1400x900`,
    viewport: DESKTOP,
    open: (page) => openFrame(page, { view, count: 12 }),
  })),
  {
    name: 'frame-menus-inspector-1400x900',
    viewport: DESKTOP,
    open: async (page) => {
      await openFrame(page, { count: 12 });
      await openInspector(page);
      await page.evaluate(() => {
        document.getElementById('rovov-windows').open = true;
        document.querySelector('.library-menu').open = true;
      });
    },
  },
  {
    name: 'frame-dialog-1400x900',
    viewport: DESKTOP,
    open: async (page) => {
      await openFrame(page, { count: 12 });
      await page.evaluate(() => {
        document.getElementById('edit-error').textContent = 'This asset changed since you opened it. Reload it and try again.';
        document.getElementById('edit-dialog').showModal();
      });
    },
  },
  // The three dialogs of the studio service, for an administrator signed in with a studio account.
  {
    name: 'studio-status-1400x900',
    viewport: DESKTOP,
    open: async (page, site) => {
      site.fake.reset({ teamSignIn: true });
      await openStudioDialog(page, '#open-operations');
    },
  },
  {
    name: 'team-admin-1400x900',
    viewport: DESKTOP,
    open: async (page, site) => {
      site.fake.reset({ teamSignIn: true });
      await openStudioDialog(page, '#open-admin-console');
      await page.locator('#guest-invite-form [name="email"]').fill('pell.ashgrove@guest.example');
      await page.locator('#guest-invite-form [type="submit"]').click();
      await page.locator('#fresh-invitation textarea').waitFor();
      await page.evaluate(() => document.getElementById('admin-access').scrollIntoView({ block: 'start' }));
    },
  },
  {
    name: 'team-setup-1400x900',
    viewport: DESKTOP,
    open: async (page, site) => {
      site.fake.reset({ teamSignIn: true });
      await openStudioDialog(page, '#open-admin-console');
      await page.evaluate(() => {
        const setup = document.querySelector('.studio-setup');
        setup.open = true;
        setup.scrollIntoView({ block: 'start' });
      });
    },
  },
  {
    name: 'settings-1400x900',
    viewport: DESKTOP,
    open: async (page) => {
      await page.addInitScript(() => {
        const info = { config_path: '/home/artist/.config/com.nesk.rovov/server.url', default: 'http://art-nas.local:4317', effective: 'https://art.velmora.studio:4317', env: null, source: 'file', stored: 'https://art.velmora.studio:4317' };
        window.__NESK__ = { core: { invoke: async (name) => (name === 'get_server_url' ? info : null) } };
      });
      await openPlainPage(page);
      await page.locator('#open-nesk-settings').click();
      await page.locator('#nesk-settings-dialog[open]').waitFor();
    },
  },
];

// Opens the page, waits for the signed-in user, and opens the Studio status dialog from an entry.
async function openStudioDialog(page, entry) {
  await openPlainPage(page);
  await page.waitForFunction(() => window.studioRole !== undefined);
  await page.locator(entry).dispatchEvent('click');
  await page.locator('#operations-dialog[open]').waitFor();
}

function parseArguments(argv) {
  const options = { out: path.join(REPO, 'shots'), only: null };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--out') options.out = path.resolve(argv[++i]);
    else if (argv[i] === '--only') options.only = new Set(argv[++i].split(','));
    else throw new Error(`unknown argument ${argv[i]}`);
  }
  return options;
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  fs.mkdirSync(options.out, { recursive: true });
  const site = await startSite();
  const browser = await chromium.launch({
    executablePath: process.env.NESK_CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  try {
    for (const scene of SCENES.filter((s) => !options.only || options.only.has(s.name))) {
      const context = await browser.newContext({ baseURL: site.url, viewport: scene.viewport, locale: 'en-US', timezoneId: 'UTC' });
      const page = await context.newPage();
      if (scene.open) {
        await scene.open(page, site);
      } else {
        await page.goto(scene.path);
        await scene.wait(page);
      }
      await page.evaluate(() => document.fonts.ready);
      const file = path.join(options.out, `${scene.name}.png`);
      await page.screenshot({ path: file });
      console.log(file);
      await context.close();
    }
  } finally {
    await browser.close();
    await site.close();
  }
}

main().catch((failure) => {
  console.error(`screenshots: ${failure.message}`);
  process.exit(1);
});
