// Puts the page into the states the style sheets distinguish: the boot screen, the plain page the
// first catalogue answer reveals, and the layout shell's working frame with sample cards drawn by
// the page's own card script from the fake studio.
'use strict';
const { expect } = require('@playwright/test');

// Serves the page without the layout shell (its script answers empty) until the returned function
// is called: for checks of the skeleton and of the markup the core scripts draw.
async function withoutShell(page) {
  const handler = (route) => route.fulfill({ status: 200, contentType: 'text/javascript', body: '' });
  await page.route('**/design.js', handler);
  return () => page.unroute('**/design.js', handler);
}

// The plain page: what the user sees once the first answer lifted the boot screen, without the
// layout shell so the skeleton's own looks can be checked.
async function openPlainPage(page) {
  const restore = await withoutShell(page);
  await page.goto('/');
  await restore();
  await page.evaluate(() => {
    document.body.classList.remove('app-loading');
    document.getElementById('boot-screen').hidden = true;
  });
}

// The first catalogue page, cut to `count` assets and varied so that every card state shows: the
// first card carries a match reason, the second is starred, the third carries a source warning, the
// fourth and fifth are approved and have changes requested, and every sixth has no preview (the
// placeholder of a file without one).
async function sampleCatalogue(page, count) {
  let first = true;
  await page.route('**/api/catalog?*', async (route) => {
    const url = new URL(route.request().url());
    if (!first || url.searchParams.has('offset') || url.searchParams.has('limit')) return route.fallback();
    first = false;
    const response = await route.fetch();
    const answer = await response.json();
    answer.assets = answer.assets.slice(0, count).map((asset, index) => {
      if (index === 0) asset.matchReason = 'Title matches “moth”';
      if (index === 1) asset.starred = true;
      if (index === 2) asset.sourceState = { state: 'changed' };
      if (index === 3) asset.metadata.status = 'Approved';
      if (index === 4) asset.metadata.status = 'Changes requested';
      if (index % 6 === 5) asset.media = { ...(asset.media || {}), thumbnail: null, preview: null };
      return asset;
    });
    answer.hasMore = false;
    await route.fulfill({ response, json: answer });
  });
}

// The working frame with `count` sample cards in gallery view `view` (null: the default grid, as
// before the stored view is known).
async function openFrame(page, { view = 'mosaic', count = 12 } = {}) {
  await sampleCatalogue(page, count);
  await page.goto('/');
  await page.waitForFunction(
    (count) => document.body.classList.contains('design-v3') && document.body.hasAttribute('data-gallery-view')
      && !document.body.classList.contains('app-loading')
      && document.querySelectorAll('#grid > .card').length === count,
    count,
  );
  await setGalleryView(page, view);
  // Only pictures in the window load (the others are lazy and would never decode).
  await page.evaluate(() => Promise.all([...document.images]
    .filter((img) => img.getBoundingClientRect().top < window.innerHeight)
    .map((img) => img.decode().catch(() => {}))));
}

// Sets the layout shell's gallery view (null: the default grid).
async function setGalleryView(page, view) {
  await page.evaluate((value) => {
    if (value) window.setGalleryView(value, false);
    else delete document.body.dataset.galleryView;
  }, view);
}

// Opens the inspector column the way the inspector script does.
async function openInspector(page, width) {
  await page.evaluate((value) => {
    if (value) document.documentElement.style.setProperty('--inspector-width', `${value}px`);
    document.getElementById('inspector').hidden = false;
    document.body.classList.add('inspector-open');
  }, width);
}

async function rect(page, selector) {
  return page.locator(selector).first().evaluate((node) => {
    const box = node.getBoundingClientRect();
    return { x: box.x, y: box.y, width: box.width, height: box.height, right: box.right, bottom: box.bottom };
  });
}

// The top bar's height once the page variable that places content below it has caught up: the
// bar's observer writes it a frame after the bar changes (a new window width, fonts arriving).
async function settledHeaderHeight(page) {
  let height = 0;
  await expect.poll(() => page.locator('.rovov-topbar').evaluate((bar) => {
    const variable = document.documentElement.style.getPropertyValue('--vault-header-height');
    return [Math.ceil(bar.getBoundingClientRect().height), variable];
  }).then(([barHeight, variable]) => {
    height = barHeight;
    return variable === `${barHeight}px`;
  }), 'the page variable follows the top bar').toBe(true);
  return height;
}

async function styleOf(page, selector, properties, pseudo = null) {
  return page.locator(selector).first().evaluate(
    (node, { properties, pseudo }) => {
      const style = getComputedStyle(node, pseudo);
      return Object.fromEntries(properties.map((name) => [name, style.getPropertyValue(name)]));
    },
    { properties, pseudo },
  );
}

module.exports = { withoutShell, openPlainPage, openFrame, setGalleryView, openInspector, rect, settledHeaderHeight, styleOf };
