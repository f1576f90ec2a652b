// Walking the browse roots: activation, the breadcrumb, Backspace, the two views, previews, the
// listing cache, late answers and failures shown as text.
'use strict';
const { test, expectNoHostileScript } = require('../harness/fixtures');
const { PAYLOADS } = require('../../fake-upstream/state/hostile');
const { expect, FOLDERS_STUDIO, content, rows, row, rowByName, errorLine, crumbTexts, names, openFolders, shown, enter } = require('./helpers');

test.use({ studio: FOLDERS_STUDIO });

const ART_NAMES = ['Characters', 'Environments', 'Empty', 'cover.JPG', 'palette.png', 'README', '.png', 'brief.pdf'];
const listRequests = (fake, path) => fake.requests({ method: 'GET', path: '/api/fs/list', query: path === undefined ? undefined : { path } });

test.describe('activation', () => {
  const cases = [
    {
      name: 'no browse roots',
      roots: [],
      check: async (page) => {
        await expect(content(page)).toHaveText('No browse roots configured. Set NESK_BROWSE_ROOTS on the server.');
        await expect(page.locator('#folders-breadcrumb')).toBeEmpty();
        await expect(page.locator('#folders-stats')).toBeEmpty();
      },
    },
    {
      name: 'one root opens at once',
      roots: [{ name: 'Art', path: '/share/Art' }],
      check: async (page) => {
        await shown(page, '/share/Art');
        expect(await crumbTexts(page)).toBe('Folders / Art');
        await expect(page.locator('#folders-stats')).toHaveText(/^8 items · \d+ ms$/);
        expect(await names(page)).toEqual(ART_NAMES);
      },
    },
    {
      name: 'two roots show the root list, always as a list',
      roots: [{ name: 'Art', path: '/share/Art' }, { name: 'Incoming', path: '/share/Incoming' }],
      check: async (page) => {
        await expect(page.locator('#folders-stats')).toHaveText('2 roots');
        expect(await crumbTexts(page)).toBe('Folders');
        await expect(content(page)).toHaveClass(/view-list/);
        await expect(page.locator('.folders-root .folders-meta')).toHaveText(['/share/Art', '/share/Incoming']);
        expect(await page.locator('.folders-root').evaluateAll((all) => all.map((r) => r.dataset.root))).toEqual(['/share/Art', '/share/Incoming']);
        await page.locator('.folders-root', { hasText: 'Incoming' }).dispatchEvent('click');
        await shown(page, '/share/Incoming');
        expect(await crumbTexts(page)).toBe('Folders / Incoming');
        await expect(content(page)).toHaveClass(/view-mosaic/);
      },
    },
  ];
  for (const { name, roots, check } of cases) {
    test(name, async ({ page, fake }) => {
      fake.state.folders.setRoots(roots);
      await openFolders(page);
      await expect(page.locator('#open-folders')).toHaveAttribute('aria-pressed', 'true');
      await expect(page.locator('body')).toHaveAttribute('data-workspace', 'folders');
      await check(page);
    });
  }

  test('roots that fail show the server text, and the next visit asks again', async ({ page, fake, pageGuard }) => {
    pageGuard.allow(/status of 500/);
    const failing = fake.on('GET /api/fs/roots').plain(500, 'boom').once();
    await openFolders(page);
    await expect(errorLine(page)).toHaveText('Folders unavailable: boom');
    await expect(rows(page)).toHaveCount(0);
    expect(failing).toBeTruthy();
    await page.locator('#open-folders').dispatchEvent('click');
    await expect(page.locator('#folders-stats')).toHaveText('2 roots');
    await expect(errorLine(page)).toBeHidden();
    expect(fake.requests('GET /api/fs/roots')).toHaveLength(2);
    // Once loaded, the roots are not asked for again.
    await page.locator('#open-folders').dispatchEvent('click');
    await expect(page.locator('#folders-stats')).toHaveText('2 roots');
    expect(fake.requests('GET /api/fs/roots')).toHaveLength(2);
  });
});

