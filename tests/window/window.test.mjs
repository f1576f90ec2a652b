// The desktop program in a real X server: window, menu, host bridge, page actions and relaunch.
// Needs port 1420 and a display; ctest runs it under Xvfb with the port's resource lock.
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readlinkSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Harness, Program, findWindows, geometry, press, until, windowsOf, writeFakeOpener, xdotool } from './harness.mjs';

const TITLE = 'Nesk Rovov';
const LOCAL = 'http://127.0.0.1:1420/';
const STARTUP = /^Nesk Rovov client → upstream (.*), ui (.*)$/;
const LISTENING = 'Nesk Rovov local proxy on http://127.0.0.1:1420';
const acl = (command) => `Command ${command} not allowed by ACL`;
// A first start of WebKit on a busy machine can take long; a hang still fails.
const START_WAIT = 60000;
const visibleWindow = (name) => until(() => findWindows(name).then((ids) => ids.length && ids), `the window "${name}"`,
  START_WAIT);

describe('the window and its page', () => {
  let harness;
  let program;
  let uiDir;
  let opener;
  let windowId;

  before(async () => {
    harness = await new Harness().start();
    uiDir = harness.writeUiDir();
    opener = writeFakeOpener(mkdtempSync(join(tmpdir(), 'nesk-window-bin-')));
    // A proxy in the environment must not come between the web view and the local server.
    program = new Program({
      NESK_SERVER_URL: harness.origin, NESK_UI_DIR: uiDir, http_proxy: 'http://127.0.0.1:9',
      PATH: `${opener.dir}:${process.env.PATH}`,
    });
    [windowId] = await visibleWindow(TITLE);
  });

  after(async () => {
    await program?.stop();
    await harness?.stop();
    rmSync(uiDir, { recursive: true, force: true });
    if (opener) rmSync(opener.dir, { recursive: true, force: true });
  });

  test('starts: the start-up line, the local server, the page from the UI directory', async () => {
    const line = await program.waitForLine(program.stdout, STARTUP, 'the start-up line', START_WAIT);
    assert.deepEqual(STARTUP.exec(line).slice(1), [harness.origin, uiDir]);
    await program.waitForLine(program.stdout, new RegExp(`^${LISTENING}$`), 'the listening line');
    const load = await harness.waitFor((r) => r.kind === 'load', 'the first page load');
    assert.equal(load.href, LOCAL);
    assert.equal(load.bridge, 'object');
    assert.deepEqual(program.stderr.filter((l) => l.startsWith('local server exited')), []);
  });

  test('the window has its title, size and a floor of 900 x 600', async () => {
    assert.equal(await xdotool('getwindowname', windowId), TITLE);
    assert.deepEqual(await geometry(windowId), { width: 1400, height: 900 });
    await xdotool('windowsize', windowId, '100', '100');
    await until(async () => {
      const { width, height } = await geometry(windowId);
      return width === 900 && height === 600;
    }, 'the window back at its minimum size');
    await xdotool('windowsize', windowId, '1400', '900');
    await until(async () => (await geometry(windowId)).width === 1400, 'the window at full size');
  });

  test('the menu bar opens the About box from the keyboard', async () => {
    const shown = (await windowsOf(program.child.pid)).length;
    await press(windowId, 'F10');
    await until(async () => (await windowsOf(program.child.pid)).length > shown, 'the first menu to open');
    await xdotool('key', 'Down', 'Return');
    const [about] = await visibleWindow(`About ${TITLE}`);
    await xdotool('windowfocus', '--sync', about);
    await xdotool('key', 'Escape');
    await until(() => findWindows(`About ${TITLE}`).then((ids) => ids.length === 0), 'the About box to close');
  });

  test('get_server_url resolves with its six keys', async () => {
    const outcome = await harness.run('return await window.__NESK__.core.invoke("get_server_url")');
    assert.equal(outcome.ok, true, outcome.error);
    assert.deepEqual(Object.keys(outcome.value), ['config_path', 'default', 'effective', 'env', 'source', 'stored']);
    assert.equal(outcome.value.effective, harness.origin);
    assert.equal(outcome.value.source, 'env');

    // A command that takes no arguments ignores whatever it is given.
    const ignored = await harness.run('return await window.__NESK__.core.invoke("get_server_url", "all of it")');
    assert.equal(ignored.ok, true, ignored.error);
    assert.deepEqual(ignored.value, outcome.value);
  });

  test('without a graphics processor the page is marked as drawn on the processor from its start', async () => {
    let renderNode = false;
    try {
      renderNode = readdirSync('/dev/dri').some((entry) => entry.startsWith('renderD'));
    } catch {
      renderNode = false; // no device directory: no graphics processor
    }
    const outcome = await harness.run("return document.documentElement.getAttribute('data-drawing')");
    assert.equal(outcome.ok, true, outcome.error);
    assert.equal(outcome.value, renderNode ? null : 'processor');
  });

  test('refusals reject with plain strings', async () => {
    const unknown = await harness.run('return await window.__NESK__.core.invoke("no_such_command")');
    assert.deepEqual(unknown, { ...unknown, ok: false, type: 'string', error: acl('no_such_command') });

    const badArgument = await harness.run('return await window.__NESK__.core.invoke("open_file", { path: 5 })');
    assert.equal(badArgument.ok, false);
    assert.equal(badArgument.type, 'string');
    assert.match(badArgument.error, /^invalid argument `path` for command `open_file`/);
    const notAnObject = await harness.run('return await window.__NESK__.core.invoke("open_file", ["/share/Art/a.psd"])');
    assert.deepEqual(notAnObject, { ...notAnObject, ok: false, type: 'string',
      error: 'invalid argument `path` for command `open_file`: the arguments are not a JSON object' });

    // The page's own messages without the launch token are refused like any unpermitted call.
    const forged = await harness.run(
      'return await window.webkit.messageHandlers.neskHost.postMessage(JSON.stringify({ cmd: "get_server_url" }))',
    );
    assert.deepEqual(JSON.parse(forged.value), { ok: false, error: acl('get_server_url') });
  });

  test('a frame inside the page gets no bridge and its messages are refused', async () => {
    await harness.run(`const frame = document.createElement('iframe');
      frame.src = '/frame.html';
      document.body.append(frame);`);
    const frame = await harness.waitFor((r) => r.kind === 'frame', 'the frame report');
    assert.equal(frame.bridge, 'undefined');
    for (const reply of [frame.withToken, frame.withoutToken]) {
      assert.deepEqual(JSON.parse(reply), { ok: false, error: acl('get_server_url') });
    }
  });

  test('Ctrl+Shift+R replaces the address, Ctrl+R keeps it', async () => {
    await harness.run('history.replaceState(null, "", "/?q=cats#detail")');
    const before = harness.reports.length;
    await press(windowId, 'ctrl+shift+r');
    const forced = await harness.waitFor((r, i) => i >= before && r.kind === 'load', 'the forced reload');
    assert.match(forced.href, /^http:\/\/127\.0\.0\.1:1420\/\?_=\d+$/);

    const again = harness.reports.length;
    await press(windowId, 'ctrl+r');
    const reloaded = await harness.waitFor((r, i) => i >= again && r.kind === 'load', 'the reload');
    assert.equal(reloaded.href, forced.href);
    assert.equal(reloaded.loads, forced.loads + 1);
  });

  test('editing keys stay with the page\'s text fields', async () => {
    // Keys reach the page through the window, commands through the network: each step waits for
    // the page to show that the key before it has arrived.
    await harness.run(`document.body.insertAdjacentHTML('beforeend', '<input id="from" value="copy me"><input id="to">');
      window.copied = false;
      document.addEventListener('copy', () => { window.copied = true; });
      document.getElementById('from').focus();`);
    const page = (code) => harness.run(code).then((r) => r.value);
    await press(windowId, 'ctrl+a');
    await until(async () => (await page('const f = document.activeElement; return f.selectionEnd - f.selectionStart')) === 7,
      'the text selected');
    await press(windowId, 'ctrl+c');
    await until(() => page('return window.copied'), 'the text copied');
    await harness.run('document.getElementById("to").focus()');
    await press(windowId, 'ctrl+v');
    const value = () => page('return document.getElementById("to").value');
    await until(async () => (await value()) === 'copy me', 'the pasted text');
    await press(windowId, 'ctrl+z');
    await until(async () => (await value()) === '', 'the paste undone');
  });

  test('the developer tools open and close from the menu', async () => {
    // The tools are a web page of their own, slow to start on a busy machine.
    const toolsWait = 60000;
    const { height } = harness.latestLoad();
    const before = harness.reports.length;
    await press(windowId, 'ctrl+alt+i');
    const opened = await harness.waitFor(
      (r, i) => i >= before && r.kind === 'resize' && r.height < height, 'the page to give room to the tools',
      toolsWait);
    assert.ok(opened.height < height);
    const open = harness.reports.length;
    await press(windowId, 'ctrl+alt+i');
    await harness.waitFor(
      (r, i) => i >= open && r.kind === 'resize' && r.height === height, 'the tools to close', toolsWait);
  });

  test('addresses outside the local server open in the default browser; the page stays', async () => {
    const { id, href } = harness.latestLoad();
    const away = `${harness.origin}/other.html`;
    // An evidence link that opens a new window, followed from the keyboard as a user would.
    await harness.run(`document.body.insertAdjacentHTML('beforeend',
        '<a id="evidence" target="_blank" rel="noopener noreferrer" href="${away}?from=link">evidence</a>');
      document.getElementById('evidence').focus();`);
    await press(windowId, 'Return');
    await until(() => opener.opened().includes(`${away}?from=link`), 'the link handed to the browser');

    // A link in the page, followed the same way.
    await harness.run(`document.body.insertAdjacentHTML('beforeend', '<a id="away" href="${away}?from=click">away</a>');
      document.getElementById('away').focus();`);
    await press(windowId, 'Return');
    await until(() => opener.opened().includes(`${away}?from=click`), 'the followed link handed to the browser');

    // A script or a frame going elsewhere on its own goes nowhere.
    await harness.run(`location.href = ${JSON.stringify(`${away}?from=script`)};
      const frame = document.createElement('iframe');
      frame.src = ${JSON.stringify(`${away}?from=frame`)};
      document.body.append(frame);`);

    // Other schemes go nowhere.
    await harness.run('location.href = "mailto:someone@example.test"');
    await harness.run(`location.href = 'file:///etc/passwd';
      const frame = document.createElement('iframe');
      frame.src = 'data:text/html,<p>x</p>';
      document.body.append(frame);`);
    const still = await harness.run('return location.href');
    assert.equal(still.id, id);
    assert.equal(still.value, href);
    assert.deepEqual(opener.opened(), [`${away}?from=link`, `${away}?from=click`]);
    assert.equal(harness.reports.filter((r) => r.kind === 'load' && r.href.startsWith(harness.origin)).length, 0);
    assert.equal((await findWindows(TITLE)).length, 1);
  });

  test('relaunch_app brings the window back with the session kept', async () => {
    await harness.run(`document.cookie = 'session=s3cret; path=/';
      document.cookie = 'lasting=yes; max-age=3600; path=/';`);
    const pid = program.child.pid;
    const before = harness.reports.length;
    await harness.post('await window.__NESK__.core.invoke("relaunch_app")');
    await until(() => program.stdout.filter((l) => STARTUP.test(l)).length === 2, 'the second start-up line',
      START_WAIT);
    const load = await harness.waitFor((r, i) => i >= before && r.kind === 'load' && r.loads === 1, 'the new page',
      START_WAIT);
    assert.equal(load.href, LOCAL);
    assert.deepEqual(load.cookie.split('; ').sort(), ['lasting=yes', 'session=s3cret']);
    assert.equal(program.child.pid, pid);
    assert.equal(program.child.exitCode, null);
    [windowId] = await visibleWindow(TITLE);
  });
});

