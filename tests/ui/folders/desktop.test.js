// Opening and revealing files of the folder browser through the desktop host, and its context menu.
'use strict';
const { test } = require('../harness/fixtures');
const { expect, FOLDERS_STUDIO, rowByName, errorLine, openFolders, enter } = require('./helpers');

test.use({ studio: FOLDERS_STUDIO });

const menu = (page) => page.locator('#folders-context-menu');

async function openArt(page) {
  await openFolders(page);
  await enter(page, 'Art', '/share/Art');
}

test('the context menu opens at the pointer and runs Open and Reveal with the server path', async ({ page, bridge }) => {
  await openArt(page);
  const target = rowByName(page, 'brief.pdf');
  const box = await target.boundingBox();
  await target.click({ button: 'right', position: { x: 20, y: 30 } });
  await expect(menu(page)).toBeVisible();
  const placed = await menu(page).boundingBox();
  // The pointer lands on whole pixels, the tile may sit between them.
  expect(Math.abs(placed.x - (box.x + 20))).toBeLessThanOrEqual(1);
  expect(Math.abs(placed.y - (box.y + 30))).toBeLessThanOrEqual(1);
  await expect(menu(page).locator('button')).toHaveText(['Open', 'Reveal in Finder']);
  await menu(page).locator('[data-action="open"]').click();
  await expect(menu(page)).toBeHidden();
  await expect.poll(() => bridge.callsOf('open_file').map((c) => c.args)).toEqual([{ path: '/share/Art/brief.pdf' }]);

  await rowByName(page, 'README').click({ button: 'right' });
  await menu(page).locator('[data-action="reveal"]').click();
  await expect.poll(() => bridge.callsOf('reveal_file').map((c) => c.args)).toEqual([{ path: '/share/Art/README' }]);
  await expect(errorLine(page)).toBeHidden();
  // Folders have no menu of their own.
  await rowByName(page, 'Characters').click({ button: 'right' });
  await expect(menu(page)).toBeHidden();
});

test('a refused command shows the host text in the error line', async ({ page, bridge }) => {
  bridge.refuse('open_file', 'File not found on this machine: /Volumes/Art/brief.pdf. Check the SMB mount at /Volumes/Art.');
  await openArt(page);
  await rowByName(page, 'brief.pdf').click({ button: 'right' });
  await menu(page).locator('[data-action="open"]').click();
  await expect(errorLine(page)).toHaveText('File not found on this machine: /Volumes/Art/brief.pdf. Check the SMB mount at /Volumes/Art.');
});

test('in a plain browser the desktop actions say they need the app', async ({ page }) => {
  await openArt(page);
  await rowByName(page, 'README').click({ button: 'right' });
  await menu(page).locator('[data-action="reveal"]').click();
  await expect(errorLine(page)).toHaveText('Desktop actions are only available in the Nesk Rovov app.');
});

test.describe('the context menu hides', () => {
  const ways = {
    'on a click elsewhere': (page) => page.locator('#folders-stats').click(),
    'on scrolling': (page) => page.locator('#folders-content').evaluate((node) => node.dispatchEvent(new Event('scroll'))),
    'when the window loses the focus': (page) => page.evaluate(() => window.dispatchEvent(new Event('blur'))),
    'on Escape': (page) => page.keyboard.press('Escape'),
  };
  for (const [name, hide] of Object.entries(ways)) {
    test(name, async ({ page, bridge }) => {
      await openArt(page);
      await rowByName(page, 'cover.JPG').click({ button: 'right' });
      await expect(menu(page)).toBeVisible();
      await hide(page);
      await expect(menu(page)).toBeHidden();
      expect(bridge.calls).toHaveLength(0);
    });
  }
});
