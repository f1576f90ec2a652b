// The pared inspector: the block under the title with the desktop actions, the describe button, the
// main file's facts and the applied tags; what it hides of the core panel; when it is built again
// (and when not); requests that fail or arrive late; hostile paths and tags.
'use strict';
const {
  test, expect, expectNoHostileScript, SMALL_STUDIO, openLibrary, stopClock, settle, press,
  allowFailedAnswer, titleOf, dialog, toast, LIST_FIELDS,
} = require('./helpers');
const { HOSTILE_MARKER } = require('../../fake-upstream');
const { inspectedId } = require('../support/library');

test.use({ studio: SMALL_STUDIO });
test.beforeEach(() => test.slow());

const DESKTOP_ONLY = 'Desktop actions only work in the Nesk Rovov app.';

const overlay = (page) => page.locator('#inspector > #inspector-overlay');
const openButton = (page) => overlay(page).locator('[data-insp-open]');
const revealButton = (page) => overlay(page).locator('[data-insp-reveal]');
const describeButton = (page) => overlay(page).locator('[data-insp-tag]');
const assetReads = (fake, id) => fake.requests(`GET /api/assets/${encodeURIComponent(id)}`).length;

// An asset whose main file is at `path` and which has no list values, so that each test states
// exactly the facts and tags it looks at: `file` changes its first file, `files(list)` reshapes its
// files (kept by id, since the studio finds files by id) and `metadata` overrides.
function plainAsset(fake, index, { file = {}, files, metadata = {} } = {}) {
  const entry = fake.state.list().filter((e) => !e.record.demo && e.record.files.length >= 2)[index];
  const { record } = entry;
  for (const each of record.files) each.quarantinePath = '';
  Object.assign(record.files[0], { path: `/share/Art/case-${index}.psd`, ...file });
  if (files) record.files = files(record.files);
  // No picture: the studio draws it from its file's dimensions, which these tests change.
  entry.mediaFileId = null;
  for (const key of LIST_FIELDS) record.metadata[key] = [];
  Object.assign(record.metadata, { kind: 'Unclassified', status: 'Unreviewed', created: '', ...metadata });
  return record;
}

// Facts and tag rows as the overlay shows them.
const factsOf = (page) => overlay(page).locator('dl.insp-info').evaluate((list) => {
  const terms = [...list.querySelectorAll('dt')];
  return terms.map((term) => [term.textContent, term.nextElementSibling.textContent]);
});
const tagsOf = (page) => overlay(page).locator('.insp-tags .insp-tag-row').evaluateAll((rows) => rows.map((row) => [
  row.querySelector('.insp-tag-field').textContent,
  [...row.querySelectorAll('.insp-tag-chip')].map((chip) => chip.textContent),
]));

// Opens the asset in the inspector as its card or link does.
async function inspectAsset(page, id) {
  await page.evaluate((assetId) => inspect({ id: assetId }), id);
  await expect.poll(() => inspectedId(page)).toBe(id);
}

// Opens the asset in the inspector and waits until the overlay shows its
// file, or its empty record.
async function inspectWithOverlay(page, id, location) {
  await inspectAsset(page, id);
  if (location === undefined) await expect(overlay(page).locator('.insp-actions')).toHaveCount(1);
  else await expect(overlay(page).locator('dl.insp-info dd').last()).toHaveText(location);
}

// The direct children of the inspector that render, by what they are.
const shownChildren = (page) => page.locator('#inspector').evaluate((panel) => [...panel.children]
  .filter((child) => getComputedStyle(child).display !== 'none')
  .map((child) => (child.id === 'inspector-overlay' ? child.id : child.className || child.tagName.toLowerCase())));

