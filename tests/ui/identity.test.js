// The signed-in user: both answer shapes in both sign-in modes, the identity block, switching user,
// signing out, the order of the identity and the first catalogue answer, and session activity.
'use strict';
const { test, expect } = require('./harness/fixtures');
const { SMALL_STUDIO, openLibrary, card, cardIds, inspectCard, settle, press, allowFailedAnswer, openAccountMenu, openStudioTools } = require('./support/library');

test.use({ studio: SMALL_STUDIO });

const block = (page) => page.locator('#studio-user');
const chip = (page) => page.locator('.workspace-tag');

// Records every `rovov-user` with the globals as they stood when it fired.
async function watchUserEvents(page) {
  await page.addInitScript(() => {
    window.__userEvents = [];
    window.addEventListener('rovov-user', () => window.__userEvents.push({ id: window.studioIdentity, role: window.studioRole }));
  });
}

const userEvents = (page) => page.evaluate(() => window.__userEvents);

test.describe('who is signed in', () => {
  const modes = [
    ['LAN trust, full answer', { teamSignIn: false, meShape: 'wrapped' }, { switcher: true, signOut: false, chip: 'LOCAL PREVIEW' }],
    ['LAN trust, bare user record', { teamSignIn: false, meShape: 'record' }, { switcher: false, signOut: false, chip: 'LOCAL PREVIEW' }],
    ['team sign-in, full answer', { teamSignIn: true, meShape: 'wrapped' }, { switcher: false, signOut: true, chip: 'STUDIO' }],
    ['team sign-in, bare user record', { teamSignIn: true, meShape: 'record' }, { switcher: false, signOut: true, chip: 'STUDIO' }],
  ];
  for (const [name, studio, shown] of modes) {
    test(name, async ({ page, fake }) => {
      fake.reset({ ...SMALL_STUDIO, ...studio, role: 'reviewer' });
      await watchUserEvents(page);
      await openLibrary(page);
      await openAccountMenu(page);
      await expect(block(page).locator('.studio-user-identity')).toHaveText('Thiane Morrow · reviewer');
      await expect(block(page).locator('.studio-user-switch')).toHaveCount(shown.switcher ? 1 : 0);
      await expect(block(page).getByRole('button', { name: 'Sign out' })).toHaveCount(shown.signOut ? 1 : 0);
      await expect(chip(page)).toHaveText(shown.chip);
      expect(await userEvents(page)).toEqual([{ id: 'u-thiane', role: 'reviewer' }]);
      if (shown.switcher) {
        const select = block(page).getByRole('combobox', { name: 'Switch user' });
        await expect(select.locator('option')).toHaveText(fake.state.members.map((m) => m.name));
        await expect(select).toHaveValue('Thiane Morrow');
        await expect(block(page).locator('.studio-user-switch')).toContainText('Signed in as');
      }
    });
  }

  const answers = [
    ['a user without a role shows the name alone', { user: { id: 7, name: 'Guest desk' } }, 'Guest desk', { id: 7 }],
    ['no user record reads "No user"', null, 'No user', {}],
    ['a user named nowhere reads "No user"', { user: null, users: [], studio: { enabled: false } }, 'No user', {}],
    ['one name offered shows no switcher', { user: { id: 'u-1', name: 'Ada', role: 'contributor' }, users: ['Ada'], studio: { enabled: false } }, 'Ada · contributor', { id: 'u-1', role: 'contributor' }],
    ['team sign-in shows no switcher however many names', { user: { id: 'u-1', name: 'Ada', role: 'admin', studio: true }, users: ['Ada', 'Bo', 'Cy'], studio: { enabled: true } }, 'Ada · admin', { id: 'u-1', role: 'admin' }],
  ];
  for (const [name, answer, line, published] of answers) {
    test(name, async ({ page, fake }) => {
      fake.on('GET /api/me').reply(200, answer);
      await watchUserEvents(page);
      await openLibrary(page);
      await openAccountMenu(page);
      await expect(block(page).locator('.studio-user-identity')).toHaveText(line);
      await expect(block(page).locator('select')).toHaveCount(0);
      expect(await userEvents(page)).toEqual([published]);
      await openStudioTools(page);
      await expect(page.locator('#open-admin-console')).toBeVisible({ visible: published.role === 'admin' });
    });
  }

  // Team sign-in is on only when the sign-in settings (the answer's `studio`, else the user's) say
  // `enabled`; a bare `true` marks a studio account, not the sign-in mode.
  const settings = [
    ['a bare record marked as a studio account', { id: 'u-1', name: 'Ada', role: 'admin', studio: true }, false],
    ['a bare record whose settings enable team sign-in', { id: 'u-1', name: 'Ada', role: 'admin', studio: { enabled: true } }, true],
    ['a bare record whose settings do not', { id: 'u-1', name: 'Ada', role: 'admin', studio: { enabled: false } }, false],
    ['an answer without settings takes the user\'s', { user: { id: 'u-1', name: 'Ada', role: 'admin', studio: { enabled: true } }, users: ['Ada', 'Bo'] }, true],
    ['an answer without settings whose user is only marked', { user: { id: 'u-1', name: 'Ada', role: 'admin', studio: true }, users: ['Ada', 'Bo'] }, false],
    ['the answer\'s settings come before the user\'s', { user: { id: 'u-1', name: 'Ada', role: 'admin', studio: { enabled: true } }, users: ['Ada', 'Bo'], studio: { enabled: false } }, false],
  ];
  for (const [name, answer, team] of settings) {
    test(`sign-in mode: ${name}`, async ({ page, fake }) => {
      fake.on('GET /api/me').reply(200, answer);
      await openLibrary(page);
      await openAccountMenu(page);
      await expect(block(page).locator('.studio-user-identity')).toHaveText('Ada · admin');
      await expect(block(page).getByRole('button', { name: 'Sign out' })).toHaveCount(team ? 1 : 0);
      await expect(chip(page)).toHaveText(team ? 'STUDIO' : 'LOCAL PREVIEW');
      const offered = Array.isArray(answer.users) && !team ? 1 : 0;
      await expect(block(page).locator('.studio-user-switch')).toHaveCount(offered);
    });
  }

  for (const teamSignIn of [false, true]) {
    test(`the identity block is filled even when redrawing the cards for the role fails${teamSignIn ? ' (team sign-in)' : ''}`, async ({ page, fake }) => {
      fake.reset({ ...SMALL_STUDIO, teamSignIn });
      const identity = fake.on('GET /api/me').hold();
      await watchUserEvents(page);
      await openLibrary(page);
      await openAccountMenu(page);
      // A later layer that wraps the selection controls fails while the role is applied.
      await page.evaluate(() => {
        window.renderSelection = () => {
          throw new Error('Selection controls unavailable');
        };
      });
      identity.release();
      await expect(block(page).locator('.studio-user-identity')).toHaveText('Olvar Renn · admin');
      await expect(block(page).locator('.studio-user-switch')).toHaveCount(teamSignIn ? 0 : 1);
      await expect(block(page).getByRole('button', { name: 'Sign out' })).toHaveCount(teamSignIn ? 1 : 0);
      await expect(chip(page)).toHaveText(teamSignIn ? 'STUDIO' : 'LOCAL PREVIEW');
      await expect(page.locator('#toast')).toHaveText('Selection controls unavailable');
      await expect(page.locator('#toast')).toHaveClass(/error/);
      expect(await userEvents(page)).toEqual([{ id: 'u-olvar', role: 'admin' }]);
      await openStudioTools(page);
      await expect(page.locator('#open-admin-console')).toBeVisible();
    });
  }

  test('a failed request shows its message and publishes nothing', async ({ page, fake, pageGuard }) => {
    allowFailedAnswer(pageGuard, 503);
    fake.on('GET /api/me').fail(503, 'Account directory offline');
    await watchUserEvents(page);
    await openLibrary(page);
    await openAccountMenu(page);
    await expect(block(page)).toHaveText('Account directory offline');
    expect(await userEvents(page)).toEqual([]);
    expect(await page.evaluate(() => [window.studioIdentity, window.studioRole])).toEqual([undefined, undefined]);
    await expect(page.locator('#open-admin-console')).toBeHidden();
  });

  test('hostile names stay text', async ({ page, fake }) => {
    fake.reset({ ...SMALL_STUDIO, hostile: true });
    await openLibrary(page);
    await openAccountMenu(page);
    await expect(block(page).locator('.studio-user-identity')).toContainText('Olvar Renn');
    expect(await page.evaluate(() => window.__neskHostile)).toBeUndefined();
    await expect(block(page).locator('option')).toHaveCount(5);
  });
});

