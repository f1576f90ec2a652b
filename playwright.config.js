// Browser tests of the front end, in Debian's Chromium. Two projects: `browser` (everything on
// ephemeral loopback ports, run in parallel) and `proxy` (end-to-end through the local proxy on the
// fixed port 1420, one test at a time; see tests/ui/harness/run-proxy-suite.js).
'use strict';
const { defineConfig } = require('@playwright/test');
const { disableFeaturesSwitch } = require('./tests/ui/harness/disabled-features');

// One raster thread per page: with several browsers drawing at once, more threads only contend for
// the same processors (bench/ui/suite-bench.sh). Every test opens a fresh context, which has no use
// for what Chromium starts ahead for a browser window: a spare renderer for its next page, and the
// address bar's suggestion popups, each a page of its own. Each test paid for those processes.
// NESK_UI_EXTRA_FLAGS adds flags to try.
const CHROMIUM_FLAGS = [
  '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--num-raster-threads=1', disableFeaturesSwitch(['SpareRendererForSitePerProcess', 'WebUIOmniboxPopup', 'WebUIOmniboxAimPopup']),
];
const EXTRA_FLAGS = (process.env.NESK_UI_EXTRA_FLAGS || '').split(' ').filter(Boolean);

module.exports = defineConfig({
  testDir: 'tests/ui',
  testMatch: '**/*.test.js',
  fullyParallel: true,
  forbidOnly: !!process.env.CI,
  retries: 0,
  // Every test draws whole pages in software. On eight processors a third worker ends the suite
  // about 15% sooner and a fourth no sooner than three (bench/ui/suite-bench.sh); two keep some room
  // on a machine whose processors are not known, and the suite ends well inside its time.
  workers: Number(process.env.NESK_UI_WORKERS) || 2,
  reporter: [['list']],
  timeout: 30000,
  expect: { timeout: 5000 },
  outputDir: process.env.NESK_UI_OUTPUT || 'test-results',
  use: {
    browserName: 'chromium',
    headless: true,
    locale: 'en-US',
    timezoneId: 'UTC',
    viewport: { width: 1400, height: 900 },
    launchOptions: {
      executablePath: process.env.NESK_CHROMIUM || '/usr/bin/chromium',
      args: [...CHROMIUM_FLAGS, ...EXTRA_FLAGS],
    },
    // Recording a trace of every test (pictures and page snapshots at every step) costs about as much
    // processor time as the tests themselves. To look into a failure, run it again with a trace:
    // `npx playwright test --trace=on <file>`, or NESK_UI_TRACE=retain-on-failure under ctest.
    trace: process.env.NESK_UI_TRACE || 'off',
  },
  projects: [
    { name: 'browser', testIgnore: '**/*.proxy.test.js' },
    { name: 'proxy', testMatch: '**/*.proxy.test.js', fullyParallel: false },
  ],
});
