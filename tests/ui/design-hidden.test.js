// The `hidden` attribute hides an element in every state of the page, whatever display rule the
// style sheets (or a style block a script injects) give it.
'use strict';
const { test, expect, expectHiddenNotRendered, expectHiddenAlwaysWins } = require('./harness/fixtures');
const { openPlainPage, openFrame, setGalleryView, openInspector } = require('./support/design-page');

// Each test reads many computed values; give it room on a busy machine.
test.describe.configure({ timeout: 60000 });

const VIEWS = [null, 'mosaic', 'preview', 'list'];
const WORKSPACES = ['find', 'tag', 'clean', 'deliver', 'collections', 'folders'];

async function checkBoth(page, state) {
  await expectHiddenNotRendered(page, state);
  await expectHiddenAlwaysWins(page, state);
}

test('the boot screen and the plain page', async ({ page }) => {
  await page.goto('/');
  await checkBoth(page, 'the boot screen');
  await openPlainPage(page);
  await checkBoth(page, 'the plain page');
  await openInspector(page);
  await checkBoth(page, 'the plain page with the inspector');
});

for (const width of [1400, 600]) {
  test(`the working frame at ${width}px: every gallery view, with and without the inspector`, async ({ page }) => {
    test.slow();
    await page.setViewportSize({ width, height: 900 });
    await openFrame(page);
    for (const inspector of [false, true]) {
      if (inspector) await openInspector(page);
      for (const view of VIEWS) {
        await setGalleryView(page, view);
        await checkBoth(page, `${width}px, view ${view || 'default'}, inspector ${inspector}`);
      }
    }
  });
}

test('the working frame while a task surface or the collections panel replaces the gallery', async ({ page }) => {
  await openFrame(page);
  for (const mainState of ['task-active', 'collections-active']) {
    await page.evaluate((cls) => {
      document.getElementById('library-main').className = cls;
    }, mainState);
    await checkBoth(page, mainState);
  }
});

test('the working frame in every workspace, with its menus open', async ({ page }) => {
  test.slow();
  await openFrame(page);
  await page.evaluate(() => {
    for (const menu of document.querySelectorAll('.rovov-top-actions details')) menu.open = true;
    for (const group of document.querySelectorAll('.windows-content details')) group.open = true;
  });
  for (const workspace of WORKSPACES) {
    await page.evaluate((name) => {
      document.body.dataset.workspace = name;
    }, workspace);
    await checkBoth(page, `workspace ${workspace}`);
  }
});

// With the host bridge, as in the desktop program, the Settings entry shows and serves as the
// element that the injected rule does reach.
test('a hidden element stays hidden against injected important rules and inline styles', async ({ page, bridge }) => {
  await openFrame(page);
  // The signed-in role decides whether the admin entry shows, so it is hidden here only after that.
  await page.waitForFunction(() => window.studioRole !== undefined);
  await page.evaluate(() => {
    const style = document.createElement('style');
    style.textContent = 'body .sidebar button.nav, #open-admin-console { display: flex !important; }';
    document.head.append(style);
    for (const menu of document.querySelectorAll('details')) menu.open = true;
    document.getElementById('open-duplicates').hidden = true;
    document.getElementById('open-admin-console').hidden = true;
    document.getElementById('toast').style.display = 'block';
  });
  for (const id of ['open-duplicates', 'open-admin-console', 'toast']) {
    await expect(page.locator(`#${id}`)).toBeHidden();
  }
  await expect(page.locator('#open-nesk-settings')).toHaveCSS('display', 'flex');
  await expectHiddenNotRendered(page, 'the frame with an injected important rule');
});