test.describe('what the overlay shows', () => {
  test('facts of the main file, the Status row and the applied tags in the record order', async ({ page, fake }) => {
    const asset = plainAsset(fake, 0, {
      files: ([moved, main]) => [
        Object.assign(moved, { path: '/share/Art/moved.psd', quarantinePath: '/share/Art/.quarantine/moved.psd' }),
        Object.assign(main, {
          path: '/share/Art/Velmora/harbour.psd', format: 'PSD', bytes: 1536, mtime: '2026-03-04T10:00:00Z', width: 4000, height: 2250,
        }),
      ],
      metadata: {
        created: '2025-11-20',
        kind: 'species_art',
        status: 'in-review',
        objectives: ['key art'],
        universes: ['velmora-prime', 'THE  deep'],
        colors: 'amber_gold',
        species: ['sea_serpent', 'Dragon'],
        styles: [],
        artists: ['Ivo Petrel'],
      },
    });
    await openLibrary(page);
    await inspectWithOverlay(page, asset.id, '/share/Art/Velmora/harbour.psd');

    // Right under the title, and only the top line, the picture, the title and the overlay render.
    expect(await page.locator('#inspector h2 + #inspector-overlay').count()).toBe(1);
    expect(await shownChildren(page)).toEqual(['inspector-top', 'art', 'h2', 'inspector-overlay']);
    for (const text of ['☆ My favorite', 'Copy link to image', 'Edit metadata']) {
      await expect(page.locator('#inspector button', { hasText: text })).toBeHidden();
    }

    await expect(overlay(page).locator('.insp-actions button')).toHaveText(['Open', 'Reveal in Finder']);
    await expect(openButton(page)).toHaveClass(/primary/);
    await expect(openButton(page)).toHaveAttribute('title', '/share/Art/Velmora/harbour.psd');
    await expect(openButton(page)).toBeEnabled();
    await expect(revealButton(page)).toBeEnabled();
    await expect(describeButton(page)).toHaveText('Describe / tag this image');
    await expect(describeButton(page)).toHaveClass('primary insp-primary');
    expect(await factsOf(page)).toEqual([
      ['Format', 'PSD'],
      ['Size', '1.5 KB'],
      ['Modified', 'Mar 4, 2026'],
      ['Captured', 'Nov 20, 2025'],
      ['Dimensions', '4000 × 2250'],
      ['Location', '/share/Art/Velmora/harbour.psd'],
    ]);
    await expect(overlay(page).locator('.insp-tags > .insp-section-label')).toHaveText('Applied tags');
    expect(await tagsOf(page)).toEqual([
      ['Status', ['Species Art', 'In Review']],
      ['Universe', ['Velmora Prime', 'The Deep']],
      ['Artists', ['Ivo Petrel']],
      ['Species', ['Sea Serpent', 'Dragon']],
      ['Colors', ['Amber Gold']],
      ['Purpose', ['Key Art']],
    ]);
    await expect(overlay(page).locator('.insp-tags-empty')).toHaveCount(0);
    // The stored values are left as they are.
    expect(fake.state.entry(asset.id).record.metadata.species).toEqual(['sea_serpent', 'Dragon']);

    // Controls the core adds to the panel later are hidden too.
    await page.evaluate(() => {
      const panel = document.getElementById('inspector');
      const extra = document.createElement('button');
      extra.id = 'late-copy';
      extra.textContent = '  Copy   LINK ';
      panel.querySelector('.inspector-top').append(extra);
      const block = document.createElement('p');
      block.id = 'late-block';
      block.textContent = 'More metadata';
      panel.append(block);
    });
    await expect(page.locator('#late-copy')).toBeHidden();
    await expect(page.locator('#late-block')).toBeHidden();
    await expect(page.locator('#close-inspector')).toBeVisible();
  });

  test('sizes, dimensions and dates of the file facts', async ({ page, fake }) => {
    const cases = [
      { file: { bytes: 0, width: 800, height: 0 }, size: '0 B' },
      { file: { bytes: 1023, width: 800, height: undefined }, size: '1023 B' },
      { file: { bytes: 1048575, width: 0, height: 600 }, size: '1024.0 KB' },
      { file: { bytes: 1048576, width: 640, height: 480 }, size: '1.0 MB', dimensions: '640 × 480' },
      { file: { bytes: 5 * 1024 ** 4 + 1024 ** 3 * 512 }, size: '5.5 TB' },
      { file: { bytes: 1024 ** 5 }, size: '1024.0 TB' },
      { file: { bytes: undefined, mtime: 'last spring' }, modified: 'Invalid Date' },
    ];
    const assets = cases.map(({ file }, index) => plainAsset(fake, index, { file: { width: undefined, height: undefined, format: '', mtime: '', ...file } }));
    await openLibrary(page);
    for (const [index, expected] of cases.entries()) {
      const path = `/share/Art/case-${index}.psd`;
      await inspectWithOverlay(page, assets[index].id, path);
      const wanted = [
        ...(expected.size ? [['Size', expected.size]] : []),
        ...(expected.modified ? [['Modified', expected.modified]] : []),
        ...(expected.dimensions ? [['Dimensions', expected.dimensions]] : []),
        ['Location', path],
      ];
      expect(await factsOf(page), JSON.stringify(expected.file)).toEqual(wanted);
    }
  });

  test('a record without tags, paths or files: disabled actions, no facts, "Not tagged yet."', async ({ page, fake, bridge }) => {
    const pathless = plainAsset(fake, 0, { files: (list) => list.map((f) => Object.assign(f, { path: '' })) });
    const fileless = plainAsset(fake, 1, { files: () => [], metadata: { kind: '', status: '' } });
    await openLibrary(page);
    for (const asset of [pathless, fileless]) {
      await inspectWithOverlay(page, asset.id);
      await expect(openButton(page)).toBeDisabled();
      await expect(revealButton(page)).toBeDisabled();
      await expect(openButton(page)).toHaveAttribute('title', '');
      await expect(overlay(page).locator('.insp-tags-empty')).toHaveText('Not tagged yet.');
      await expect(overlay(page).locator('.insp-tags')).toHaveCount(0);
    }
    await expect(overlay(page).locator('dl.insp-info')).toHaveCount(0);
    await press(openButton(page));
    await press(revealButton(page));
    await settle(page);
    expect(bridge.calls).toEqual([]);
  });
});

