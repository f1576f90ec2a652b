// The Studio status dialog: what curators and other roles see, the service actions and the sidecar
// export, failures at opening and after an action, and answers that arrive after the user moved on.
'use strict';
const { test, expectNoHostileScript } = require('../harness/fixtures');
const { allowFailedAnswer, settle } = require('../support/library');
const { expect, STUDIO, content, dialog, errorLine, toastLine, blockTexts, openPage, openStatus, closeStatus, press } = require('./helpers');

test.use({ studio: STUDIO });
// Each test opens the page and the dialog at least once; a busy machine needs the room.
test.describe.configure({ timeout: 60000 });

const STATUS = {
  health: 'All quiet',
  offline: false,
  readyPreviewCount: 1200,
  counts: { indexed: 1500, queued: 12, settling: 3, failed: 2, changed: 4, unsupported: 7 },
  enabled: true,
  paused: false,
  processing: false,
  scanning: true,
  inventoryCount: 1620,
  protectedRevisions: 88,
  backupDestination: '\\\\art-nas\\Backups',
  offMachineBackupConfigured: true,
  lastScan: '2026-11-17T08:42:00Z',
  lastError: 'Backup volume is read-only',
  failures: [{ path: '/share/Art/a.psd', reason: 'Decoder crashed' }, { path: '/share/Art/b.psb', reason: 'Locked' }],
  artifactBackup: { complete: false, checked: 10, total: 20, failed: 1, error: 'Mirror offline' },
  fingerprints: { hashed: 900, total: 1000, failures: 2 },
  configuredRoots: ['\\\\art-nas\\Art', '/Volumes/Backup/Art', '/srv/new'],
  roots: [{ path: '\\\\art-nas\\Art', state: 'online' }, { path: '/volumes/backup/art', state: 'offline' }],
  sourceCounts: [
    { root: '\\\\ART-NAS\\art', count: 1400, state: 'indexed' },
    { root: '\\\\art-nas\\Art', count: 12, state: 'queued' },
    { root: '/Volumes/Backup/Art', count: 100, state: 'indexed' },
  ],
  limitations: ['Layered sources over 2 GB have no preview.', 'Video shows the first frame.'],
};
const WARMING = { thumbnails: 1100, details: 300, checked: 1450, waiting: 5, retrying: 1, storagePaused: false };

const PREVIEW_BLOCK = [
  'Preview standby cache',
  '1100 browsing previews · 300 inspection previews prepared\n1450 supported files checked · 5 waiting · 1 retrying',
  'Preparation continues quietly when viewing is idle and resumes after restarts. Visible images take priority.',
  'Counts cover files checked by the preparation service so far. New source files are picked up automatically. Originals stay in place.',
];

