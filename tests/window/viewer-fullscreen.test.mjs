// The real front end in the real window: the large viewer's "Full screen" puts its picture area on
// the whole screen with the picture fitted, and closing the viewer gives the window back. Needs
// port 1420 and a display; ctest runs it under Xvfb with the port's resource lock.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { START_WAIT, geometry, inPage, press, startFrontEnd, until } from './harness.mjs';

// What the picture area shows: its box, the window's, whether it scrolls, whether the picture fills
// it along one side, and whether the picture is what shows in its middle.
const AREA = `
  const area = document.getElementById('large-preview');
  const img = area.querySelector('img');
  const box = area.getBoundingClientRect();
  const pic = img.getBoundingClientRect();
  const style = getComputedStyle(area);
  const room = [box.width - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight),
    box.height - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom)];
  const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
  return {
    fullscreen: document.fullscreenElement ? document.fullscreenElement.id : null,
    area: [Math.round(box.width), Math.round(box.height)],
    window: [innerWidth, innerHeight],
    scrolls: area.scrollWidth > area.clientWidth || area.scrollHeight > area.clientHeight,
    fitted: Math.min(room[0] - pic.width, room[1] - pic.height) <= 1,
    seen: hit === img,
  };`;

describe('the large viewer in the desktop window', () => {
  let app;
  let harness;
  let windowId;

  before(async () => {
    app = await startFrontEnd({ prepare: (studio) => ({ NESK_SERVER_URL: studio.url }) });
    ({ harness, windowId } = app);
  });

  after(() => app?.stop());

  test('Full screen puts the picture area on the whole screen, and closing the viewer leaves it', async () => {
    await harness.waitFor((r) => r.kind === 'load' && r.bridge === 'object', 'the page with the host bridge', START_WAIT);
    await until(() => inPage(harness, `return !document.body.classList.contains('app-loading')
      && document.querySelectorAll('#grid .card').length > 0`), 'the first catalogue page', START_WAIT);
    const before = await geometry(windowId);

    // The viewer from the inspector's picture, its picture fitted.
    await inPage(harness, `document.querySelector('#grid .card .art').click();`);
    await until(() => inPage(harness, `return Boolean(document.querySelector('#inspector #expand-preview'))`), 'the inspector');
    await inPage(harness, `document.querySelector('#inspector #expand-preview').click();`);
    await until(() => inPage(harness, `const img = document.querySelector('#large-preview img');
      return document.getElementById('preview-dialog').open && Boolean(img) && img.style.getPropertyValue('--viewer-fit-width') !== ''`),
    'the viewer with its picture fitted');
    const framed = await inPage(harness, AREA);
    assert.deepEqual([framed.fullscreen, framed.scrolls, framed.fitted, framed.seen], [null, false, true, true]);

    // A real key press on the focused button, as full screen wants a person's gesture. The page then
    // covers the whole window, its menu bar set aside; a window manager also makes the window as
    // large as the screen.
    await inPage(harness, `document.getElementById('viewer-fullscreen').focus();`);
    await press(windowId, 'Return');
    const full = await until(async () => {
      const state = await inPage(harness, AREA);
      const window = await geometry(windowId);
      return state.fullscreen === 'large-preview' && state.area[0] === state.window[0] && state.area[1] === state.window[1]
        && state.window[0] === window.width && state.window[1] === window.height && state;
    }, 'the picture area over the whole window');
    assert.deepEqual([full.scrolls, full.fitted, full.seen], [false, true, true]);
    assert.equal(await inPage(harness, `const toast = document.getElementById('toast');
      return toast.hidden || !toast.classList.contains('error')`), true);

    await inPage(harness, `document.getElementById('close-preview').click();`);
    await until(async () => (await inPage(harness, `return document.fullscreenElement`)) === null, 'full screen left');
    // The window is as it was, its menu bar above the page again.
    await until(async () => {
      const now = await geometry(windowId);
      const page = await inPage(harness, 'return [innerWidth, innerHeight]');
      return now.width === before.width && now.height === before.height && page[0] === framed.window[0] && page[1] === framed.window[1];
    }, 'the window at its size again');
    assert.ok(framed.window[1] < before.height, 'the menu bar takes its row above the page');
  });
});
