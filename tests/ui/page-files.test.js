// The front end's files on disk: exactly the 33 files the program carries, fonts that are the named
// TrueType faces (with their licences kept outside ui/), images at their sizes and colour types, and
// the default server address shared with the desktop host.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { test, expect } = require('@playwright/test');
const { pngInfo } = require('../fake-upstream/lib/png');
const { REPO, UI_DIR } = require('./harness/site-server');
const { DEFAULT_SERVER_URL } = require('./support/element-contract');
const { DEFAULT_SERVER_URL: BRIDGE_DEFAULT } = require('./harness/bridge');

const FILES = [
  'index.html', 'help.html', 'styles.css', 'fonts.css', 'design.css', 'polish.css', 'downloads.js', 'preview-loader.js',
  'search-filters.js', 'app.js', 'annotation.js', 'inspector-actions.js', 'studio.js', 'organize.js', 'cleanup-actions.js',
  'exports.js', 'export-json.js', 'workspace.js', 'refine.js', 'design.js', 'folders.js', 'font-doto-800.ttf',
  'font-geist-400.ttf', 'font-geist-600.ttf', 'font-geist-mono-400.ttf', 'brand-n.png', 'design-grain.png', 'icon-192.png',
  'icon-512.png', 'welcome-1.jpg', 'welcome-2.jpg', 'welcome-3.jpg', 'welcome-4.jpg',
];

const read = (name) => fs.readFileSync(path.join(UI_DIR, name));

// Width and height from a JPEG's start-of-frame segment.
function jpegSize(bytes) {
  if (bytes.readUInt16BE(0) !== 0xffd8) throw new Error('not a JPEG file');
  for (let at = 2; at < bytes.length; ) {
    const marker = bytes.readUInt16BE(at);
    const length = bytes.readUInt16BE(at + 2);
    if (marker >= 0xffc0 && marker <= 0xffc3) return { width: bytes.readUInt16BE(at + 7), height: bytes.readUInt16BE(at + 5), components: bytes[at + 9] };
    at += 2 + length;
  }
  throw new Error('no frame header');
}

// The Windows-platform full name of a TrueType file (name id 4).
function fontFullName(bytes) {
  const tables = bytes.readUInt16BE(4);
  for (let i = 0; i < tables; i++) {
    const record = 12 + i * 16;
    if (bytes.toString('latin1', record, record + 4) !== 'name') continue;
    const table = bytes.readUInt32BE(record + 8);
    const count = bytes.readUInt16BE(table + 2);
    const strings = table + bytes.readUInt16BE(table + 4);
    for (let n = 0; n < count; n++) {
      const at = table + 6 + n * 12;
      if (bytes.readUInt16BE(at) !== 3) continue;
      if (bytes.readUInt16BE(at + 6) !== 4) continue;
      const length = bytes.readUInt16BE(at + 8);
      const offset = strings + bytes.readUInt16BE(at + 10);
      return Buffer.from(bytes.subarray(offset, offset + length)).swap16().toString('utf16le');
    }
  }
  throw new Error('no full name');
}

test('ui/ holds exactly the 33 files of the front end and nothing else', () => {
  const entries = fs.readdirSync(UI_DIR, { withFileTypes: true });
  expect(entries.filter((e) => !e.isFile()).map((e) => e.name)).toEqual([]);
  expect(entries.map((e) => e.name).sort()).toEqual([...FILES].sort());
});

test('the fonts are the named TrueType faces, and their licences live outside ui/', () => {
  const faces = {
    'font-doto-800.ttf': 'Doto ExtraBold',
    'font-geist-400.ttf': 'Geist Regular',
    'font-geist-600.ttf': 'Geist SemiBold',
    'font-geist-mono-400.ttf': 'Geist Mono Regular',
  };
  for (const [name, fullName] of Object.entries(faces)) {
    const bytes = read(name);
    expect(bytes.readUInt32BE(0), `${name} is TrueType`).toBe(0x00010000);
    expect(fontFullName(bytes), name).toBe(fullName);
  }
  for (const licence of ['Doto-OFL.txt', 'Geist-OFL.txt']) {
    expect(fs.readFileSync(path.join(REPO, 'tests', 'assets-src', 'licences', licence), 'utf8')).toContain('SIL OPEN FONT LICENSE Version 1.1');
  }
});

test('the images have the sizes and colour types the page and its looks expect', () => {
  const GREY_ALPHA = 4;
  const RGB = 2;
  for (const [name, width, height, colorType] of [
    ['brand-n.png', 1254, 1254, RGB],
    ['design-grain.png', 256, 256, GREY_ALPHA],
    ['icon-192.png', 192, 192, RGB],
    ['icon-512.png', 512, 512, RGB],
  ]) {
    expect(pngInfo(read(name)), name).toEqual({ width, height, bitDepth: 8, colorType });
  }
  for (const [name, width, height] of [['welcome-1.jpg', 1800, 1800], ['welcome-2.jpg', 1800, 1161], ['welcome-3.jpg', 448, 640], ['welcome-4.jpg', 640, 360]]) {
    expect(jpegSize(read(name)), name).toEqual({ width, height, components: 3 });
  }
});

test('the settings placeholder is the desktop host\'s default server address', () => {
  const html = read('index.html').toString('utf8');
  expect(html).toContain(`id="nesk-settings-url" type="text" spellcheck="false" autocapitalize="off" autocomplete="off" placeholder="${DEFAULT_SERVER_URL}"`);
  expect(DEFAULT_SERVER_URL).toHaveLength(25);
  expect(BRIDGE_DEFAULT).toBe(DEFAULT_SERVER_URL);
  const sources = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (/\.(h|hpp|cpp|cc)$/.test(entry.name)) sources.push(full);
    }
  };
  walk(path.join(REPO, 'host'));
  const definitions = sources.flatMap((file) => [...fs.readFileSync(file, 'utf8').matchAll(/DEFAULT_SERVER_URL(?:\[\])?\s*(?:=|\{|\()\s*"([^"]*)"/g)].map((m) => m[1]));
  test.skip(definitions.length === 0, 'the desktop host does not define DEFAULT_SERVER_URL in this tree');
  expect(new Set(definitions)).toEqual(new Set([DEFAULT_SERVER_URL]));
});