test.describe('desktop actions', () => {
  test('Open and Reveal hand the path to the host, stay pending, show a refusal and recover after 400 ms', async ({ page, fake, bridge }) => {
    const asset = plainAsset(fake, 0, { file: { path: '/share/Art/Velmora/harbour.psd' } });
    // Its only file is in recoverable storage: the actions still act on the file's own path.
    const recovered = plainAsset(fake, 1, {
      file: { path: '/share/Art/old/buoy.psd' },
      files: (list) => list.map((f, i) => Object.assign(f, { quarantinePath: `/share/Art/.quarantine/f${i}` })),
    });
    await page.clock.install();
    await openLibrary(page);
    await stopClock(page);
    await inspectWithOverlay(page, asset.id, '/share/Art/Velmora/harbour.psd');

    const held = bridge.hold('open_file');
    await press(openButton(page));
    expect(await held.arrived).toEqual({ path: '/share/Art/Velmora/harbour.psd' });
    await expect(openButton(page)).toHaveText('Opening…');
    await expect(openButton(page).locator('.nv-spinner')).toHaveCount(1);
    await press(openButton(page));
    held.resolve(null);
    await settle(page);
    await page.clock.runFor(399);
    await press(openButton(page));
    await expect(openButton(page)).toHaveText('Opening…');
    await page.clock.runFor(1);
    await expect(openButton(page)).toHaveText('Open');
    expect(bridge.callsOf('open_file')).toHaveLength(1);

    const refusal = 'File not found on this machine: /Volumes/Art/Velmora/harbour.psd';
    bridge.refuse('reveal_file', refusal);
    await press(revealButton(page));
    await expect(toast(page)).toHaveText(refusal);
    await expect(toast(page)).toHaveClass(/error/);
    await expect(revealButton(page)).toHaveText('Revealing…');
    await page.clock.runFor(400);
    await expect(revealButton(page)).toHaveText('Reveal in Finder');
    expect(bridge.callsOf('reveal_file').map((c) => c.args)).toEqual([{ path: '/share/Art/Velmora/harbour.psd' }]);

    bridge.answer('reveal_file', null);
    await inspectWithOverlay(page, recovered.id, '/share/Art/old/buoy.psd');
    await expect(openButton(page)).toBeEnabled();
    await press(openButton(page));
    await press(revealButton(page));
    await expect.poll(() => bridge.calls.slice(-2).map((c) => [c.name, c.args.path])).toEqual([
      ['open_file', '/share/Art/old/buoy.psd'], ['reveal_file', '/share/Art/old/buoy.psd'],
    ]);
  });

  test('without the host bridge both actions say they need the app, in an alert when there is no status line', async ({ page, fake }) => {
    const asset = plainAsset(fake, 0);
    await page.clock.install();
    await openLibrary(page);
    await stopClock(page);
    await inspectWithOverlay(page, asset.id, '/share/Art/case-0.psd');
    await press(openButton(page));
    await expect(toast(page)).toHaveText(DESKTOP_ONLY);
    await expect(toast(page)).toHaveClass(/error/);
    await page.clock.runFor(400);
    await expect(openButton(page)).toHaveText('Open');

    await page.evaluate(() => { window.toast = undefined; });
    // An open alert stops the page, so it is answered as it comes.
    const alerts = [];
    page.once('dialog', (alert) => {
      alerts.push([alert.type(), alert.message()]);
      alert.dismiss();
    });
    await press(revealButton(page));
    expect(alerts).toEqual([['alert', DESKTOP_ONLY]]);
  });
});