describe('the local server comes up after the first load failed', () => {
  let harness;
  let uiDir;

  before(async () => {
    harness = await new Harness().start();
    uiDir = harness.writeUiDir();
  });

  after(async () => {
    await harness?.stop();
    rmSync(uiDir, { recursive: true, force: true });
  });

  const reloads = [
    { keys: 'ctrl+r', address: (href) => href === LOCAL },
    { keys: 'ctrl+shift+r', address: (href) => /^http:\/\/127\.0\.0\.1:1420\/\?_=\d+$/.test(href) },
  ];
  for (const { keys, address } of reloads) {
    test(`${keys} on the web view's error page loads the page`, async () => {
      const start = harness.reports.length;
      const program = new Program({ NESK_SERVER_URL: harness.origin, NESK_UI_DIR: uiDir }, { holdServer: true });
      try {
        const [windowId] = await visibleWindow(TITLE);
        await until(() => program.failedLoads().includes(LOCAL), 'the first load to fail', START_WAIT);
        program.releaseServer();
        await program.waitForLine(program.stdout, new RegExp(`^${LISTENING}$`), 'the listening line');
        // The server answers now, and nothing but the key brings the page.
        assert.deepEqual(harness.reports.slice(start), []);

        await press(windowId, keys);
        const load = await harness.waitFor((r, i) => i >= start && r.kind === 'load', 'the page after the key');
        assert.ok(address(load.href), load.href);
        assert.equal(load.loads, 1);
        assert.equal(load.bridge, 'object');
      } finally {
        await program.stop();
      }
    });
  }
});

