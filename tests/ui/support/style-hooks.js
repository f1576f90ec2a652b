// The ids and classes a style sheet names in its selectors (outside URLs, strings and comments),
// split into the frame's own part and the feature surfaces' part, which starts at a section
// heading of the sheet.
'use strict';
const fs = require('node:fs');
const path = require('node:path');

const UI = path.join(__dirname, '..', '..', '..', 'ui');

// Where the surfaces' rules start in each sheet that holds some.
const SURFACE_SECTIONS = { 'design.css': 'Quick guide ---', 'polish.css': 'Feature surfaces ===' };

function hooksOf(css) {
  const hooks = new Set();
  const plain = css.replace(/\/\*[\s\S]*?\*\//g, '').replace(/url\([^)]*\)/g, '').replace(/"[^"]*"|'[^']*'/g, '');
  for (const rule of plain.split('}')) {
    const selector = rule.split('{')[0];
    for (const [hook] of selector.matchAll(/[#.][a-zA-Z][\w-]*/g)) if (!/^#[0-9a-fA-F]{3,8}$/.test(hook)) hooks.add(hook);
  }
  return hooks;
}

// The hooks of `file`'s frame part ('frame') or feature surfaces part ('surfaces').
function styleHooks(file, part) {
  const css = fs.readFileSync(path.join(UI, file), 'utf8');
  const marker = SURFACE_SECTIONS[file];
  const at = marker ? css.indexOf(marker) : -1;
  if (marker && at < 0) throw new Error(`${file} has no section "${marker}"`);
  const split = at < 0 ? css.length : css.lastIndexOf('/*', at);
  return hooksOf(part === 'frame' ? css.slice(0, split) : css.slice(split));
}

module.exports = { styleHooks };