test('the breadcrumb walks down and back; a folder is listed once per page', async ({ page, fake }) => {
  await openFolders(page);
  await enter(page, 'Art', '/share/Art');
  const firstStats = await page.locator('#folders-stats').textContent();
  await enter(page, 'Characters', '/share/Art/Characters');
  await enter(page, 'Sketches', '/share/Art/Characters/Sketches');
  expect(await crumbTexts(page)).toBe('Folders / Art / Characters / Sketches');
  expect(await page.locator('#folders-breadcrumb [data-crumb]').evaluateAll((all) => all.map((b) => b.dataset.crumb))).toEqual([
    '__roots__', '/share/Art', '/share/Art/Characters', '/share/Art/Characters/Sketches',
  ]);

  await page.locator('#folders-breadcrumb [data-crumb="/share/Art"]').dispatchEvent('click');
  await shown(page, '/share/Art');
  await expect(page.locator('#folders-stats')).toHaveText(firstStats);
  await page.locator('#folders-breadcrumb [data-crumb="__roots__"]').dispatchEvent('click');
  await expect(page.locator('#folders-stats')).toHaveText('2 roots');
  await enter(page, 'Art', '/share/Art');
  // A folder changed on the server keeps its first listing until the page is reloaded.
  fake.state.folders.put('/share/Art', [{ name: 'new.png', size: 1 }]);
  await enter(page, 'Characters', '/share/Art/Characters');
  await page.locator('#folders-breadcrumb [data-crumb="/share/Art"]').dispatchEvent('click');
  await shown(page, '/share/Art');
  expect(await names(page)).toEqual(ART_NAMES);
  expect(listRequests(fake).map((e) => e.query.get('path'))).toEqual(['/share/Art', '/share/Art/Characters', '/share/Art/Characters/Sketches']);
});

test.describe('Backspace', () => {
  // Root set-ups, the folder to start in, where focus is, and the folder (or root list) that follows.
  const cases = [
    { name: 'a deeper folder goes to its parent', start: ['Art', 'Characters', 'Sketches'], after: '/share/Art/Characters', prevented: true },
    { name: 'the top of a two-segment root shows the root list', start: ['Art'], after: 'roots', prevented: true },
    {
      name: 'the top of a root directly under "/" does nothing',
      roots: [{ name: 'Share', path: '/share' }],
      start: [],
      after: '/share',
      prevented: false,
    },
    { name: 'a key typed into a checkbox does nothing here', start: ['Art'], focus: 'cover.JPG', after: '/share/Art', prevented: false },
  ];
  for (const { name, roots, start, focus, after, prevented } of cases) {
    test(name, async ({ page, fake }) => {
      if (roots) {
        fake.state.folders.setRoots(roots);
        fake.state.folders.put('/share', [{ name: 'Art', isDir: true }]);
      }
      await openFolders(page);
      let path = roots ? roots[0].path : '/share';
      if (roots) await shown(page, path);
      for (const folder of start) {
        path = `${path}/${folder}`;
        await enter(page, folder, path);
      }
      await page.evaluate(() => document.addEventListener('keydown', (event) => (window.backspacePrevented = event.defaultPrevented)));
      if (focus) await rowByName(page, focus).locator('input[type=checkbox]').focus();
      else await content(page).focus();
      await page.keyboard.press('Backspace');
      await expect.poll(() => page.evaluate(() => window.backspacePrevented)).toBe(prevented);
      if (after === 'roots') await expect(page.locator('#folders-stats')).toHaveText('2 roots');
      else await shown(page, after);
    });
  }
});

test('the view choice is kept across a reload; List shows sizes in 1024-based units and dates', async ({ page }) => {
  await openFolders(page);
  await enter(page, 'Art', '/share/Art');
  const mosaic = page.locator('.folders-toolbar [data-view="mosaic"]');
  const list = page.locator('.folders-toolbar [data-view="list"]');
  await expect(mosaic).toHaveAttribute('aria-pressed', 'true');
  await expect(content(page)).toHaveClass(/view-mosaic/);
  await list.dispatchEvent('click');
  await expect(content(page)).toHaveClass(/view-list/);
  await expect(list).toHaveAttribute('aria-pressed', 'true');
  await expect(mosaic).toHaveAttribute('aria-pressed', 'false');
  expect(await page.evaluate(() => localStorage.getItem('folders-view'))).toBe('list');

  await page.reload();
  await openFolders(page);
  await expect(list).toHaveAttribute('aria-pressed', 'true');
  await enter(page, 'Art', '/share/Art');
  await expect(content(page)).toHaveClass(/view-list/);
  const meta = [
    ['Characters', '▣', 'Feb 2, 2026'],
    ['README', '·', '1023 B · Jul 7, 2026'],
    ['palette.png', '·', '1.0 KB · Jun 6, 2026'],
    ['cover.JPG', '·', '1.5 MB · May 5, 2026'],
    ['brief.pdf', '·', '3.5 MB · Sep 9, 2026'],
  ];
  for (const [name, icon, text] of meta) {
    await expect(rowByName(page, name).locator('.folders-icon')).toHaveText(icon);
    await expect(rowByName(page, name).locator('.folders-meta')).toHaveText(text);
  }
  await expect(rowByName(page, 'Characters').locator('input')).toHaveCount(0);
  await expect(rowByName(page, 'README').locator('.folders-select input[type=checkbox]')).toHaveCount(1);
});

