#!/usr/bin/env node
// Runs the end-to-end tests through the local proxy (the Playwright project "proxy"), or reports
// them skipped (exit 77, which ctest counts as skipped) when the proxy binary is not built.
'use strict';
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { localProxyBinary } = require('./local-proxy');

if (!localProxyBinary()) {
  console.log(`skipped: the local proxy binary is not built (NESK_PROXY_BIN=${process.env.NESK_PROXY_BIN || ''})`);
  process.exit(77);
}
const repo = path.resolve(__dirname, '..', '..', '..');
const cli = path.join(repo, 'node_modules', '@playwright', 'test', 'cli.js');
const run = spawnSync(process.execPath, [cli, 'test', '--project=proxy', '--workers=1', ...process.argv.slice(2)], { cwd: repo, stdio: 'inherit' });
process.exit(run.status ?? 1);
