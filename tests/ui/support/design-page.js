// Puts the page into the states the style sheets distinguish: the boot screen, the plain page the
// first catalogue answer reveals, and the working frame of the layout shell with sample cards from
// the fake studio. While the real layout shell is not on the page, the stand-in of
// layout-frame.js builds the frame from the page's own elements.
'use strict';
const path = require('node:path');

const FRAME_SCRIPT = path.join(__dirname, 'layout-frame.js');
const STATUS_CLASS = { Approved: 'approved', 'In review': 'review', 'Changes requested': 'changes' };

// The plain page: what the user sees once the first answer lifted the boot screen.
async function openPlainPage(page) {
  await page.goto('/');
  await page.evaluate(() => {
    document.body.classList.remove('app-loading');
    document.getElementById('boot-screen').hidden = true;
  });
}

// The working frame with `count` sample cards in gallery view `view` (null: the default grid).
// Every sixth card shows the placeholder of a file without preview; the first carries a match
// reason, the second is starred and the third carries a source warning.
async function openFrame(page, { view = 'mosaic', count = 12 } = {}) {
  await page.goto('/');
  const shellPresent = await page.evaluate(() => document.body.classList.contains('design-v3'));
  if (shellPresent) return;
  await page.addScriptTag({ path: FRAME_SCRIPT });
  await page.evaluate(
    async ({ view, count, statusClass }) => {
      window.layoutFrame.build({ view });
      if (!view) delete document.body.dataset.galleryView;
      const answer = await (await fetch(`/api/catalog?limit=${count}`)).json();
      const assets = answer.assets.slice(0, count).map((asset, index) => {
        const file = asset.files[0] || {};
        const media = asset.media || {};
        return {
          id: asset.id,
          title: asset.metadata.title,
          image: index % 6 === 5 ? null : media.thumbnail || null,
          format: file.format || 'FILE',
          status: asset.metadata.status || '',
          statusClass: statusClass[asset.metadata.status] || '',
          completion: asset.metadata.completion,
          artist: asset.metadata.artists.join(', ') || 'Uncredited',
          studio: asset.metadata.studios.join(', ') || asset.metadata.kind || '',
          starred: index === 1 || Boolean(asset.starred),
          warning: index === 2 ? 'Source changed · review revision' : '',
          matchReason: index === 0 ? 'Title matches “moth”' : '',
          aspect: media.width && media.height ? media.width / media.height : 4 / 3,
        };
      });
      window.layoutFrame.renderCards(assets);
    },
    { view, count, statusClass: STATUS_CLASS },
  );
  await page.evaluate(() => Promise.all([...document.images].map((img) => img.decode().catch(() => {}))));
}

// Sets the layout shell's gallery view (null: the default grid).
async function setGalleryView(page, view) {
  await page.evaluate((value) => {
    if (value) window.layoutFrame.setGalleryView(value);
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

async function styleOf(page, selector, properties, pseudo = null) {
  return page.locator(selector).first().evaluate(
    (node, { properties, pseudo }) => {
      const style = getComputedStyle(node, pseudo);
      return Object.fromEntries(properties.map((name) => [name, style.getPropertyValue(name)]));
    },
    { properties, pseudo },
  );
}

module.exports = { openPlainPage, openFrame, setGalleryView, openInspector, rect, styleOf };
