#!/usr/bin/env node
// Draws the page's eight images (original art, no third-party pictures) and writes them into ui/.
// Run by hand after changing the art; the results are committed:
//
//   node tests/assets-src/make-images.js
//
// The pictures are drawn on a canvas in headless Chromium from seeded random numbers, so the same
// Chromium draws the same pixels. PNGs are encoded here with the colour type each file needs (RGB,
// or grey with alpha for the grain); JPEGs come from the canvas encoder.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('@playwright/test');
const { encodePng } = require('../fake-upstream/lib/png');
const { createRandom } = require('../fake-upstream/lib/random');

const UI = path.resolve(__dirname, '..', '..', 'ui');
const CHROMIUM = process.env.NESK_CHROMIUM || '/usr/bin/chromium';

// Runs inside the page: every drawing function of the art, keyed by name.
function installArt() {
  const rng = (seed) => {
    let a = seed >>> 0;
    return () => {
      a = (a + 0x6d2b79f5) >>> 0;
      let t = Math.imul(a ^ (a >>> 15), a | 1);
      t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
  };
  const canvasOf = (width, height) => {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    return [canvas, canvas.getContext('2d', { willReadFrequently: true })];
  };
  const linear = (ctx, x0, y0, x1, y1, stops) => {
    const g = ctx.createLinearGradient(x0, y0, x1, y1);
    stops.forEach(([at, colour]) => g.addColorStop(at, colour));
    return g;
  };
  const radial = (ctx, x, y, r, stops) => {
    const g = ctx.createRadialGradient(x, y, 0, x, y, r);
    stops.forEach(([at, colour]) => g.addColorStop(at, colour));
    return g;
  };
  // A ridge line across the picture: y positions from a smoothed random walk.
  const ridge = (ctx, random, width, height, base, amplitude, colour) => {
    ctx.fillStyle = colour;
    ctx.beginPath();
    ctx.moveTo(0, height);
    let y = base;
    let slope = 0;
    for (let i = 0; i <= 48; i++) {
      const x = (i * width) / 48;
      slope = slope * 0.7 + (random() - 0.5) * amplitude;
      y = Math.max(base - amplitude * 2, Math.min(base + amplitude, y + slope));
      ctx.lineTo(x, y);
    }
    ctx.lineTo(width, height);
    ctx.closePath();
    ctx.fill();
  };
  const lanterns = (ctx, random, count, area, radius) => {
    for (let i = 0; i < count; i++) {
      const x = area.x + random() * area.w;
      const y = area.y + random() * area.h;
      const r = radius * (0.5 + random());
      ctx.fillStyle = radial(ctx, x, y, r * 4, [[0, 'rgba(255,214,140,0.55)'], [1, 'rgba(255,214,140,0)']]);
      ctx.fillRect(x - r * 4, y - r * 4, r * 8, r * 8);
      ctx.fillStyle = '#ffe3a8';
      ctx.beginPath();
      ctx.arc(x, y, r, 0, Math.PI * 2);
      ctx.fill();
    }
  };

  // The brand mark: a dot-matrix "N" (5 by 7 dots) lit from indigo to lime on the page's dark ground.
  const brand = (size) => {
    const [canvas, ctx] = canvasOf(size, size);
    ctx.fillStyle = '#0c0d10';
    ctx.fillRect(0, 0, size, size);
    ctx.fillStyle = radial(ctx, size * 0.5, size * 0.42, size * 0.7, [[0, '#1d2030'], [1, '#0c0d10']]);
    ctx.fillRect(0, 0, size, size);
    const columns = 5;
    const rows = 7;
    const pitch = size / 9.2;
    const left = (size - pitch * (columns - 1)) / 2;
    const top = (size - pitch * (rows - 1)) / 2;
    const glyph = ['X...X', 'X...X', 'XX..X', 'X.X.X', 'X..XX', 'X...X', 'X...X'];
    const on = (c, r) => glyph[r][c] === 'X';
    for (let r = 0; r < rows; r++) {
      for (let c = 0; c < columns; c++) {
        const x = left + c * pitch;
        const y = top + r * pitch;
        if (on(c, r)) {
          const t = (c / (columns - 1) + r / (rows - 1)) / 2;
          const colour = `rgb(${Math.round(124 + (220 - 124) * t)},${Math.round(140 + (242 - 140) * t)},${Math.round(248 + (90 - 248) * t)})`;
          ctx.fillStyle = radial(ctx, x, y, pitch * 0.9, [[0, colour.replace('rgb', 'rgba').replace(')', ',0.35)')], [1, 'rgba(12,13,16,0)']]);
          ctx.fillRect(x - pitch, y - pitch, pitch * 2, pitch * 2);
          ctx.fillStyle = colour;
        } else {
          ctx.fillStyle = '#1e2026';
        }
        ctx.beginPath();
        ctx.arc(x, y, pitch * 0.36, 0, Math.PI * 2);
        ctx.fill();
      }
    }
    return canvas;
  };

  // Hollowfen Marsh at dusk: layered hills, a low moon, reeds and lanterns on the water.
  const marsh = (width, height, seed) => {
    const random = rng(seed);
    const [canvas, ctx] = canvasOf(width, height);
    ctx.fillStyle = linear(ctx, 0, 0, 0, height, [[0, '#141733'], [0.45, '#3a3560'], [0.62, '#c9826a'], [0.66, '#2a3140'], [1, '#0e1418']]);
    ctx.fillRect(0, 0, width, height);
    ctx.fillStyle = radial(ctx, width * 0.68, height * 0.5, width * 0.12, [[0, '#fff1d0'], [0.55, '#f6d7a0'], [1, 'rgba(246,215,160,0)']]);
    ctx.fillRect(0, 0, width, height);
    ridge(ctx, random, width, height, height * 0.56, height * 0.02, '#2b2a4a');
    ridge(ctx, random, width, height, height * 0.6, height * 0.015, '#1d2236');
    ctx.fillStyle = linear(ctx, 0, height * 0.62, 0, height, [[0, 'rgba(201,130,106,0.35)'], [1, 'rgba(14,20,24,0)']]);
    ctx.fillRect(0, height * 0.62, width, height * 0.38);
    ctx.strokeStyle = 'rgba(10,14,18,0.85)';
    for (let i = 0; i < 140; i++) {
      const x = random() * width;
      const h = height * (0.08 + random() * 0.18);
      ctx.lineWidth = 1 + random() * 3;
      ctx.beginPath();
      ctx.moveTo(x, height);
      ctx.quadraticCurveTo(x + (random() - 0.5) * 40, height - h * 0.6, x + (random() - 0.5) * 70, height - h);
      ctx.stroke();
    }
    lanterns(ctx, random, 14, { x: 0, y: height * 0.64, w: width, h: height * 0.2 }, width / 320);
    return canvas;
  };

  // Saltmere Harbour: banded sea, a sky-barge and a field of stars.
  const harbour = (width, height, seed) => {
    const random = rng(seed);
    const [canvas, ctx] = canvasOf(width, height);
    ctx.fillStyle = linear(ctx, 0, 0, 0, height, [[0, '#0b1a24'], [0.55, '#1f4b55'], [0.58, '#0f2d36'], [1, '#081218']]);
    ctx.fillRect(0, 0, width, height);
    for (let i = 0; i < 260; i++) {
      ctx.fillStyle = `rgba(230,240,255,${0.2 + random() * 0.6})`;
      ctx.fillRect(random() * width, random() * height * 0.5, 1 + random() * 2, 1 + random() * 2);
    }
    ridge(ctx, random, width, height, height * 0.56, height * 0.012, '#0a1c24');
    ctx.fillStyle = linear(ctx, 0, height * 0.58, 0, height, [[0, '#1f4b55'], [1, '#081218']]);
    ctx.fillRect(0, height * 0.58, width, height * 0.42);
    for (let band = 0; band < 24; band++) {
      const y = height * (0.58 + band * 0.018);
      ctx.fillStyle = `rgba(147,217,197,${0.04 + random() * 0.08})`;
      ctx.fillRect(0, y, width, height * 0.006);
    }
    const bx = width * 0.3;
    const by = height * 0.3;
    ctx.fillStyle = '#08121a';
    ctx.beginPath();
    ctx.ellipse(bx, by, width * 0.16, height * 0.035, 0, 0, Math.PI * 2);
    ctx.fill();
    ctx.fillRect(bx - width * 0.06, by + height * 0.03, width * 0.12, height * 0.04);
    ctx.strokeStyle = '#08121a';
    ctx.lineWidth = 3;
    for (let i = -2; i <= 2; i++) {
      ctx.beginPath();
      ctx.moveTo(bx + i * width * 0.05, by);
      ctx.lineTo(bx + i * width * 0.03, by + height * 0.03);
      ctx.stroke();
    }
    lanterns(ctx, random, 6, { x: bx - width * 0.1, y: by + height * 0.05, w: width * 0.2, h: height * 0.02 }, width / 500);
    return canvas;
  };

  // A lantern moth: mirrored wings of nested arcs on warm dark.
  const moth = (width, height, seed) => {
    const random = rng(seed);
    const [canvas, ctx] = canvasOf(width, height);
    ctx.fillStyle = radial(ctx, width / 2, height * 0.45, height * 0.7, [[0, '#3b2a1c'], [1, '#110c0a']]);
    ctx.fillRect(0, 0, width, height);
    const cx = width / 2;
    const cy = height * 0.45;
    for (let ring = 9; ring >= 1; ring--) {
      const t = ring / 9;
      ctx.fillStyle = `hsla(${30 + 20 * (1 - t)}, ${60 + random() * 20}%, ${18 + 50 * (1 - t)}%, 0.9)`;
      for (const side of [-1, 1]) {
        ctx.beginPath();
        ctx.ellipse(cx + side * width * 0.2 * t, cy - height * 0.06 * t, width * 0.24 * t, height * 0.16 * t, side * 0.5, 0, Math.PI * 2);
        ctx.fill();
        ctx.beginPath();
        ctx.ellipse(cx + side * width * 0.14 * t, cy + height * 0.14 * t, width * 0.14 * t, height * 0.11 * t, -side * 0.6, 0, Math.PI * 2);
        ctx.fill();
      }
    }
    ctx.fillStyle = '#1a120c';
    ctx.beginPath();
    ctx.ellipse(cx, cy + height * 0.04, width * 0.025, height * 0.13, 0, 0, Math.PI * 2);
    ctx.fill();
    lanterns(ctx, random, 2, { x: cx - width * 0.22, y: cy - height * 0.08, w: width * 0.44, h: 1 }, width / 90);
    return canvas;
  };

  // Ember Reach: a warm gradient, a mountain silhouette and rising embers.
  const embers = (width, height, seed) => {
    const random = rng(seed);
    const [canvas, ctx] = canvasOf(width, height);
    ctx.fillStyle = linear(ctx, 0, 0, 0, height, [[0, '#2a0f14'], [0.6, '#b34a2a'], [1, '#f0a24a']]);
    ctx.fillRect(0, 0, width, height);
    ridge(ctx, random, width, height, height * 0.62, height * 0.06, '#3a1414');
    ridge(ctx, random, width, height, height * 0.78, height * 0.04, '#1c0a0c');
    for (let i = 0; i < 90; i++) {
      const x = random() * width;
      const y = random() * height * 0.8;
      ctx.fillStyle = `rgba(255,${150 + Math.round(random() * 90)},80,${0.3 + random() * 0.6})`;
      ctx.beginPath();
      ctx.arc(x, y, 0.6 + random() * 2.2, 0, Math.PI * 2);
      ctx.fill();
    }
    return canvas;
  };

  const pixels = (canvas) => {
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let text = '';
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
    return btoa(text);
  };
  const jpeg = (canvas) => canvas.toDataURL('image/jpeg', 0.9).split(',')[1];

  window.art = {
    brand: (size) => pixels(brand(size)),
    marsh: (w, h, seed) => jpeg(marsh(w, h, seed)),
    harbour: (w, h, seed) => jpeg(harbour(w, h, seed)),
    moth: (w, h, seed) => jpeg(moth(w, h, seed)),
    embers: (w, h, seed) => jpeg(embers(w, h, seed)),
  };
}

function rgbaToRgb(rgba) {
  const rgb = new Uint8Array((rgba.length / 4) * 3);
  for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) {
    rgb[j] = rgba[i];
    rgb[j + 1] = rgba[i + 1];
    rgb[j + 2] = rgba[i + 2];
  }
  return rgb;
}