test('mosaic previews load all at once; a missing one shows "!", others are never asked for', async ({ page, fake, pageGuard }) => {
  pageGuard.allow(/status of 404/);
  const held = fake.on({ method: 'GET', path: '/api/fs/preview', query: { path: '/share/Art/brief.pdf' } }).hold();
  fake.on({ method: 'GET', path: '/api/fs/preview', query: { path: '/share/Art/palette.png' } }).plain(404, 'no preview');
  await openFolders(page);
  await enter(page, 'Art', '/share/Art');
  await held.waitForHeld();
  const art = (name) => rowByName(page, name).locator('.folders-art');
  await expect(art('brief.pdf')).toHaveClass(/preview-pending/);
  await expect(art('brief.pdf')).toHaveAttribute('data-preview-src', '/api/fs/preview?path=%2Fshare%2FArt%2Fbrief.pdf');
  await expect(art('cover.JPG').locator('img')).toHaveCount(1);
  await expect(art('cover.JPG')).not.toHaveClass(/preview-pending/);
  await expect(art('palette.png')).toHaveText('!');
  await expect(art('palette.png')).toHaveClass(/preview-unavailable/);
  for (const name of ['README', '.png']) {
    await expect(art(name)).toHaveText('·');
    await expect(art(name)).toHaveClass(/preview-unavailable/);
  }
  await expect(art('Characters')).toHaveText('▣');
  expect(fake.requests('GET /api/fs/preview').map((e) => e.query.get('path')).sort()).toEqual(['/share/Art/brief.pdf', '/share/Art/cover.JPG', '/share/Art/palette.png']);
  held.release();
  await expect(art('brief.pdf').locator('img')).toHaveCount(1);
  await expect(art('brief.pdf')).not.toHaveClass(/preview-pending/);
});

test.describe('a listing that answers after the user went elsewhere changes nothing', () => {
  for (const outcome of ['answer', 'failure']) {
    test(`late ${outcome}`, async ({ page, fake, pageGuard }) => {
      pageGuard.allow(/status of 500/);
      const late = fake.on({ method: 'GET', path: '/api/fs/list', query: { path: '/share/Art/Characters' } });
      if (outcome === 'failure') late.plain(500, 'too late');
      late.hold();
      await openFolders(page);
      await enter(page, 'Art', '/share/Art');
      await row(page, 'Characters').dispatchEvent('click');
      await late.waitForHeld();
      await enter(page, 'Environments', '/share/Art/Environments');
      const answered = page.waitForResponse((response) => response.url().includes('Characters'));
      late.release();
      await (await answered).finished();
      // Two turns of the page's event loop: the answer's body has been read and handled.
      await page.evaluate(() => new Promise((resolve) => setTimeout(() => setTimeout(resolve, 0), 0)));
      expect(await crumbTexts(page)).toBe('Folders / Art / Environments');
      expect(await names(page)).toEqual(['harbour.tif', 'market.webp', 'scene.blend']);
      await expect(errorLine(page)).toBeHidden();
      if (outcome === 'answer') {
        // The answer was still good: it serves the next visit to that folder.
        await page.locator('#folders-breadcrumb [data-crumb="/share/Art"]').dispatchEvent('click');
        await enter(page, 'Characters', '/share/Art/Characters');
        expect(listRequests(fake, '/share/Art/Characters')).toHaveLength(1);
      }
    });
  }
});

