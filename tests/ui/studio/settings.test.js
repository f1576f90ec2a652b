// The desktop Settings dialog over the host's server-address commands: the entry only with the
// host bridge, each source of the URL with its text, saving with the host's normalised URL and the
// relaunch question, resetting, the host's refusals, and the page's copy of the default address.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('../harness/fixtures');
const { settle } = require('../support/library');
const { expect, STUDIO, press } = require('./helpers');

test.use({ studio: STUDIO });
// Each test opens the page and the dialog at least once; a busy machine needs the room.
test.describe.configure({ timeout: 60000 });

const REPO = path.resolve(__dirname, '..', '..', '..');
const CONFIG_PATH = '/home/artist/.config/com.nesk.rovov/server.url';

// The desktop host's built-in address, as its source defines it.
function hostDefaultServerUrl() {
  const header = fs.readFileSync(path.join(REPO, 'host', 'server_url.h'), 'utf8');
  const found = [...header.matchAll(/DEFAULT_SERVER_URL\s*=\s*"([^"]*)"/g)].map((m) => m[1]);
  expect(found, 'host/server_url.h defines DEFAULT_SERVER_URL once').toHaveLength(1);
  return found[0];
}

// Opens the page and waits until the settings have been wired (or the entry hidden).
async function openPage(page) {
  await page.goto('/');
  await page.waitForFunction(() => typeof wireNeskSettings === 'function');
}

const entry = (page) => page.locator('#open-nesk-settings');
const dialog = (page) => page.locator('#nesk-settings-dialog');
const box = (page) => page.locator('#nesk-settings-url');
const status = (page) => page.locator('#nesk-settings-status');
const error = (page) => page.locator('#nesk-settings-error');
const save = (page) => page.locator('#nesk-settings-save');
const reset = (page) => page.locator('#nesk-settings-reset');

async function openSettings(page) {
  await press(entry(page));
  await expect(dialog(page)).toHaveAttribute('open', '');
}

async function closeSettings(page) {
  await press(page.locator('#nesk-settings-close'));
  await expect(dialog(page)).not.toHaveAttribute('open', '');
}

// Answers the page's confirmation with `accept` and records its text.
function answerConfirmations(page, accept) {
  const seen = [];
  page.on('dialog', (prompt) => {
    seen.push({ type: prompt.type(), message: prompt.message() });
    return accept() ? prompt.accept() : prompt.dismiss();
  });
  return seen;
}

test('in a plain browser the Settings entry stays hidden', async ({ page }) => {
  await openPage(page);
  await expect(entry(page)).toBeHidden();
  await expect(entry(page)).toHaveAttribute('hidden', '');
});

test('the placeholder and the page\'s own default are the host\'s default address', async ({ page, bridge }) => {
  const hostDefault = hostDefaultServerUrl();
  await openPage(page);
  await expect(box(page)).toHaveAttribute('placeholder', hostDefault);
  // A host that does not name its default: the page's copy stands in for it.
  bridge.answer('get_server_url', { config_path: null, default: '', effective: hostDefault, env: null, source: 'default', stored: null });
  await openSettings(page);
  await expect(status(page)).toHaveText(`Using the built-in default (${hostDefault}).`);
});

test('each source of the URL with its text', async ({ page, bridge }) => {
  test.slow(); // five openings
  const cases = [
    ['built-in default', {}, 'http://art-nas.local:4317', true, 'Using the built-in default (http://art-nas.local:4317).'],
    ['settings file', { stored: 'https://files.example:4317' }, 'https://files.example:4317', true, `Saved in ${CONFIG_PATH}. Default is http://art-nas.local:4317.`],
    ['settings file, no configuration folder', { stored: 'https://files.example:4317', configPath: null }, 'https://files.example:4317', true, 'Saved in the app config file. Default is http://art-nas.local:4317.'],
    ['environment', { stored: 'https://files.example:4317', env: ' http://env.example:9000 ' }, ' http://env.example:9000 ', false,
      'Currently forced by the NESK_SERVER_URL environment variable ( http://env.example:9000 ). Clear that variable to use this setting.'],
  ];
  const initial = { ...bridge.host };
  await openPage(page);
  await expect(entry(page)).toBeVisible();

  // While the host answers, the dialog waits and nothing can be saved.
  const held = bridge.hold('get_server_url');
  await press(entry(page));
  await held.arrived;
  await expect(status(page)).toHaveText('Loading…');
  await expect(box(page)).toBeDisabled();
  await expect(save(page)).toBeDisabled();
  await expect(dialog(page)).not.toHaveAttribute('open', '');
  held.resolve({ config_path: CONFIG_PATH, default: 'http://art-nas.local:4317', effective: 'http://art-nas.local:4317', env: null, source: 'default', stored: null });
  await expect(dialog(page)).toHaveAttribute('open', '');
  await closeSettings(page);
  bridge.handle('get_server_url', () => ({
    config_path: bridge.host.configPath, default: bridge.host.default, effective: bridge.host.env ?? bridge.host.stored ?? bridge.host.default,
    env: bridge.host.env, source: bridge.host.env !== null ? 'env' : bridge.host.stored !== null ? 'file' : 'default', stored: bridge.host.stored,
  }));

  for (const [name, host, shown, editable, text] of cases) {
    Object.assign(bridge.host, initial, host);
    await openSettings(page);
    await expect(status(page), name).toHaveText(text);
    await expect(box(page), name).toHaveValue(shown);
    await expect(box(page), name).toBeEnabled({ enabled: editable });
    await expect(save(page), name).toBeEnabled({ enabled: editable });
    await expect(error(page), name).toHaveText('');
    if (editable) {
      const selection = await box(page).evaluate((input) => [document.activeElement === input, input.selectionStart, input.selectionEnd]);
      expect(selection, name).toEqual([true, 0, shown.length]);
    }
    await closeSettings(page);
  }
});