test.describe('what a curator sees', () => {
  test.use({ studio: { ...STUDIO, role: 'librarian' } });

  test('the whole status, in order, from both answers asked for together', async ({ page, fake }) => {
    // Neither answer comes before both requests have arrived: asked one after the other, the dialog
    // would never open.
    const operations = fake.on('GET /api/operations').reply(200, STATUS).hold();
    const previews = fake.on('GET /api/previews/status').reply(200, { warming: WARMING }).hold();
    await openPage(page);
    await press(page.locator('#open-operations'));
    await operations.waitForHeld();
    await previews.waitForHeld();
    operations.open();
    previews.open();
    await expect(dialog(page)).toHaveAttribute('open', '');

    expect(await blockTexts(page)).toEqual([
      ...PREVIEW_BLOCK,
      'Local service · studio access awaits Google Workspace and HTTPS configuration',
      '1200Previews ready15Waiting / queued2Needs attention4Source revisions to review',
      'Checking source folders',
      '1620 files inventoried · 7 without a supported preview · 88 protected revision copies\nBackup destination: \\\\art-nas\\Backups\nNetwork catalog snapshots configured; managed-asset mirror status is shown below.',
      'Last folder scan: 11/17/2026, 8:42:00 AM\nLast catalog snapshot: Not yet',
      'Backup volume is read-only',
      'Files needing attention (2)/share/Art/a.psdDecoder crashed/share/Art/b.psbLocked',
      'Managed-asset mirror: in progress / needs attention · 10 / 20 checked · 1 failed · Mirror offline',
      'Exact-duplicate checksums: 900 / 1000 file versions · 2 need attention',
      'Source folders',
      // The state needs the exact path; the counts match whatever the letter case.
      '\\\\art-nas\\Art · online1400 indexed · 12 queued',
      '/Volumes/Backup/Art · unknown100 indexed',
      '/srv/new · unknownWaiting for first scan',
      'Pause processingCheck folders nowRetry failedBack up catalog now',
      'Export metadata sidecars',
      'Processing coverageLayered sources over 2 GB have no preview.Video shows the first frame.',
    ]);
    await expect(content(page).locator('.service-grid > div')).toHaveCount(4);
    await expect(content(page).locator('p.form-error')).toHaveText('Backup volume is read-only');
    await expect(content(page).locator('details')).toHaveCount(2);
    for (const block of await content(page).locator('details').all()) await expect(block).not.toHaveAttribute('open', '');
    // A librarian has no team, access or setup sections.
    await expect(page.locator('#studio-members, #admin-access, .studio-setup')).toHaveCount(0);
  });

  const variants = [
    ['a ready count of 0 shows 0, not the indexed count', { readyPreviewCount: 0 }, {}, (t) => t[5].startsWith('0Previews ready')],
    ['without a ready count the indexed count shows', { readyPreviewCount: undefined }, {}, (t) => t[5].startsWith('1500Previews ready')],
    ['no source folder and ingestion off', { enabled: false, configuredRoots: [] }, {}, (t) => t[6] === 'No continuous source folder configured' && t.includes('Continuous ingestion starts after a source folder is configured.')],
    ['paused wins over the other states', { paused: true, processing: true }, {}, (t) => t[6] === 'Processing paused' && t.includes('Resume processingCheck folders nowRetry failedBack up catalog now')],
    ['generating comes before scanning', { processing: true }, {}, (t) => t[6] === 'Generating a preview'],
    ['nothing running', { scanning: false }, {}, (t) => t[6] === 'Watching configured folders'],
    ['no failures and no last error show neither block', { failures: [], lastError: '' }, {}, (t) => !t.some((x) => x.startsWith('Files needing attention')) && !t.includes('Backup volume is read-only')],
    ['a complete mirror pass without an error', { artifactBackup: { complete: true, checked: 20, total: 20, failed: 0 }, offMachineBackupConfigured: false, backupDestination: '' }, {},
      (t) => t.includes('Managed-asset mirror: last pass complete · 20 / 20 checked · 0 failed') && t[7].endsWith('Backup destination: Local only\nOff-machine backup is not configured.')],
    ['missing figures count as 0', { counts: {}, fingerprints: undefined, inventoryCount: undefined, readyPreviewCount: undefined }, { warming: {} },
      (t) => t[1] === '0 browsing previews · 0 inspection previews prepared\n0 supported files checked · 0 waiting · 0 retrying' && t[5] === '0Previews ready0Waiting / queued0Needs attention0Source revisions to review' && t.includes('Exact-duplicate checksums: 0 / 0 file versions · 0 need attention')],
    ['local cache storage running out', {}, { warming: { ...WARMING, storagePaused: true } },
      (t) => t[2] === 'Background preview preparation is paused because local cache storage is unavailable or has less than 5 GB free. Existing previews remain available.' && t[1].startsWith('1100 browsing previews')],
  ];

  test('status variants, one opening each', async ({ page, fake }) => {
    test.slow(); // ten openings
    await openPage(page);
    for (const [name, change, previews, holds] of variants) {
      const rules = [fake.on('GET /api/operations').reply(200, { ...STATUS, ...change }), fake.on('GET /api/previews/status').reply(200, Object.keys(previews).length ? previews : { warming: WARMING })];
      await press(page.locator('#open-operations'));
      await expect(dialog(page)).toHaveAttribute('open', '');
      const texts = await blockTexts(page);
      expect(holds(texts), `${name}:\n${texts.join('\n')}`).toBe(true);
      await closeStatus(page);
      rules.forEach((rule) => rule.remove());
    }
  });
});

