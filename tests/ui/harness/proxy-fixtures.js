// Fixtures of the end-to-end tests through the real local proxy: the same `fake`, `pageGuard` and
// `bridge` as fixtures.js, but the page talks to the local proxy on 127.0.0.1:1420, which serves
// ui/ and forwards "/api/" and "/healthz" to the worker's fake upstream. Test files using these are
// named *.proxy.test.js; they run one at a time (ctest holds the port1420 lock) and skip themselves
// when no proxy binary is given (see localProxyBinary).
'use strict';
const { test: base, expect } = require('./fixtures');
const { startFakeUpstream } = require('../../fake-upstream');
const { localProxyBinary, startLocalProxy } = require('./local-proxy');
const { UI_DIR } = require('./site-server');

const test = base.extend({
  site: [
    async ({}, use) => {
      const fake = await startFakeUpstream();
      const proxy = await startLocalProxy({ binary: localProxyBinary(), uiDir: UI_DIR, upstream: fake.url });
      // The proxy keeps its upstream connections across tests, so here a test only starts a fresh studio.
      await use({ url: proxy.url, fake, startTest: (studio) => fake.reset(studio) });
      await proxy.stop();
      await fake.close();
    },
    { scope: 'worker' },
  ],
});

module.exports = { test, expect, localProxyBinary };