test('saving: the host\'s normalised URL, the question, relaunching or not', async ({ page, bridge }) => {
  test.slow(); // two saves with their questions
  let accept = false;
  const prompts = answerConfirmations(page, () => accept);
  await openPage(page);
  await openSettings(page);
  await box(page).fill('  https://studio.example:4317///  ');
  await press(save(page));
  await expect(status(page)).toHaveText('Saved: https://studio.example:4317. Relaunch to apply.');
  await expect(save(page)).toBeEnabled();
  expect(bridge.callsOf('set_server_url').map((c) => c.args)).toEqual([{ url: 'https://studio.example:4317///' }]);
  expect(prompts).toEqual([{ type: 'confirm', message: 'Saved NAS server URL: https://studio.example:4317\n\nRelaunch Nesk Rovov now to apply?' }]);
  // Declined: the program stays on its old server until it is started again.
  expect(bridge.callsOf('relaunch_app')).toEqual([]);
  expect(bridge.host.stored).toBe('https://studio.example:4317');
  await expect(dialog(page)).toHaveAttribute('open', '');

  accept = true;
  await box(page).fill('http://second.example:4317');
  await press(save(page));
  await expect.poll(() => bridge.callsOf('relaunch_app').length).toBe(1);
  expect(prompts.at(-1).message).toBe('Saved NAS server URL: http://second.example:4317\n\nRelaunch Nesk Rovov now to apply?');
  await expect(status(page)).toHaveText('Saved: http://second.example:4317. Relaunch to apply.');
});

test('the host\'s refusals and a blank box stand in the error line', async ({ page, bridge }) => {
  test.slow(); // several saves
  let accept = false;
  answerConfirmations(page, () => accept);
  await openPage(page);
  await openSettings(page);
  const before = await status(page).textContent();

  for (const blank of ['', '   \t ']) {
    await box(page).fill(blank);
    await press(save(page));
    await expect(error(page)).toHaveText('Enter a URL first.');
  }
  expect(bridge.callsOf('set_server_url')).toEqual([]);

  for (const [typed, refusal] of [
    ['HTTP://upper.example', 'Server URL must start with http:// or https:// .'],
    ['http://', 'Server URL must start with http:// or https:// .'],
    ['/', 'Server URL cannot be empty.'],
    ['http://two words.example', 'Server URL cannot contain whitespace.'],
  ]) {
    await box(page).fill(typed);
    await press(save(page));
    await expect(error(page), typed).toHaveText(refusal);
    await expect(save(page), typed).toBeEnabled();
    await expect(status(page), typed).toHaveText(before);
  }

  bridge.refuse('set_server_url', 'write /home/artist/.config/com.nesk.rovov/server.url: Permission denied (os error 13)');
  await box(page).fill('http://fine.example');
  await press(save(page));
  await expect(error(page)).toHaveText('write /home/artist/.config/com.nesk.rovov/server.url: Permission denied (os error 13)');
  expect(bridge.host.stored).toBe(null);

  // A relaunch the host refuses is reported the same way.
  bridge.handle('set_server_url', ({ url }) => url);
  bridge.refuse('relaunch_app', 'relaunch failed: executable not found');
  accept = true;
  await press(save(page));
  await expect(error(page)).toHaveText('relaunch failed: executable not found');
  await expect(status(page)).toHaveText('Saved: http://fine.example. Relaunch to apply.');
  await expect(save(page)).toBeEnabled();
});

