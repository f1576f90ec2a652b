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
const surfaces = require('./support/surfaces');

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

// Opens the image record of the first loaded asset (with suggestions for 'suggestions'): 'empty'
// clears the record the page received, 'filled' adds choices, counts, a scene and a typed entry.
// Only the page's copy changes; the studio stays as it is.
async function openImageRecordScene(page, mode) {
  await page.goto('/');
  await page.locator('#grid .card').first().waitFor();
  await page.evaluate(async (scene) => {
    const loaded = data.assets.filter((a) => scene !== 'suggestions' || (Array.isArray(a.suggestions) && a.suggestions.length > 0));
    const record = await api('/api/assets/' + encodeURIComponent(loaded[0].id));
    if (scene === 'empty') {
      for (const key of Object.keys(annotationFields)) record.metadata[key] = [];
      Object.assign(record.metadata, { subjects: [], creationOrigin: '', sceneSummary: '', kind: 'Unclassified' });
    }
    await window.openImageRecord(record);
    if (scene === 'suggestions') document.getElementById('annotation-suggestions').scrollIntoView({ block: 'center' });
    if (scene !== 'filled') return;
    const tick = (field, nth) => {
      const box = document.querySelectorAll(`input[data-term-field="${field}"]`)[nth];
      if (!box.checked) box.click();
    };
    tick('species', 0);
    tick('species', 2);
    tick('environments', 0);
    tick('colors', 1);
    const count = document.querySelector('#subject-counts input');
    count.value = '3';
    count.dispatchEvent(new Event('input', { bubbles: true }));
    document.getElementById('scene-summary').value = 'Two moss drakes circle a lantern buoy above Hollowfen Marsh at dusk.';
    document.querySelector('[data-add-field="fauna"]').click();
    const entry = document.querySelector('.term-search[data-search-field="fauna"]');
    entry.value = 'marsh';
    entry.dispatchEvent(new Event('input', { bubbles: true }));
    document.querySelector('section[data-field="fauna"]').scrollIntoView({ block: 'center' });
  }, mode);
}

