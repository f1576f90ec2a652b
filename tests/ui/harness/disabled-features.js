// The test browser's `--disable-features` switch. Chromium honours only the last such switch on
// its command line, and Playwright passes its own before ours, so ours repeats Playwright's list:
// a switch with only our names would quietly turn Playwright's features back on. The list is read
// from the installed Playwright; if it cannot be found there, the suite stops rather than guess.
'use strict';
const fs = require('fs');

function playwrightDisabledFeatures() {
  const bundle = fs.readFileSync(require.resolve('playwright-core/lib/coreBundle'), 'utf8');
  const list = bundle.match(/\bdisabledFeatures = \[([\s\S]*?)\]/);
  const names = list ? [...list[1].matchAll(/"([A-Za-z0-9]+)"/g)].map((m) => m[1]) : [];
  if (names.length === 0) throw new Error('Playwright’s own list of disabled Chromium features was not found; see tests/ui/harness/disabled-features.js');
  return names;
}

const disableFeaturesSwitch = (ours) => `--disable-features=${[...playwrightDisabledFeatures(), ...ours].join(',')}`;

module.exports = { disableFeaturesSwitch };