test('a failed read, resetting, and Enter in the box', async ({ page, bridge }) => {
  test.slow(); // four openings
  const prompts = answerConfirmations(page, () => false);
  await openPage(page);
  bridge.refuse('get_server_url', 'settings store unavailable');
  await openSettings(page);
  await expect(error(page)).toHaveText('Could not read current setting: settings store unavailable');
  await expect(status(page)).toHaveText('');
  await expect(box(page)).toBeDisabled();
  await expect(save(page)).toBeDisabled();

  // Reset still works, and leaves the box and Save as they were.
  bridge.host.stored = 'https://old.example';
  const read = bridge.hold('get_server_url');
  await press(reset(page));
  await read.arrived;
  await expect(status(page)).toHaveText('Clearing…');
  await expect(error(page)).toHaveText('');
  read.resolve({ config_path: CONFIG_PATH, default: 'http://art-nas.local:4317', effective: 'http://art-nas.local:4317', env: null, source: 'default', stored: null });
  await expect(status(page)).toHaveText('Using the built-in default (http://art-nas.local:4317). Relaunch to apply.');
  await expect(box(page)).toHaveValue('http://art-nas.local:4317');
  await expect(box(page)).toBeDisabled();
  await expect(save(page)).toBeDisabled();
  expect(bridge.callsOf('clear_server_url')).toHaveLength(1);
  expect(bridge.host.stored).toBe(null);
  await closeSettings(page);

  // With the environment in charge, Reset still removes the stored URL and says so.
  bridge.handle('get_server_url', () => ({ config_path: CONFIG_PATH, default: 'http://art-nas.local:4317', effective: 'http://env.example', env: 'http://env.example', source: 'env', stored: bridge.host.stored }));
  bridge.host.stored = 'https://old.example';
  await openSettings(page);
  await press(reset(page));
  await expect(status(page)).toHaveText('Currently forced by the NESK_SERVER_URL environment variable (http://env.example). Clear that variable to use this setting. Relaunch to apply.');
  expect(bridge.host.stored).toBe(null);
  bridge.refuse('clear_server_url', 'remove /home/artist/.config/com.nesk.rovov/server.url: Permission denied (os error 13)');
  await press(reset(page));
  await expect(error(page)).toHaveText('remove /home/artist/.config/com.nesk.rovov/server.url: Permission denied (os error 13)');
  await expect(status(page)).toHaveText('');
  await page.keyboard.press('Escape');
  await expect(dialog(page)).not.toHaveAttribute('open', '');

  // Enter in the box does what Save does: the typed address is saved and the dialog stays open. A
  // second Enter while the save runs sends nothing more.
  bridge.handle('get_server_url', () => ({ config_path: CONFIG_PATH, default: 'http://art-nas.local:4317', effective: 'http://art-nas.local:4317', env: null, source: 'default', stored: null }));
  await openSettings(page);
  await box(page).fill('http://typed.example');
  const saving = bridge.hold('set_server_url');
  await box(page).press('Enter');
  await expect(dialog(page)).toHaveAttribute('open', '');
  await saving.arrived;
  await expect(save(page)).toBeDisabled();
  await box(page).press('Enter');
  saving.resolve('http://typed.example');
  await expect(status(page)).toHaveText('Saved: http://typed.example. Relaunch to apply.');
  await expect(save(page)).toBeEnabled();
  await expect(dialog(page)).toHaveAttribute('open', '');
  await expect(box(page)).toHaveValue('http://typed.example');
  expect(bridge.callsOf('set_server_url').map((call) => call.args)).toEqual([{ url: 'http://typed.example' }]);
  expect(prompts).toEqual([{ type: 'confirm', message: 'Saved NAS server URL: http://typed.example\n\nRelaunch Nesk Rovov now to apply?' }]);
  expect(bridge.callsOf('relaunch_app')).toEqual([]);

  // A blank box answers Enter as Save does.
  await box(page).fill('   ');
  await box(page).press('Enter');
  await expect(error(page)).toHaveText('Enter a URL first.');
  await expect(dialog(page)).toHaveAttribute('open', '');
  await settle(page);
  expect(bridge.callsOf('set_server_url')).toHaveLength(1);
});

test('a save or reset answered after the dialog closed leaves the next opening alone', async ({ page, bridge }) => {
  test.slow(); // three openings
  const prompts = answerConfirmations(page, () => true);
  const envInfo = { config_path: CONFIG_PATH, default: 'http://art-nas.local:4317', effective: 'http://env.example', env: 'http://env.example', source: 'env', stored: null };
  const envText = 'Currently forced by the NESK_SERVER_URL environment variable (http://env.example). Clear that variable to use this setting.';
  await openPage(page);
  await openSettings(page);
  await box(page).fill('http://late.example');
  const saving = bridge.hold('set_server_url');
  await press(save(page));
  await saving.arrived;
  await closeSettings(page);

  // Opened again while the environment decides: Save must stay disabled whatever the old save says.
  bridge.answer('get_server_url', envInfo);
  await openSettings(page);
  await expect(status(page)).toHaveText(envText);
  saving.resolve('http://late.example');
  await settle(page);
  await expect(save(page)).toBeDisabled();
  await expect(status(page)).toHaveText(envText);
  expect(prompts).toEqual([]);
  expect(bridge.callsOf('relaunch_app')).toEqual([]);

  const clearing = bridge.hold('clear_server_url');
  await press(reset(page));
  await clearing.arrived;
  await closeSettings(page);
  await openSettings(page);
  clearing.reject('remove failed: Permission denied (os error 13)');
  await settle(page);
  await expect(error(page)).toHaveText('');
  await expect(status(page)).toHaveText(envText);
});