// The grain texture: mid greys at low opacity, from the seeded generator.
function grain(size) {
  const random = createRandom(4101);
  const pixels = new Uint8Array(size * size * 2);
  for (let i = 0; i < pixels.length; i += 2) {
    pixels[i] = 96 + Math.floor(random.next() * 96);
    pixels[i + 1] = 6 + Math.floor(random.next() * 22);
  }
  return encodePng({ width: size, height: size, colorType: 4, pixels, level: 9 });
}

async function main() {
  const browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync'] });
  try {
    const page = await browser.newPage();
    await page.setContent('<!doctype html><title>art</title>');
    await page.evaluate(installArt);
    const write = (name, bytes) => {
      fs.writeFileSync(path.join(UI, name), bytes);
      console.log(`${name}: ${bytes.length} bytes`);
    };
    for (const [name, size] of [['brand-n.png', 1254], ['icon-192.png', 192], ['icon-512.png', 512]]) {
      const rgba = Buffer.from(await page.evaluate((s) => window.art.brand(s), size), 'base64');
      write(name, encodePng({ width: size, height: size, colorType: 2, pixels: rgbaToRgb(rgba), level: 9 }));
    }
    write('design-grain.png', grain(256));
    const pictures = [
      ['welcome-1.jpg', 'marsh', 1800, 1800, 11],
      ['welcome-2.jpg', 'harbour', 1800, 1161, 12],
      ['welcome-3.jpg', 'moth', 448, 640, 13],
      ['welcome-4.jpg', 'embers', 640, 360, 14],
    ];
    for (const [name, kind, width, height, seed] of pictures) {
      const jpeg = await page.evaluate(([k, w, h, s]) => window.art[k](w, h, s), [kind, width, height, seed]);
      write(name, Buffer.from(jpeg, 'base64'));
    }
  } finally {
    await browser.close();
  }
}

main().catch((failure) => {
  console.error(failure);
  process.exit(1);
});