test.describe('what each role sees', () => {
  const cases = [
    ['viewer', false, 'health'],
    ['contributor', false, 'health'],
    ['reviewer', false, 'health'],
    ['librarian', false, 'status'],
    ['admin', false, 'access'],
    ['admin', true, 'members'],
  ];
  for (const [role, teamSignIn, shown] of cases) {
    test(`${role}${teamSignIn ? ' with a studio account' : ''}`, async ({ page, fake }) => {
      fake.reset({ ...STUDIO, role, teamSignIn });
      fake.state.service.offline = true;
      await openStatus(page);
      if (shown === 'health') {
        expect(await blockTexts(page)).toEqual([`${fake.state.service.health} · A source folder is offline; cached previews remain available.`]);
        return;
      }
      const texts = await blockTexts(page);
      expect(texts[4]).toBe(teamSignIn ? 'Shared service · Google Workspace sign-in' : 'Local service · studio access awaits Google Workspace and HTTPS configuration');
      await expect(content(page).getByRole('heading', { name: 'Team access' })).toHaveCount(shown === 'members' ? 1 : 0);
      await expect(page.locator('#studio-members .member-row')).toHaveCount(shown === 'members' ? fake.state.members.length : 0);
      await expect(page.locator('#admin-access')).toHaveCount(shown === 'status' ? 0 : 1);
      await expect(page.locator('.studio-setup')).toHaveCount(shown === 'status' ? 0 : 1);
      // Access and setup come last, after the status and the team.
      if (shown !== 'status') {
        const order = await content(page).evaluate((root) => [...root.children].slice(-3).map((c) => c.id || c.className || c.tagName));
        expect(order).toEqual(shown === 'members' ? ['studio-members', 'admin-access', 'studio-setup'] : ['DETAILS', 'admin-access', 'studio-setup']);
      }
    });
  }

  test('the health line without a health text, and before anyone is known', async ({ page, fake }) => {
    fake.reset({ ...STUDIO, role: 'viewer' });
    fake.state.service.health = '';
    await openStatus(page);
    expect(await blockTexts(page)).toEqual(['Service connected']);
    await closeStatus(page);

    // While the identity has not answered, nobody counts as a curator.
    fake.state.signInAs('admin');
    const me = fake.on('GET /api/me').hold();
    await page.reload();
    await me.waitForHeld();
    await page.waitForFunction(() => typeof wireNeskSettings === 'function');
    await press(page.locator('#open-operations'));
    await expect(dialog(page)).toHaveAttribute('open', '');
    expect(await blockTexts(page)).toEqual(['Service connected']);
    me.open();
  });
});

test.describe('acting on the service', () => {
  test('pause, then resume; each action rebuilds the content', async ({ page, fake }) => {
    test.slow(); // five actions, each with its rebuild
    await openStatus(page);
    const pause = content(page).getByRole('button', { name: 'Pause processing' });
    const post = fake.on('POST /api/operations').hold();
    await press(pause);
    await post.waitForHeld();
    await expect(pause).toBeDisabled();
    // The other buttons stay usable meanwhile.
    await expect(content(page).getByRole('button', { name: 'Check folders now' })).toBeEnabled();
    post.open();
    await expect(content(page).getByRole('button', { name: 'Resume processing' })).toBeEnabled();
    await expect(content(page).getByText('Processing paused', { exact: true })).toBeVisible();
    expect(fake.requests('POST /api/operations').map((e) => e.json)).toEqual([{ action: 'pause' }]);
    await expect(dialog(page)).toHaveAttribute('open', '');

    for (const [label, action] of [['Resume processing', 'resume'], ['Check folders now', 'scan'], ['Retry failed', 'retry'], ['Back up catalog now', 'backup']]) {
      const rebuilt = fake.waitForRequest('GET /api/operations', { count: fake.requests('GET /api/operations').length + 1 });
      await press(content(page).getByRole('button', { name: label }));
      await rebuilt;
      await expect(content(page).getByRole('button', { name: label === 'Resume processing' ? 'Pause processing' : label })).toBeEnabled();
    }
    expect(fake.state.operations.actions).toEqual(['pause', 'resume', 'scan', 'retry', 'backup']);
    await expect(content(page).getByText('Files needing attention', { exact: false })).toHaveCount(0);
  });

  test('a refused action, and a rebuild that fails, leave the content and a usable button', async ({ page, fake, pageGuard }) => {
    allowFailedAnswer(pageGuard, 503);
    await openStatus(page);
    const before = await blockTexts(page);
    fake.on('POST /api/operations').once().fail(503, 'Service is restarting');
    const scan = content(page).getByRole('button', { name: 'Check folders now' });
    await press(scan);
    await expect(errorLine(page)).toHaveText('Service is restarting');
    await expect(scan).toBeEnabled();
    expect(await blockTexts(page)).toEqual(before);

    fake.on('GET /api/previews/status').once().fail(503, 'Preview service unavailable');
    await press(scan);
    await expect(errorLine(page)).toHaveText('Preview service unavailable');
    await expect(scan).toBeEnabled();
    expect(await blockTexts(page)).toEqual(before);
    expect(fake.state.operations.actions).toEqual(['scan']);

    // The next successful rebuild empties the error line.
    await press(scan);
    await expect(errorLine(page)).toHaveText('');
    await expect.poll(() => fake.state.operations.actions).toEqual(['scan', 'scan']);
  });

  test('sidecars: the count, then a failure in the error line', async ({ page, fake, pageGuard }) => {
    allowFailedAnswer(pageGuard, 500);
    await openStatus(page);
    await press(page.locator('#export-sidecars'));
    await expect(toastLine(page)).toHaveText(`Sidecars exported for ${fake.state.list().length} assets.`);
    expect(fake.requests('POST /api/sidecars').map((e) => e.json)).toEqual([{}]);
    fake.on('POST /api/sidecars').fail(500, 'Disk full');
    await press(page.locator('#export-sidecars'));
    await expect(errorLine(page)).toHaveText('Disk full');
    await expect(page.locator('#export-sidecars')).toBeEnabled();
  });

  test('two actions at once: the later rebuild is the one shown', async ({ page, fake }) => {
    await openStatus(page);
    // The first rebuild's answer is an older reading of the service, held until the second shows.
    const first = fake.on('GET /api/operations').once().reply(200, { ...STATUS, lastError: 'An older reading' }).hold();
    await press(content(page).getByRole('button', { name: 'Pause processing' }));
    await first.waitForHeld();
    await press(content(page).getByRole('button', { name: 'Back up catalog now' }));
    await expect(content(page).getByRole('button', { name: 'Resume processing' })).toBeVisible();
    const shown = await blockTexts(page);
    first.release();
    await fake.requests('GET /api/operations').at(-2).finished;
    await settle(page);
    expect(await blockTexts(page)).toEqual(shown);
    await expect(content(page)).not.toContainText('An older reading');
  });
});

