// Steps the layout shell suites share: the page once the shell is built and the first catalogue
// answer drawn, the shell's menus, and what the page asked the server.
'use strict';
const { expect: baseExpect } = require('../harness/fixtures');
const { settle, pauseClock } = require('../support/library');

// A loaded machine can take seconds to draw the page.
const expect = baseExpect.configure({ timeout: 15000 });

const SHELL_STUDIO = Object.freeze({ assets: 40, pageSize: 12 });

// Opens the page and waits for the shell, the first catalogue answer and the gallery view. The page's
// load event can wait on pictures a test holds back, so the gates are the page's own.
async function openShell(page, { clock = false, address = '/' } = {}) {
  if (clock) await page.clock.install();
  await page.goto(address, { waitUntil: 'domcontentloaded' });
  await expect(page.locator('body')).toHaveClass(/design-v3/);
  await expect(page.locator('body')).not.toHaveClass(/app-loading/);
  await expect(page.locator('body')).toHaveAttribute('data-gallery-view', /./);
  await expect(page.locator('#grid > .card').first()).toBeAttached();
  if (clock) await pauseClock(page);
}

// Opens the Windows or Account menu by its summary.
async function openMenu(page, name) {
  const menu = page.locator(name === 'account' ? '#rovov-account' : '#rovov-windows');
  if (!(await menu.evaluate((node) => node.open))) await menu.locator(':scope > summary').click();
  await expect(menu).toHaveAttribute('open', '');
  return menu;
}

// The texts of a container's children (collapsed whitespace), in order.
const childTexts = (locator) => locator.evaluate((node) => [...node.children].map((child) => child.textContent.replace(/\s+/g, ' ').trim()));

// The layout patches the page stored, in order.
const layoutWrites = (fake) => fake.requests('POST /api/personal').map((entry) => entry.json && entry.json.layout).filter(Boolean);

// Puts a stored layout into the signed-in account's personal state.
function storeLayout(fake, layout) {
  fake.state.personal.set(fake.state.user.id, { version: 1, basket: [], layout, recents: [] });
}

module.exports = { expect, SHELL_STUDIO, openShell, openMenu, childTexts, settle, layoutWrites, storeLayout };
