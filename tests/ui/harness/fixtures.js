// Playwright fixtures of the browser suite. Import `test` and `expect` from here:
//
//   const { test, expect } = require('./harness/fixtures');
//   test('…', async ({ page, fake, bridge, pageGuard }) => { await page.goto('/'); … });
//
// - `site` (worker): the test site on its own loopback port, shared by the worker's tests; the
//   page's baseURL points at it.
// - `fake` (every test): the site's fake upstream, reset to a fresh studio before each test with
//   the `studio` option (`test.use({ studio: { role: 'viewer' } })`). After the test, a request
//   for an endpoint the fake does not know, or a handler that threw, fails the test unless
//   `allowUnknownRequests` is set.
// - `pageGuard`: every page of the test's context is watched; an uncaught page error or a console
//   error fails the test. Allow expected console errors with `test.use({ allowedConsoleErrors:
//   [/…/] })` or, inside a test, `pageGuard.allow(/…/)`.
// - `bridge`: asking for it puts a scripted `window.__NESK__` on every page of the context (see
//   bridge.js); without it the page runs as in a plain browser.
// - After every test each open page is swept: an element that carries `hidden` and still renders
//   fails the test (`test.use({ hiddenSweep: false })` turns that off). Tests call
//   `expectHiddenNotRendered(page)` to sweep the states they pass through, and
//   `expectHiddenAlwaysWins(page)` to check that no style rule would beat the attribute (see
//   hidden-sweep.js).
'use strict';
const base = require('@playwright/test');
const { startSite } = require('./site-server');
const { installBridge } = require('./bridge');
const { PageGuard } = require('./page-guard');
const { renderedHiddenElements, expectHiddenNotRendered, expectHiddenAlwaysWins } = require('./hidden-sweep');
const { HOSTILE_MARKER } = require('../../fake-upstream');

const test = base.test.extend({
  studio: [{}, { option: true }],
  allowedConsoleErrors: [[], { option: true }],
  allowUnknownRequests: [false, { option: true }],
  hiddenSweep: [true, { option: true }],

  site: [
    async ({}, use) => {
      const site = await startSite();
      await use(site);
      await site.close();
    },
    { scope: 'worker' },
  ],

  baseURL: async ({ site }, use) => use(site.url),

  fake: [
    async ({ site, studio, allowUnknownRequests }, use) => {
      const fake = site.startTest(studio);
      await use(fake);
      const broken = fake.internalErrors().map((e) => `the fake failed on ${e.method} ${e.path}${e.search}: ${e.error}`);
      const unknown = allowUnknownRequests ? [] : fake.unknownRequests().map((e) => `the page asked for an endpoint the fake does not know: ${e.method} ${e.path}`);
      fake.control.reset(); // drops what is still held; the next test builds its own studio
      if (broken.length || unknown.length) throw new Error([...broken, ...unknown].join('\n'));
    },
    { auto: true },
  ],

  pageGuard: async ({ allowedConsoleErrors }, use) => use(new PageGuard(allowedConsoleErrors)),

  context: async ({ context, pageGuard, hiddenSweep }, use) => {
    context.pages().forEach((page) => pageGuard.watch(page));
    context.on('page', (page) => pageGuard.watch(page));
    await use(context);
    // Let console messages of the last moment arrive before judging.
    await Promise.all(context.pages().map((page) => page.evaluate(() => 0).catch(() => {})));
    const problems = pageGuard.problems();
    if (hiddenSweep) {
      for (const page of context.pages()) {
        const rendered = await renderedHiddenElements(page).catch(() => []);
        if (rendered.length) problems.push(`hidden elements rendered on ${page.url()}: ${rendered.join(', ')}`);
      }
    }
    if (problems.length) throw new Error(`the page reported errors:\n${problems.join('\n')}`);
  },

  bridge: async ({ context }, use) => use(await installBridge(context)),
});

// Fails when a hostile payload from the fake ran in the page.
async function expectNoHostileScript(page) {
  const ran = await page.evaluate((marker) => window[marker], HOSTILE_MARKER);
  base.expect(ran, 'a hostile payload from the server ran in the page').toBeUndefined();
}

module.exports = { test, expect: base.expect, expectNoHostileScript, expectHiddenNotRendered, expectHiddenAlwaysWins };