test.describe('opening and closing', () => {
  for (const path of ['/api/operations', '/api/previews/status']) {
    test(`a failed ${path} keeps the dialog closed and says why`, async ({ page, fake, pageGuard }) => {
      allowFailedAnswer(pageGuard, 502);
      fake.on(`GET ${path}`).fail(502, `No answer from ${path}`);
      await openPage(page);
      await press(page.locator('#open-operations'));
      await expect(toastLine(page)).toHaveText(`No answer from ${path}`);
      await expect(toastLine(page)).toHaveClass(/error/);
      await expect(dialog(page)).not.toHaveAttribute('open', '');
    });
  }

  test('closing while the content is being built: nothing opens or changes afterwards', async ({ page, fake }) => {
    await openStatus(page);
    await expect(content(page).locator('.service-grid')).toBeVisible();
    const rebuilt = fake.on('GET /api/operations').once().hold();
    await press(content(page).getByRole('button', { name: 'Retry failed' }));
    await rebuilt.waitForHeld();
    await page.keyboard.press('Escape');
    await expect(dialog(page)).not.toHaveAttribute('open', '');
    await expect(content(page)).toBeEmpty();
    rebuilt.release();
    await fake.requests('GET /api/operations').at(-1).finished;
    await settle(page);
    await expect(dialog(page)).not.toHaveAttribute('open', '');
    await expect(content(page)).toBeEmpty();
    await expect(errorLine(page)).toHaveText('');
  });

  test('an action answered after the dialog closed asks for nothing more and leaves the next opening', async ({ page, fake }) => {
    await openStatus(page);
    const post = fake.on('POST /api/operations').once().hold();
    await press(content(page).getByRole('button', { name: 'Check folders now' }));
    await post.waitForHeld();
    await page.keyboard.press('Escape');
    await expect(content(page)).toBeEmpty();
    const reads = fake.requests('GET /api/operations').length;
    post.release();
    await fake.requests('POST /api/operations').at(-1).finished;
    await settle(page);
    expect(fake.requests('GET /api/operations')).toHaveLength(reads);
    await expect(content(page)).toBeEmpty();
    await expect(dialog(page)).not.toHaveAttribute('open', '');
  });

  test('hostile server texts stay text', async ({ page, fake }) => {
    fake.reset({ ...STUDIO, hostile: true, teamSignIn: true });
    fake.state.operations.lastError = fake.state.text('Backup failed');
    fake.state.operations.artifactBackup.error = fake.state.text('Mirror offline');
    await openStatus(page);
    await expect(page.locator('#admin-access')).toBeVisible();
    await expect(content(page)).toContainText(fake.state.operations.failures[0].reason);
    await expect(content(page)).toContainText(fake.state.operations.configuredRoots[0]);
    await expect(page.locator('#studio-members')).toContainText(fake.state.members[0].name);
    await expect(content(page).locator('img, script, svg, a[href^="javascript"]')).toHaveCount(0);
    await expectNoHostileScript(page);
  });
});