const SCENES = [
  { name: 'folders-roots-1400x900', viewport: DESKTOP, open: (page, site) => openFoldersScene(page, site, 'roots') },
  { name: 'folders-mosaic-1400x900', viewport: DESKTOP, open: (page, site) => openFoldersScene(page, site, 'mosaic') },
  { name: 'folders-list-1400x900', viewport: DESKTOP, open: (page, site) => openFoldersScene(page, site, 'list') },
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
  // The three views as the desktop window draws them on the processor, a card chosen and the
  // third card's selection box under the pointer.
  ...[['grid', null], ['large', 'preview'], ['list', 'list']].map(([label, view]) => ({
    name: `frame-view-${label}-processor-1400x900`,
    viewport: DESKTOP,
    open: async (page) => {
      await openFrame(page, { view, count: 12 });
      await page.evaluate(() => document.documentElement.setAttribute('data-drawing', 'processor'));
      await cardStates(page);
      // The pointer moves there itself: a locator's hover may scroll the page while the card lifts.
      const where = await page.locator('#grid .card-select').nth(2).boundingBox();
      if (where && where.y + where.height <= page.viewportSize().height) await page.mouse.move(where.x + where.width / 2, where.y + where.height / 2);
    },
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
  ...['empty', 'filled', 'suggestions'].map((mode) => ({
    name: `image-record-${mode}-1400x900`,
    viewport: DESKTOP,
    open: (page) => openImageRecordScene(page, mode),
  })),
  {
    name: 'basket-added-1400x900',
    viewport: DESKTOP,
    open: async (page, site) => {
      site.fake.reset({ exportProgress: 'manual' });
      await page.goto('/');
      await page.locator('#grid .card').first().waitFor();
      await page.evaluate(() => basketInitialized);
      for (let i = 0; i < 3; i++) await page.locator('#grid .card-select').nth(i).check();
      await page.locator('#add-to-basket').dispatchEvent('click');
      await page.locator('#toast', { hasText: 'in your export basket' }).waitFor();
    },
  },
  ...[['exports-dialog-1400x900', 'top'], ['exports-jobs-1400x900', 'jobs']].map(([name, part]) => ({
    name,
    viewport: DESKTOP,
    open: (page, site) => openExportDialog(page, site, part),
  })),
  {
    name: 'inspector-overlay-1400x900',
    viewport: DESKTOP,
    open: async (page) => {
      await page.goto('/');
      await page.locator('#grid .card').first().waitFor();
      await page.locator('#grid .card button.art').first().dispatchEvent('click');
      await page.locator('#inspector-overlay .insp-actions').waitFor();
    },
  },
  ...['find', 'tag', 'clean', 'deliver', 'collections', 'folders'].map((name) => ({
    name: `workspace-${name}-1400x900`,
    viewport: DESKTOP,
    open: (page, site) => openWorkspace(page, site, name),
  })),
  // The shell in a smaller window, and the Windows menu where the top bar takes two rows.
  {
    name: 'workspace-find-1024x768',
    viewport: { width: 1024, height: 768 },
    open: (page, site) => openWorkspace(page, site, 'find'),
  },
  {
    name: 'workspace-find-windows-menu-700x900',
    viewport: { width: 700, height: 900 },
    open: async (page, site) => {
      await openWorkspace(page, site, 'find');
      await page.evaluate(() => { document.getElementById('rovov-windows').open = true; });
    },
  },
  {
    name: 'workspace-find-viewer-1400x900',
    viewport: DESKTOP,
    open: (page, site) => openWorkspace(page, site, 'find', 'viewer'),
  },
  ...['vocabulary', 'saved-searches', 'exact', 'recovery', 'relink'].map((tool) => ({
    name: `organize-${tool}-1400x900`,
    viewport: DESKTOP,
    open: (page, site) => openOrganizeScene(page, site, tool),
  })),
  // The feature surfaces in the working frame, each from a fresh studio.
  ...[
    ['surface-refine-strip', async (page) => {
      await surfaces.openRefineStrip(page);
      await surfaces.press(page.locator('.refine-chip').first());
      await page.locator('.refine-chip.chosen').first().waitFor();
      await page.locator('.refine-chip.chosen').first().hover();
    }],
    ['surface-image-record', surfaces.openImageRecord],
    ['surface-term-dialog', async (page) => {
      await surfaces.openImageRecord(page);
      await surfaces.press(page.locator('#open-term-form'));
      await page.locator('#term-dialog[open]').waitFor();
    }],
    ['surface-inspector-untagged', (page) => surfaces.openInspectorOverlay(page, { untagged: true })],
    // The large viewer at zoom 1 (the whole picture fitted), 2 and 3 (scaled from there, scrolled
    // to the middle of the picture).
    ...[1, 2, 3].map((zoom) => [`surface-viewer-zoom-${zoom}`, async (page) => {
      await surfaces.openViewer(page);
      await page.locator('#large-preview img[data-preview-detail="ready"]').waitFor();
      await page.locator('#viewer-zoom').fill(String(zoom));
      await page.locator('#large-preview').evaluate((area) => new Promise((resolve) => requestAnimationFrame(() => {
        area.scrollTo((area.scrollWidth - area.clientWidth) / 2, (area.scrollHeight - area.clientHeight) / 2);
        requestAnimationFrame(resolve);
      })));
    }]),
    ['surface-compare', surfaces.openCompare],
    ['surface-bulk-editor', surfaces.openBulkEditor],
    ['surface-near-duplicates', async (page) => {
      await surfaces.openWorkingFrame(page);
      await page.evaluate(() => reviewDuplicates('near'));
      await page.locator('#organize-content section.near-pair img').first().waitFor();
      await page.evaluate(() => Promise.all([...document.querySelectorAll('#organize-content img')].map((img) => img.decode().catch(() => {}))));
    }],
    ['surface-retirement-plan', surfaces.openRetirementPlan],
    ['surface-account-menu', async (page) => {
      await surfaces.openWorkingFrame(page);
      await page.evaluate(() => { document.getElementById('rovov-account').open = true; });
    }],
    ['surface-collections', (page) => surfaces.openWorkspace(page, 'collections')],
    ['surface-folders-context-menu', async (page) => {
      await surfaces.openFolder(page);
      await page.locator('#folders-content .folders-row[data-name="cover.JPG"]').click({ button: 'right' });
      await page.locator('#folders-context-menu').waitFor();
    }],
  ].map(([name, open]) => ({
    name: `${name}-1400x900`,
    viewport: DESKTOP,
    open: async (page, site) => {
      site.fake.reset({ facetForm: 'objects' });
      await open(page);
    },
  })),
];

// The layout shell in one workspace, chosen from the rail once the signed-in role is known, with what
// the workspace opens drawn (a task surface, the Collections panel or the folder browser).
async function openWorkspace(page, site, name, role = 'admin') {
  site.fake.reset({ role, exportProgress: 'manual' });
  if (name === 'deliver') {
    const { state } = site.fake;
    state.writePersonal('basket', state.list().slice(0, 3).map((e) => e.record.id));
    state.advanceExport(state.createExport({ ids: [state.list()[0].record.id], mode: 'original' }));
  }
  await page.goto('/');
  await page.locator('body[data-gallery-view] #grid .card').first().waitFor();
  await page.waitForFunction((role) => window.studioRole === role, role);
  // Only pictures in the window load (the others are lazy and would never decode).
  await page.evaluate(() => Promise.all([...document.images]
    .filter((img) => img.getBoundingClientRect().top < window.innerHeight)
    .map((img) => img.decode().catch(() => {}))));
  if (name === 'find') return;
  await page.locator(`.workspace-rail [data-workspace="${name}"]`).click();
  const ready = {
    tag: '#annotation-dialog.task-surface[open]',
    clean: '#organize-dialog.task-surface[open] [data-duplicate-tab]',
    deliver: '#exports-dialog.task-surface[open] #exports-content h3',
    collections: '#library-main.collections-active',
    folders: 'body[data-workspace="folders"]',
  }[name];
  await page.locator(ready).first().waitFor({ state: 'attached' });
}

// Opens the page, waits for the signed-in user, and opens the Studio status dialog from an entry.
async function openStudioDialog(page, entry) {
  await openPlainPage(page);
  await page.waitForFunction(() => window.studioRole !== undefined);
  await page.locator(entry).dispatchEvent('click');
  await page.locator('#operations-dialog[open]').waitFor();
}

// The export dialog over a basket of five, with a job that builds, one that is ready and one
// that failed; `part` 'top' shows the basket and its selection check, 'jobs' the job list with a
// receipt open.
async function openExportDialog(page, site, part) {
  const { state } = site.fake.reset({ exportProgress: 'manual' });
  const ids = state.list().slice(0, 5).map((e) => e.record.id);
  state.writePersonal('basket', ids);
  const notPdf = state.list().find((e) => e.record.files[0].format !== 'PDF').record.id;
  for (const [request, steps] of [[{ ids: [notPdf], mode: 'pdf' }, 2], [{ ids: ids.slice(0, 3), contactSheet: true }, 2], [{ ids, mode: 'original' }, 1]]) {
    const id = state.createExport(request);
    for (let i = 0; i < steps; i++) state.advanceExport(id);
  }
  await page.clock.install();
  await page.goto('/');
  await page.evaluate(() => basketInitialized);
  await page.locator('#open-basket').dispatchEvent('click');
  await page.locator('#exports-dialog[open] .revision').first().waitFor();
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
  if (part === 'top') {
    await page.locator('#exports-content details').first().evaluate((d) => {
      d.open = true;
    });
  } else {
    await page.locator('#exports-content .revision details').first().evaluate((d) => {
      d.open = true;
    });
    await page.evaluate(() => {
      const heading = [...document.querySelectorAll('#exports-content h3')].find((h) => h.textContent === 'Your exports');
      const dialog = document.getElementById('exports-dialog');
      dialog.scrollTop = heading.getBoundingClientRect().top - dialog.getBoundingClientRect().top + dialog.scrollTop - 70;
    });
  }
}

// The organize dialog with one of its tools: the vocabulary after a rename, the saved searches with
// one deleted, and duplicate review's exact, recovery (a removal running, copies shown) and relink tabs.
async function openOrganizeScene(page, site, tool) {
  const { state } = site.fake.reset({ duplicateProgress: 'manual' });
  const [group] = state.duplicates.groups;
  state.queueRemoval({ hash: group.hash, fileIds: [group.copies[2].fileId] });
  const [missing, live] = state.list().filter((e) => !e.record.sourceState).map((e) => e.record.id);
  state.addRelinkCopy({ missing, live });
  await page.clock.install();
  await page.goto('/');
  await page.locator('#grid .card').first().waitFor();
  await page.waitForFunction(() => window.studioRole === 'admin');
  const ready = (selector) => page.locator(`#organize-dialog[open] ${selector}`).first().waitFor();
  if (tool === 'vocabulary') {
    await page.evaluate(() => api('/api/vocabulary/change', { id: 'term-species-4', name: 'thornback-hog' }));
    await page.evaluate(() => manageVocabulary());
    await page.locator('#vocabulary-source').selectOption('term-species-1');
    await page.locator('#vocabulary-impact', { hasText: 'linked to' }).waitFor();
  } else if (tool === 'saved-searches') {
    await page.evaluate(() => api('/api/collections/manage', { id: 'col-3', action: 'delete' }).then(() => refresh()));
    await page.evaluate(() => manageSavedSearches());
    await ready('[data-restore-search]');
  } else {
    await page.evaluate((tab) => reviewDuplicates(tab), tool);
    await ready(tool === 'exact' ? 'form.exact-duplicate-group' : 'section.revision');
    if (tool === 'recovery') {
      await page.locator('[data-show-recovery]').first().dispatchEvent('click');
      await ready('.recovery-file');
    }
  }
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 5000));
}

// The folder browser: its list of browse roots ('roots'), or the sample tree's Art folder in Mosaic
// (with one file ticked, so the selection bar shows) or in List, with every preview settled.
async function openFoldersScene(page, site, view) {
  site.fake.reset();
  if (view !== 'roots') await page.addInitScript((chosen) => localStorage.setItem('folders-view', chosen), view);
  await page.goto('/');
  await page.locator('#grid .card').first().waitFor();
  await page.locator('#open-folders').dispatchEvent('click');
  if (view === 'roots') {
    await page.locator('.folders-root').first().waitFor();
    return;
  }
  await page.locator('.folders-root[data-root="/share/Art"]').dispatchEvent('click');
  await page.locator('#folders-content .folders-row[data-name="cover.JPG"]').waitFor();
  await page.waitForFunction(() => !document.querySelector('#folders-content .preview-pending'));
  if (view === 'mosaic') await page.locator('#folders-content input[data-select="/share/Art/cover.JPG"]').check();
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