test.describe('changing who is signed in', () => {
  test('choosing another name switches to it and reloads the page', async ({ page, fake }) => {
    await openLibrary(page);
    await openAccountMenu(page);
    const select = block(page).getByRole('combobox', { name: 'Switch user' });
    const reloaded = page.waitForEvent('load');
    await select.selectOption('Kesp Varro');
    await reloaded;
    await expect(page.locator('#grid .card').first()).toBeVisible();
    await openAccountMenu(page);
    await expect(block(page).locator('.studio-user-identity')).toHaveText('Kesp Varro · librarian');
    expect(fake.requests('POST /api/me').map((r) => r.json)).toEqual([{ name: 'Kesp Varro' }]);
    await expect(block(page).getByRole('combobox', { name: 'Switch user' })).toHaveValue('Kesp Varro');
  });

  test('choosing the current name sends nothing', async ({ page, fake }) => {
    await openLibrary(page);
    await openAccountMenu(page);
    const select = block(page).getByRole('combobox', { name: 'Switch user' });
    await select.evaluate((s) => s.dispatchEvent(new Event('change')));
    await settle(page);
    expect(fake.requests('POST /api/me')).toHaveLength(0);
    await expect(select).toBeEnabled();
  });

  for (const [refusal, shown] of [['Switching is paused during the backup', 'Switching is paused during the backup'], ['', 'Could not switch user.']]) {
    test(`a refused switch shows "${shown}" and restores the switcher`, async ({ page, fake, pageGuard }) => {
      allowFailedAnswer(pageGuard, 400);
      fake.on('POST /api/me').fail(400, refusal);
      await openLibrary(page);
      await openAccountMenu(page);
      const select = block(page).getByRole('combobox', { name: 'Switch user' });
      await select.selectOption('Ivo Petrel');
      await expect(page.locator('#toast')).toHaveText(shown);
      await expect(page.locator('#toast')).toHaveClass(/error/);
      await expect(select).toHaveValue('Olvar Renn');
      await expect(select).toBeEnabled();
    });
  }

  test('"Sign out" ends the session and goes to the sign-in page', async ({ page, fake, pageGuard }) => {
    allowFailedAnswer(pageGuard, 401); // pictures still loading when the session ends
    fake.reset({ ...SMALL_STUDIO, teamSignIn: true });
    // The sign-in page is not one of the front end's files; a stand-in answers for it.
    await page.route('**/login', (route) => route.fulfill({ contentType: 'text/html', body: '<title>Sign in</title>' }));
    await openLibrary(page);
    await openAccountMenu(page);
    await press(block(page).getByRole('button', { name: 'Sign out' }));
    await expect(page).toHaveURL(/\/login$/);
    expect(fake.requests('POST /api/logout').map((r) => r.json)).toEqual([{}]);
    expect(fake.signedOut).toBe(true);
  });

  test('a failed sign-out stays on the page and says nothing', async ({ page, fake, pageGuard }) => {
    allowFailedAnswer(pageGuard, 500);
    fake.reset({ ...SMALL_STUDIO, teamSignIn: true });
    fake.on('POST /api/logout').fail(500, 'Session store offline');
    await openLibrary(page);
    await openAccountMenu(page);
    const address = page.url();
    const answer = page.waitForResponse((r) => r.url().endsWith('/api/logout'));
    await press(block(page).getByRole('button', { name: 'Sign out' }));
    await settle(page, await answer);
    expect(page.url()).toBe(address);
    await expect(page.locator('#toast')).toBeHidden();
  });
});

