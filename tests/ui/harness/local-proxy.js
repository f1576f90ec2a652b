// Starts the standalone local proxy binary on 127.0.0.1:1420, serving a UI directory and forwarding
// to an upstream URL (NESK_UI_DIR and NESK_SERVER_URL), and waits for its listening line.
'use strict';
const fs = require('node:fs');
const { spawn } = require('node:child_process');

const LISTENING = 'Nesk Rovov local proxy on http://127.0.0.1:1420';

// The binary to run: NESK_PROXY_BIN, when it names an existing file.
function localProxyBinary() {
  const binary = process.env.NESK_PROXY_BIN;
  return binary && fs.existsSync(binary) ? binary : null;
}

function startLocalProxy({ binary, uiDir, upstream, timeout = 10000 }) {
  const child = spawn(binary, [uiDir, upstream], {
    env: { ...process.env, NESK_UI_DIR: uiDir, NESK_SERVER_URL: upstream },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  let errors = '';
  child.stderr.on('data', (d) => (errors += d));
  return new Promise((resolve, reject) => {
    const fail = (why) => {
      clearTimeout(timer);
      child.kill('SIGKILL');
      reject(new Error(`the local proxy did not start: ${why}\n${errors}`));
    };
    const timer = setTimeout(() => fail(`no "${LISTENING}" line within ${timeout} ms`), timeout);
    child.once('exit', (code) => fail(`it exited with ${code}`));
    child.stdout.on('data', (d) => {
      output += d;
      if (!output.includes(LISTENING)) return;
      clearTimeout(timer);
      child.removeAllListeners('exit');
      resolve({
        url: 'http://127.0.0.1:1420',
        stop: () =>
          new Promise((done) => {
            if (child.exitCode !== null) return done();
            child.once('exit', done);
            child.kill('SIGTERM');
          }),
      });
    });
  });
}

module.exports = { localProxyBinary, startLocalProxy };
