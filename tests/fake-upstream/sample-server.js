#!/usr/bin/env node
// The sample studio server that scripts/run starts when no upstream server is configured: the fake
// upstream server on loopback, seeded with the sample studio.
//
//   node tests/fake-upstream/sample-server.js [--port N] [--port-file FILE] [--host ADDRESS]
//        [--seed N] [--assets N] [--role ROLE] [--team-sign-in] [--hostile]
//
// With --port 0 the system picks a free port; --port-file then receives it once the server listens.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { startFakeUpstream } = require('./index');

function parseArguments(argv) {
  const options = { port: 4317, host: '127.0.0.1', portFile: null, studio: {} };
  const value = (i) => {
    if (i >= argv.length) throw new Error(`${argv[i - 1]} needs a value`);
    return argv[i];
  };
  const number = (text, name) => {
    if (!/^\d+$/.test(text)) throw new Error(`${name} must be a whole number`);
    return Number(text);
  };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === '--port') options.port = number(value(++i), arg);
    else if (arg === '--port-file') options.portFile = value(++i);
    else if (arg === '--host') options.host = value(++i);
    else if (arg === '--seed') options.studio.seed = number(value(++i), arg);
    else if (arg === '--assets') options.studio.assets = number(value(++i), arg);
    else if (arg === '--role') options.studio.role = value(++i);
    else if (arg === '--team-sign-in') options.studio.teamSignIn = true;
    else if (arg === '--hostile') options.studio.hostile = true;
    else throw new Error(`unknown argument ${arg}`);
  }
  return options;
}

async function main() {
  let options;
  try {
    options = parseArguments(process.argv.slice(2));
  } catch (failure) {
    console.error(`sample-server: ${failure.message}`);
    process.exit(2);
  }
  const fake = await startFakeUpstream(options.studio, { port: options.port, host: options.host });
  if (options.portFile) {
    // Written whole and then renamed, so a reader never sees a partial number.
    const temporary = path.join(path.dirname(options.portFile), `.${path.basename(options.portFile)}.${process.pid}`);
    fs.writeFileSync(temporary, `${fake.port}\n`);
    fs.renameSync(temporary, options.portFile);
  }
  console.log(`sample studio server on ${fake.url} (${fake.state.list().length} assets)`);
  const stop = () => fake.close().then(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

main().catch((failure) => {
  console.error(`sample-server: ${failure.message}`);
  process.exit(1);
});