test.describe('describe / tag', () => {
  test('opens the image record with the inspector\'s record; without the core button, with the overlay\'s own', async ({ page, fake, pageGuard }) => {
    const asset = plainAsset(fake, 0, { metadata: { species: ['Dragon'] } });
    await openLibrary(page);
    await inspectWithOverlay(page, asset.id, '/share/Art/case-0.psd');
    const opened = page.evaluate(() => new Promise((resolve) => {
      const open = window.openImageRecord;
      window.openImageRecord = (record) => {
        resolve(record === window.inspectedAsset);
        return open(record);
      };
    }));
    await press(describeButton(page));
    expect(await opened).toBe(true);
    await expect(dialog(page)).toBeVisible();
    await expect(page.locator('#annotation-title')).toHaveText(titleOf(fake, asset.id));
    await press(page.locator('#close-annotation'));
    await expect(dialog(page)).toBeHidden();

    // No core button: the overlay opens its own record, and a vocabulary that cannot be read leaves
    // the record closed with its own message and nothing thrown.
    await page.evaluate(() => document.getElementById('teach-one').remove());
    fake.on('GET /api/taxonomy').once().fail(500, 'Vocabulary store offline.');
    allowFailedAnswer(pageGuard, 500);
    await press(describeButton(page));
    await expect(toast(page)).toHaveText('Vocabulary store offline.');
    await expect(dialog(page)).toBeHidden();
    await press(describeButton(page));
    await expect(dialog(page)).toBeVisible();
    await expect(page.locator('#annotation-title')).toHaveText(titleOf(fake, asset.id));
  });
});

test.describe('describe / tag for a viewer', () => {
  test.use({ studio: { ...SMALL_STUDIO, role: 'viewer' } });

  test('does nothing, since the core button it presses is disabled', async ({ page, fake }) => {
    const asset = plainAsset(fake, 0);
    await openLibrary(page);
    await inspectWithOverlay(page, asset.id, '/share/Art/case-0.psd');
    await expect(page.locator('#teach-one')).toBeDisabled();
    // The refine strip reads the vocabulary once as it starts; the image record never does here.
    await expect(page.locator('#refine-host')).toBeAttached();
    const read = fake.requests('GET /api/taxonomy').length;
    await press(describeButton(page));
    await settle(page);
    await expect(dialog(page)).toBeHidden();
    expect(fake.requests('GET /api/taxonomy')).toHaveLength(read);
  });
});