test.describe('the identity and the first catalogue answer in either order', () => {
  test.use({ studio: { ...SMALL_STUDIO, role: 'viewer' } });

  test('identity after the catalogue: cards, selection and the open inspector follow the role', async ({ page, fake }) => {
    const identity = fake.on('GET /api/me').hold();
    await watchUserEvents(page);
    await openLibrary(page);
    await openAccountMenu(page);
    const [a] = await cardIds(page, 1);
    await press(card(page, a).locator('.card-select'));
    await expect(page.locator('#bulk')).toBeEnabled();
    await inspectCard(page, a);
    await expect(page.locator('#edit-one')).toBeEnabled();
    identity.release();
    await expect.poll(() => userEvents(page)).toEqual([{ id: 'u-mara', role: 'viewer' }]);
    await expect(page.locator('#bulk')).toBeDisabled();
    await expect(card(page, a).locator('.card-select')).toBeChecked();
    await expect(page.locator('#edit-one')).toBeDisabled();
    await expect(page.locator('#teach-one')).toBeDisabled();
    await expect(page.locator('#history')).not.toHaveText('Loading…');
  });

  test('identity before the catalogue: the first render already follows the role', async ({ page, fake }) => {
    const catalogue = fake.on('GET /api/catalog').hold();
    await watchUserEvents(page);
    await page.goto('/');
    await catalogue.waitForHeld();
    await expect.poll(() => userEvents(page)).toEqual([{ id: 'u-mara', role: 'viewer' }]);
    catalogue.open();
    await expect(page.locator('#grid .card').first()).toBeVisible();
    const [a] = await cardIds(page, 1);
    await press(card(page, a).locator('.card-select'));
    await expect(page.locator('#selection-count')).toHaveText('1 selected');
    await expect(page.locator('#bulk')).toBeDisabled();
  });
});