test.describe('a failed listing shows the server text and leaves the folder on screen', () => {
  const cases = [
    { name: 'plain text', answer: (rule) => rule.plain(500, 'Share offline: \\\\art-nas'), text: 'Could not open folder: Share offline: \\\\art-nas', status: 500 },
    { name: 'an empty body gives the status text', answer: (rule) => rule.plain(503, ''), text: 'Could not open folder: Service Unavailable', status: 503 },
    { name: 'a sign-in answer does not leave the page', answer: (rule) => rule.fail(401, 'Sign in to continue.', { login: true }), text: 'Could not open folder: {"error":"Sign in to continue.","login":true}', status: 401 },
    { name: 'a listing without entries is not taken for an empty folder', answer: (rule) => rule.reply(200, { path: '/share/Art/Characters' }), text: "Could not open folder: The server's folder listing could not be read.", status: 200 },
    { name: 'an answer that is not JSON', answer: (rule) => rule.plain(200, '<html>proxy page</html>', 'text/html'), text: /^Could not open folder: .*JSON/, status: 200 },
  ];
  for (const { name, answer, text, status } of cases) {
    test(name, async ({ page, fake, pageGuard }) => {
      pageGuard.allow(new RegExp(`status of ${status}`));
      await openFolders(page);
      await enter(page, 'Art', '/share/Art');
      const rule = answer(fake.on({ method: 'GET', path: '/api/fs/list', query: { path: '/share/Art/Characters' } })).once();
      await row(page, 'Characters').dispatchEvent('click');
      await expect(errorLine(page)).toHaveText(text);
      expect(rule).toBeTruthy();
      expect(page.url()).not.toContain('/login');
      expect(await crumbTexts(page)).toBe('Folders / Art');
      expect(await names(page)).toEqual(ART_NAMES);
      // Nothing was kept: the next try asks again and shows the folder.
      await enter(page, 'Characters', '/share/Art/Characters');
      await expect(errorLine(page)).toBeHidden();
      expect(listRequests(fake, '/share/Art/Characters')).toHaveLength(2);
    });
  }
});

test('hostile names are shown as text; names that would leave their folder are dropped', async ({ page, fake, bridge }) => {
  const script = `${PAYLOADS[0]}.png`;
  const quoted = 'a"b&c.png';
  fake.state.folders.setRoots([{ name: PAYLOADS[3], path: '/share/Art' }, { name: PAYLOADS[4], path: '/share/Incoming' }]);
  fake.state.folders.put('/share/Art', [
    { name: script, size: 10 }, { name: quoted, size: 20 }, { name: '..', isDir: true }, { name: '.', isDir: true },
    { name: 'up/../../etc.png', size: 1 }, { name: 'back\\slash.png', size: 1 }, { name: 'bell\u0007.png', size: 1 }, { name: '', size: 1 }, { size: 1 },
  ]);
  await openFolders(page);
  await expect(page.locator('.folders-root .folders-name')).toHaveText([PAYLOADS[3], PAYLOADS[4]]);
  await page.locator('.folders-root').first().dispatchEvent('click');
  await expect(page.locator('#folders-stats')).toHaveText(/^2 items/);
  expect(await crumbTexts(page)).toBe(`Folders / ${PAYLOADS[3]}`);
  expect(await names(page)).toEqual([script, quoted]);
  await expect(rowByName(page, script).locator('.folders-name')).toHaveText(script);
  await expect(rowByName(page, quoted).locator('input[type=checkbox]')).toHaveAttribute('data-select', `/share/Art/${quoted}`);
  await expect(rowByName(page, quoted).locator('.folders-art')).toHaveAttribute('data-preview-src', `/api/fs/preview?path=${encodeURIComponent(`/share/Art/${quoted}`)}`);
  await expect.poll(() => fake.requests('GET /api/fs/preview').map((e) => e.query.get('path')).sort()).toEqual([`/share/Art/${quoted}`, `/share/Art/${script}`].sort());
  await rowByName(page, script).click({ button: 'right' });
  await page.locator('#folders-context-menu [data-action="reveal"]').click();
  await expect.poll(() => bridge.callsOf('reveal_file').map((c) => c.args)).toEqual([{ path: `/share/Art/${script}` }]);
  await expectNoHostileScript(page);
  expect(fake.requests('GET /x')).toHaveLength(0);
});