test.describe('when the overlay is built', () => {
  test('once per showing: no requests for changes elsewhere, a redraw or a history step reads afresh, closing removes it', async ({ page, fake }) => {
    const asset = plainAsset(fake, 0, { metadata: { species: ['Dragon'] } });
    await openLibrary(page);
    await inspectWithOverlay(page, asset.id, '/share/Art/case-0.psd');
    // The inspector's own read and the overlay's.
    expect(assetReads(fake, asset.id)).toBe(2);

    // Churn anywhere in the page, the inspector included, asks for nothing.
    await page.evaluate(() => {
      const panel = document.getElementById('inspector');
      for (let turn = 0; turn < 40; turn++) {
        document.body.classList.toggle('churn');
        panel.querySelector('h2').classList.toggle('churn');
        const note = document.createElement('span');
        document.getElementById('grid').append(note);
        note.remove();
        toast(`Message ${turn}`);
      }
    });
    await settle(page);
    await page.locator('#grid .card .card-select').first().check();
    await settle(page);
    expect(assetReads(fake, asset.id)).toBe(2);

    // The core redraws its panel: the overlay is built again from a fresh read.
    fake.state.updateAsset(asset.id, { species: ['Dragon', 'sea_serpent'] });
    await page.evaluate(() => redrawInspectorForRole());
    await expect.poll(() => tagsOf(page)).toEqual([['Species', ['Dragon', 'Sea Serpent']]]);
    expect(assetReads(fake, asset.id)).toBe(3);
    await expect(overlay(page)).toHaveCount(1);

    // A step through the history reads the asset afresh.
    await page.evaluate(() => window.dispatchEvent(new PopStateEvent('popstate', { state: history.state })));
    await expect.poll(() => assetReads(fake, asset.id)).toBeGreaterThan(3);
    await expect(overlay(page).locator('dl.insp-info dd').last()).toHaveText('/share/Art/case-0.psd');
    const reads = assetReads(fake, asset.id);

    await press(page.locator('#close-inspector'));
    await expect(page.locator('#inspector-overlay')).toHaveCount(0);
    await inspectWithOverlay(page, asset.id, '/share/Art/case-0.psd');
    expect(assetReads(fake, asset.id)).toBe(reads + 2);
  });

  test('a read that arrives after the inspector moved on changes nothing; the newer asset gets its overlay', async ({ page, fake, bridge }) => {
    const a = plainAsset(fake, 0, { metadata: { species: ['Dragon'] } });
    const b = plainAsset(fake, 1, { metadata: { species: ['Kraken'] } });
    const seen = new Map();
    // The second read of A is the overlay's.
    const held = fake.on({
      method: 'GET',
      path: `/api/assets/${a.id}`,
      where: (entry) => {
        if (!seen.has(entry.seq)) seen.set(entry.seq, seen.size + 1);
        return seen.get(entry.seq) === 2;
      },
    }).hold();
    await openLibrary(page);
    await inspectAsset(page, a.id);
    await held.waitForHeld();
    await expect(overlay(page).locator('.insp-loading')).toHaveText('Loading…');
    await expect(overlay(page).locator('.insp-loading .nv-spinner')).toHaveCount(1);

    await inspectAsset(page, b.id);
    const late = page.waitForResponse((r) => r.url().endsWith(`/api/assets/${a.id}`));
    held.release();
    await settle(page, await late);
    await expect(overlay(page).locator('dl.insp-info dd').last()).toHaveText('/share/Art/case-1.psd');
    expect(await tagsOf(page)).toEqual([['Species', ['Kraken']]]);
    await expect(overlay(page)).toHaveCount(1);
    await press(openButton(page));
    await expect.poll(() => bridge.callsOf('open_file').map((c) => c.args)).toEqual([{ path: '/share/Art/case-1.psd' }]);
  });

  test('a refused or unreadable record shows the empty overlay and keeps the page where it is', async ({ page, fake, pageGuard }) => {
    const failures = [
      (rule) => rule.fail(401, 'Sign in to continue.', { login: true }),
      (rule) => rule.plain(502, 'upstream: connection refused'),
    ];
    const assets = failures.map((_, index) => plainAsset(fake, index, { metadata: { species: ['Dragon'] } }));
    allowFailedAnswer(pageGuard, 401);
    allowFailedAnswer(pageGuard, 502);
    await openLibrary(page);
    for (const [index, asset] of assets.entries()) {
      const seen = new Map();
      failures[index](fake.on({
        method: 'GET',
        path: `/api/assets/${asset.id}`,
        where: (entry) => {
          if (!seen.has(entry.seq)) seen.set(entry.seq, seen.size + 1);
          return seen.get(entry.seq) === 2;
        },
      }));
      await inspectWithOverlay(page, asset.id);
      await expect(overlay(page).locator('.insp-tags-empty')).toHaveText('Not tagged yet.');
      await expect(openButton(page)).toBeDisabled();
      await expect(revealButton(page)).toBeDisabled();
      await expect(overlay(page).locator('dl.insp-info')).toHaveCount(0);
      await expect(describeButton(page)).toBeVisible();
      expect(assetReads(fake, asset.id)).toBe(2);
      expect(new URL(page.url()).pathname).toBe('/');
      expect(new URL(page.url()).searchParams.get('asset')).toBe(asset.id);
    }
  });
});

test('hostile paths and tags stay text', async ({ page, fake, bridge }) => {
  const hit = `window.${HOSTILE_MARKER}=1`;
  const path = `/share/Art/"><img src=x onerror="${hit}">.psd`;
  const tag = `<svg onload="${hit}"></svg>`;
  const asset = plainAsset(fake, 0, { file: { path, format: `<b>PSD</b>` }, metadata: { species: [tag], kind: `<i onmouseover="${hit}">` } });
  await openLibrary(page);
  await inspectWithOverlay(page, asset.id, path);
  await expect(openButton(page)).toHaveAttribute('title', path);
  expect(await overlay(page).locator('img, svg, b, i, script').count()).toBe(0);
  const rows = await tagsOf(page);
  expect(rows.map(([label, chips]) => [label, chips.length])).toEqual([['Status', 1], ['Species', 1]]);
  expect(rows[0][1][0]).toMatch(/^<i Onmouseover="window\./);
  expect(rows[1][1][0]).toMatch(/^<svg Onload="window\./);
  await expect(overlay(page).locator('dl.insp-info dd').first()).toHaveText('<b>PSD</b>');
  await press(openButton(page));
  await expect.poll(() => bridge.callsOf('open_file').map((c) => c.args)).toEqual([{ path }]);
  await expectNoHostileScript(page);
});
