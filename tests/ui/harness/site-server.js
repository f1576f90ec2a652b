// The test site: one loopback server per test worker that answers like the local server in front of
// the fake upstream. "/api/" plus at least one character and "/healthz" go to the fake; fixture pages
// of tests/ui/fixtures are served under /__fixtures__/; every other path comes from ui/ by the local
// server's rules. Every request, static ones included, passes the fake's controls and log.
'use strict';
const http = require('node:http');
const path = require('node:path');
const { FakeUpstream } = require('../../fake-upstream');
const { staticFiles } = require('./static-files');

const REPO = path.resolve(__dirname, '..', '..', '..');
const UI_DIR = path.join(REPO, 'ui');
const FIXTURES_DIR = path.join(REPO, 'tests', 'ui', 'fixtures');
const FIXTURES_PREFIX = '/__fixtures__/';

const isForwarded = (pathname) => (pathname.startsWith('/api/') && pathname.length > 5) || pathname === '/healthz';

async function startSite({ uiDir = UI_DIR, fake = new FakeUpstream(), host = '127.0.0.1' } = {}) {
  const serveUi = staticFiles(uiDir);
  const serveFixtures = staticFiles(FIXTURES_DIR, FIXTURES_PREFIX);
  // Each test starts a new era of the site. A request that the page of an earlier test sent just
  // before its browser context closed can still be read after that; it comes on a connection of the
  // earlier era and is cut instead of landing in the new test's log.
  let era = 0;
  const server = http.createServer((req, res) => {
    if (req.socket.era !== era) {
      req.socket.destroy();
      return;
    }
    const { pathname } = new URL(req.url, 'http://site.invalid');
    if (isForwarded(pathname)) return fake.handle(req, res);
    if (pathname.startsWith(FIXTURES_PREFIX)) {
      return fake.control.serve(req, res, 'fixture', serveFixtures);
    }
    return fake.control.serve(req, res, 'static', serveUi);
  });
  server.on('connection', (socket) => {
    socket.era = era;
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, host, resolve);
  });
  const { port } = server.address();
  return {
    url: `http://${host}:${port}`,
    port,
    fake,
    // A fresh studio for the next test; connections of earlier tests are no longer served.
    startTest(studio) {
      era += 1;
      return fake.reset(studio);
    },
    async close() {
      fake.control.reset();
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

module.exports = { startSite, UI_DIR, FIXTURES_DIR, FIXTURES_PREFIX, REPO };
