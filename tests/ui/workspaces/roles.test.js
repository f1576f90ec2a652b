// What each role is offered in the rail, the side entries and the Studio tools menu, before and after
// the identity is known, and every workspace chosen by every role.
'use strict';
const { test } = require('../harness/fixtures');
const {
  expect, SMALL_STUDIO, WORKSPACES, ROLES, allowFailedAnswer, main, openLibrary, choose, pressedRail, shownAs,
} = require('./helpers');

test.use({ studio: SMALL_STUDIO });

const everyone = ROLES;
const editors = ['contributor', 'reviewer', 'librarian', 'admin'];
const curators = ['librarian', 'admin'];

// [entry, the roles that see it]
const GATES = [
  ['button[data-workspace="find"]', everyone],
  ['button[data-workspace="tag"]', editors],
  ['button[data-workspace="clean"]', curators],
  ['button[data-workspace="deliver"]', everyone],
  ['button[data-workspace="collections"]', everyone],
  ['button[data-workspace="folders"]', everyone],
  ['#open-duplicates', curators],
  ['#open-operations', curators],
  ['#open-vocabulary-admin', curators],
  ['#manage-searches', curators],
  ['#open-quality', ['reviewer', 'admin']],
  ['#open-ai', editors],
  ['#bulk', editors],
  ['#save-search', editors],
  ['[data-quick="review"]', editors],
  ['#shared-curation', []],
  ['.sidebar-footer', ['admin']],
  ['#open-admin-console', ['admin']],
  ['#open-updates', []],
  ['#studio-tools', editors],
];

// Every entry of the table, as shown (true) or hidden (false) by its `hidden` state: the layout may
// place an entry in a closed menu, so what counts is whether the page offers it.
const offered = (page) => page.evaluate((selectors) => Object.fromEntries(selectors.map((selector) => {
  const element = document.querySelector(selector);
  return [selector, element ? !element.hidden : 'missing'];
})), GATES.map(([selector]) => selector));

const expectedFor = (role) => Object.fromEntries(GATES.map(([selector, roles]) => [selector, roles.includes(role)]));

test('the Studio tools menu holds its six entries in order, under its own summary', async ({ page }) => {
  await openLibrary(page);
  const menu = page.locator('#studio-tools');
  await expect(menu).toHaveJSProperty('open', false);
  expect(await menu.evaluate((details) => [...details.children].map((el) => el.id || el.localName))).toEqual([
    'summary', 'open-ai', 'open-operations', 'open-vocabulary-admin', 'open-updates', 'open-quality', 'open-admin-console',
  ]);
  await expect(menu.locator('summary')).toHaveText(/Studio/);
});

test('before the identity is known every role-gated entry is offered as to a viewer', async ({ page, fake }) => {
  const me = fake.on('GET /api/me').hold();
  await openLibrary(page, { role: false });
  await me.waitForHeld();
  expect(await offered(page)).toEqual(expectedFor('viewer'));
  me.release();
  await expect.poll(() => page.evaluate(() => window.studioRole || null)).toBe('admin');
  await expect.poll(() => offered(page)).toEqual(expectedFor('admin'));
});

test('when the identity cannot be read the page stays with a viewer’s entries', async ({ page, fake, pageGuard }) => {
  allowFailedAnswer(pageGuard, 500);
  fake.on('GET /api/me').fail(500, 'identity service down');
  await openLibrary(page, { role: false });
  await expect(page.locator('#studio-user')).toHaveText('identity service down');
  expect(await offered(page)).toEqual(expectedFor('viewer'));
});

for (const role of ROLES) {
  test(`the ${role} role: its entries, and every workspace it is offered`, async ({ page, fake }) => {
    fake.reset({ ...SMALL_STUDIO, role });
    await openLibrary(page);
    await expect.poll(() => offered(page)).toEqual(expectedFor(role));

    const visible = await page.locator('button[data-workspace]').evaluateAll((buttons) =>
      buttons.filter((b) => !b.hidden).map((b) => b.getAttribute('data-workspace')));
    expect(visible).toEqual(WORKSPACES.filter((name) => expectedFor(role)[`button[data-workspace="${name}"]`]));

    for (const name of visible) {
      await choose(page, name);
      await expect(page.locator('body')).toHaveAttribute('data-workspace', name);
      expect(await pressedRail(page)).toEqual(Object.fromEntries(WORKSPACES.map((w) => [w, String(w === name)])));
      await expect(page.locator('#collections-workspace')).toHaveJSProperty('hidden', name !== 'collections');
      const surface = { tag: 'annotation-dialog', clean: 'organize-dialog', deliver: 'exports-dialog' }[name];
      if (surface) {
        await expect.poll(() => shownAs(page, surface)).toBe('surface');
        await expect(page.locator('#grid')).toBeHidden();
      }
      expect(await main(page).evaluate((m) => [m.classList.contains('task-active'), m.classList.contains('collections-active')]))
        .toEqual([Boolean(surface), name === 'collections']);
      // No dialog of another workspace stays open.
      const open = await page.locator('dialog[open]').evaluateAll((dialogs) => dialogs.map((d) => d.id));
      expect(open).toEqual(surface ? [surface] : []);
    }
    await expect.poll(() => fake.requests('POST /api/personal').filter((e) => e.json.layout).map((e) => e.json.layout.workspace))
      .toEqual(visible);
  });
}