test.describe('session activity', () => {
  // Lets a test hide and show the page as the browser would.
  async function controlVisibility(page) {
    await page.addInitScript(() => {
      let hidden = false;
      Object.defineProperty(Document.prototype, 'visibilityState', { configurable: true, get: () => (hidden ? 'hidden' : 'visible') });
      Object.defineProperty(Document.prototype, 'hidden', { configurable: true, get: () => hidden });
      window.__setHidden = (value) => {
        hidden = value;
        document.dispatchEvent(new Event('visibilitychange'));
      };
    });
  }

  async function start(page, studio, fake) {
    fake.reset({ ...SMALL_STUDIO, ...studio });
    const reports = [];
    page.on('request', (r) => r.url().endsWith('/api/session/activity') && reports.push(r.postDataJSON()));
    await controlVisibility(page);
    await watchUserEvents(page);
    await page.clock.install();
    await openLibrary(page);
    await openAccountMenu(page);
    await expect.poll(() => userEvents(page)).toHaveLength(1);
    return reports;
  }

  // An input of the user, then time for the page to act on it.
  async function input(page, kind) {
    if (kind === 'pointer') await page.locator('body').dispatchEvent('pointerdown');
    else if (kind === 'key') await page.keyboard.press('Shift');
    else await page.mouse.wheel(0, 10);
    await settle(page);
  }

  test('a studio account reports its first input, then at most once a minute while visible', async ({ page, fake }) => {
    const reports = await start(page, { teamSignIn: true }, fake);
    expect(reports).toHaveLength(0);
    // A report reaches the test a little after the page sent it, so the ones that must come are
    // waited for; the ones that must not come are judged once the page has settled.
    await input(page, 'pointer');
    await expect.poll(() => reports).toEqual([{}]);
    await page.clock.fastForward(30000);
    await input(page, 'key');
    expect(reports).toHaveLength(1);
    await page.clock.fastForward(30000);
    await input(page, 'wheel');
    await expect.poll(() => reports.length).toBe(2);

    await page.evaluate(() => window.__setHidden(true));
    await page.clock.fastForward(61000);
    await input(page, 'pointer');
    expect(reports).toHaveLength(2);
    await page.evaluate(() => window.__setHidden(false));
    await expect.poll(() => reports.length).toBe(3);
    await expect.poll(() => fake.state.sessionActivity.length).toBe(3);
  });

  test('a local account never reports activity', async ({ page, fake }) => {
    const reports = await start(page, { teamSignIn: false }, fake);
    for (const kind of ['pointer', 'key', 'wheel']) {
      await input(page, kind);
      await page.clock.fastForward(61000);
    }
    await page.evaluate(() => window.__setHidden(true));
    await page.evaluate(() => window.__setHidden(false));
    await settle(page);
    expect(reports).toHaveLength(0);
  });

  test('nothing is reported before the user is known', async ({ page, fake }) => {
    fake.reset({ ...SMALL_STUDIO, teamSignIn: true });
    const identity = fake.on('GET /api/me').hold();
    const reports = [];
    page.on('request', (r) => r.url().endsWith('/api/session/activity') && reports.push(r));
    await openLibrary(page);
    await openAccountMenu(page);
    await identity.waitForHeld();
    await input(page, 'pointer');
    expect(reports).toHaveLength(0);
    identity.release();
    await expect(block(page).locator('.studio-user-identity')).toHaveText('Olvar Renn · admin');
    await input(page, 'pointer');
    expect(reports).toHaveLength(1);
  });
});
