// The real front end in the real window: the Settings dialog reads the host's server address and
// saving a new one in the dialog writes the settings file. Needs port 1420 and a display; ctest runs
// it under Xvfb with the port's resource lock.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { START_WAIT, inPage, press, startFrontEnd, until, xdotool } from './harness.mjs';

const STARTUP = /^Nesk Rovov client → upstream (.*), ui (.*)$/;
const NEXT_SERVER = 'https://next-studio.example:4317';

const readSettings = (file) => {
  try {
    return readFileSync(file, 'utf8');
  } catch {
    return null;
  }
};

describe('the Settings dialog in the desktop window', () => {
  let app;
  let harness;
  let fake;
  let program;
  let uiDir;
  let settingsFile;
  let windowId;

  before(async () => {
    // The program starts from a stored address: the fake studio.
    const configHome = mkdtempSync(join(tmpdir(), 'nesk-window-config-'));
    settingsFile = join(configHome, 'com.nesk.rovov', 'server.url');
    app = await startFrontEnd({
      dirs: [configHome],
      prepare: (studio) => {
        mkdirSync(dirname(settingsFile), { recursive: true });
        writeFileSync(settingsFile, `${studio.url}\n`);
        return { NESK_SERVER_URL: '', XDG_CONFIG_HOME: configHome };
      },
    });
    ({ harness, fake, program, uiDir, windowId } = app);
  });

  after(() => app?.stop());

  test('saving a URL in the dialog writes the settings file', async () => {
    const line = await program.waitForLine(program.stdout, STARTUP, 'the start-up line', START_WAIT);
    assert.deepEqual(STARTUP.exec(line).slice(1), [fake.url, uiDir]);
    await harness.waitFor((r) => r.kind === 'load' && r.bridge === 'object', 'the page with the host bridge', START_WAIT);
    await until(() => fake.requests('GET /api/me').length > 0, 'the page asking who is signed in', START_WAIT);

    // The host's built-in address is the page's placeholder.
    const shown = await inPage(harness, `
      const info = await window.__NESK__.core.invoke('get_server_url');
      return { info, placeholder: document.getElementById('nesk-settings-url').placeholder,
        entryHidden: document.getElementById('open-nesk-settings').hidden };`);
    assert.equal(shown.entryHidden, false);
    assert.equal(shown.placeholder, shown.info.default);
    assert.deepEqual([shown.info.source, shown.info.effective, shown.info.config_path], ['file', fake.url, settingsFile]);

    await inPage(harness, `document.getElementById('open-nesk-settings').click();`);
    const opened = await until(async () => {
      const state = await inPage(harness, `const box = document.getElementById('nesk-settings-url');
        return { open: document.getElementById('nesk-settings-dialog').open, value: box.value, focused: document.activeElement === box,
          status: document.getElementById('nesk-settings-status').textContent };`);
      return state.open && state.focused && state;
    }, 'the dialog with the URL box focused');
    assert.equal(opened.value, fake.url);
    assert.equal(opened.status, `Saved in ${settingsFile}. Default is ${shown.info.default}.`);

    // Typed through the X server into the focused box, whose text is selected.
    await press(windowId, 'ctrl+a');
    await xdotool('type', '--delay', '20', `${NEXT_SERVER}///`);
    await until(async () => (await inPage(harness, `return document.getElementById('nesk-settings-url').value`)) === `${NEXT_SERVER}///`,
      'the typed address');

    // Save asks the host to store it; the host answers with the address without its trailing "/",
    // and the page then asks whether to relaunch, which Escape declines. The page may get the host's
    // answer after the file is written: Escapes that reach the page before the question is up are
    // kept from it, or they would close the dialog, and an answer for a closed dialog is dropped.
    await inPage(harness, `addEventListener('keydown', (event) => {
        if (event.key === 'Escape') { event.preventDefault(); event.stopPropagation(); }
      }, true);
      setTimeout(() => document.getElementById('nesk-settings-save').click(), 0);`);
    await until(() => readSettings(settingsFile) === NEXT_SERVER, 'the settings file with the new address');
    // The page shows the saved address and asks the question in one go, so a read that waits for
    // that text answers only once the question is answered; until then Escape goes to the question.
    const statusRead = harness.run(`const status = document.getElementById('nesk-settings-status');
      while (!status.textContent.startsWith('Saved:')) await new Promise((resolve) => setTimeout(resolve, 20));
      return status.textContent;`, START_WAIT);
    let answered = false;
    statusRead.then(() => (answered = true), () => (answered = true));
    await until(async () => answered || (await press(windowId, 'Escape'), answered), 'the relaunch question answered', START_WAIT);
    assert.deepEqual(await statusRead, { ...(await statusRead), ok: true, value: `Saved: ${NEXT_SERVER}. Relaunch to apply.` });

    assert.equal(readSettings(settingsFile), NEXT_SERVER);
    const final = await inPage(harness, `return { open: document.getElementById('nesk-settings-dialog').open,
      error: document.getElementById('nesk-settings-error').textContent,
      saveEnabled: !document.getElementById('nesk-settings-save').disabled,
      info: await window.__NESK__.core.invoke('get_server_url') };`);
    assert.deepEqual(final, { open: true, error: '', saveEnabled: true, info: { ...shown.info, effective: NEXT_SERVER, stored: NEXT_SERVER } });
    // Declined: the same process goes on with the address it started with.
    assert.equal(program.stdout.filter((l) => STARTUP.test(l)).length, 1);
    assert.equal(program.child.exitCode, null);
  });
});