describe('port 1420 held by another process', () => {
  test('the error line appears and the window still opens', async () => {
    const holder = createServer();
    await new Promise((resolve) => holder.listen(1420, '127.0.0.1', resolve));
    const program = new Program({ NESK_SERVER_URL: 'http://127.0.0.1:9', NESK_UI_DIR: '/nonexistent' });
    try {
      await program.waitForLine(program.stderr, /^local server exited: Address already in use/, 'the error line',
        START_WAIT);
      // That the start-up hook goes on as soon as the local server gives up, rather than after its
      // wait, is for SetupApp.AProxyThatEndsWithoutSignallingDoesNotHoldItUp: a time taken here
      // would measure the web engine's start on a busy machine.
      await visibleWindow(TITLE);
      assert.ok(program.stdout.some((l) => STARTUP.test(l)));
      assert.ok(!program.stdout.includes(LISTENING));
    } finally {
      await program.stop();
      await new Promise((resolve) => holder.close(resolve));
    }
  });
});

describe('started with standard input, output and error closed', () => {
  test('those descriptors are /dev/null, not the display connection, and the page loads', async () => {
    const harness = await new Harness().start();
    const uiDir = harness.writeUiDir();
    const program = new Program({ NESK_SERVER_URL: harness.origin, NESK_UI_DIR: uiDir }, { closedStreams: true });
    try {
      const load = await harness.waitFor((r) => r.kind === 'load', 'the first page load', START_WAIT);
      assert.equal(load.href, LOCAL);
      for (const fd of [0, 1, 2]) assert.equal(readlinkSync(`/proc/${program.child.pid}/fd/${fd}`), '/dev/null');
    } finally {
      await program.stop();
      await harness.stop();
      rmSync(uiDir, { recursive: true, force: true });
    }
  });
});
