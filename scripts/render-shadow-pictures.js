#!/usr/bin/env node
// Renders the box shadows that the page draws as pictures when it is drawn on the processor (a
// blurred or offset box-shadow is redrawn there on every scrolled frame, a picture is not) and
// prints each as the border-image declarations that replace it, ready for the style sheets.
//
//   node scripts/render-shadow-pictures.js [NAME...]
//
// Each box is drawn by Chromium with its border, radius and shadows and no background, on a
// transparent page, once at one device pixel per CSS pixel and once at two (an image-set, so that
// neither density scales a picture while it draws); the picture is the box with the shadow's whole
// reach around it. Its nine slices keep the corners and stretch the edges, so one picture fits a
// box of any size at least twice the slice. The page keeps its own background under the picture.
'use strict';
const path = require('node:path');

const SCALES = [1, 2];

// reach: how far the drawing goes beyond the border box (top, right, bottom, left); slice: how
// deep the corners' drawing goes into the box; size: the drawn box, at least twice the slice.
const selectionBox = (border, shadow, reach) => ({
  css: `border: 1.5px solid ${border}; border-radius: 8px; box-shadow: ${shadow};`, size: 26, slice: 13, reach,
});
const SELECTION_SHADOW = '0 2px 6px rgba(0, 0, 0, 0.45), inset 0 0 0 1px rgba(0, 0, 0, 0.25)';
const BOXES = {
  'card-rest': {
    css: 'border: 1px solid transparent; border-radius: 10px; box-shadow: 0 1px 0 rgba(0, 0, 0, 0.3);',
    size: 40, slice: 12, reach: [0, 0, 1, 0],
  },
  'select-rest': selectionBox('rgba(255, 255, 255, 0.85)', SELECTION_SHADOW, [7, 9, 11, 9]),
  'select-hover': selectionBox('#fff', SELECTION_SHADOW, [7, 9, 11, 9]),
  'select-checked': selectionBox('#f4f2ee', '0 2px 10px rgba(0, 0, 0, 0.5)', [13, 15, 17, 15]),
  'gallery-panel': {
    css: 'border: 1px solid rgba(192, 200, 237, 0.22); border-top-color: rgba(227, 232, 255, 0.44); border-radius: 28px;'
      + ' box-shadow: inset 0 1px 0 rgba(255, 255, 255, 0.1), 0 26px 60px -24px rgba(6, 4, 10, 0.6);',
    size: 284, slice: 140, reach: [40, 66, 92, 66],
  },
};

async function render(pages, box) {
  const [top, right, bottom, left] = box.reach;
  const width = left + box.size + right;
  const height = top + box.size + bottom;
  const markup = `<!doctype html><style>html, body { margin: 0; background: transparent; }
    div { position: absolute; box-sizing: border-box; left: ${left}px; top: ${top}px; width: ${box.size}px; height: ${box.size}px; ${box.css} }
    </style><div></div>`;
  const pictures = [];
  for (const [scale, page] of pages) {
    await page.setContent(markup);
    const png = await page.screenshot({ clip: { x: 0, y: 0, width, height }, omitBackground: true });
    pictures.push(`url("data:image/png;base64,${png.toString('base64')}") ${scale}x`);
  }
  // Slices count the picture's own pixels, which an image-set counts at its 1x size.
  const slices = box.reach.map((reach) => reach + box.slice);
  const widths = slices.map((slice) => `${slice}px`);
  return [
    `border-image-source: image-set(${pictures.join(', ')});`,
    `border-image-slice: ${slices.join(' ')};`,
    `border-image-width: ${widths.join(' ')};`,
    `border-image-outset: ${box.reach.map((reach) => `${reach}px`).join(' ')};`,
  ];
}

async function main() {
  const names = process.argv.slice(2);
  for (const name of names) if (!BOXES[name]) throw new Error(`unknown box ${name}; known: ${Object.keys(BOXES).join(', ')}`);
  const { chromium } = require(path.join(__dirname, '..', 'node_modules', '@playwright', 'test'));
  const browser = await chromium.launch({
    executablePath: process.env.NESK_CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  try {
    const pages = [];
    for (const scale of SCALES) pages.push([scale, await browser.newPage({ viewport: { width: 800, height: 800 }, deviceScaleFactor: scale })]);
    for (const name of names.length ? names : Object.keys(BOXES)) {
      console.log(`/* ${name} */`);
      for (const line of await render(pages, BOXES[name])) console.log(`  ${line}`);
    }
  } finally {
    await browser.close();
  }
}

main().catch((error) => {
  console.error(`render-shadow-pictures: ${error.message}`);
  process.exitCode = 1;
});
