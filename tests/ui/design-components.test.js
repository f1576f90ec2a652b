// Shared components, the boot screen and the elements that never show, read back from computed
// styles at the default window of 1400 by 900.
'use strict';
const { test, expect } = require('./harness/fixtures');
const { openPlainPage, openFrame, styleOf } = require('./support/design-page');

// Each test reads many computed values; give it room on a busy machine.
test.describe.configure({ timeout: 60000 });

// Values are read right after a state change: no transition may be under way.
test.use({ contextOptions: { reducedMotion: 'reduce' } });

// Elements kept in the page for their scripts but never drawn.
const NEVER_SHOWN = [
  '#library-main > header', '#library-main > footer', '.heading', '.demo-banner', '.sidebar .section-label',
  '#shared-curation', '#collections', '#manage-searches', '.searchbar kbd', '#refine-panel',
  '.card .ai-card-tags', '.card .match-reason',
];

test('buttons: standard, primary, ghost, disabled, pending', async ({ page }) => {
  await openFrame(page, { count: 1 });
  const button = ['min-height', 'padding', 'border-radius', 'background-color', 'border-top-color', 'color', 'font-size', 'cursor', 'user-select', 'opacity'];
  expect(await styleOf(page, '#select-all', button)).toEqual({
    'min-height': '34px', padding: '6px 12px', 'border-radius': '6px', 'background-color': 'rgb(26, 28, 33)',
    'border-top-color': 'rgb(34, 36, 42)', color: 'rgb(233, 234, 236)', 'font-size': '12.5px', cursor: 'pointer',
    'user-select': 'none', opacity: '1',
  });
  await page.evaluate(() => {
    const primary = document.getElementById('bulk');
    primary.disabled = false;
    const ghost = document.getElementById('export-json');
    ghost.classList.add('ghost');
    document.getElementById('open-basket').dataset.pending = '1';
  });
  expect(await styleOf(page, '#bulk', ['background-color', 'color', 'font-weight', 'border-top-color'])).toEqual({
    'background-color': 'rgb(124, 140, 248)', color: 'rgb(11, 13, 20)', 'font-weight': '500', 'border-top-color': 'rgba(0, 0, 0, 0)',
  });
  expect(await styleOf(page, '#export-json', ['background-color', 'border-top-color'])).toEqual({
    'background-color': 'rgba(0, 0, 0, 0)', 'border-top-color': 'rgba(0, 0, 0, 0)',
  });
  expect(await styleOf(page, '#open-basket', ['opacity', 'pointer-events'])).toEqual({ opacity: '0.75', 'pointer-events': 'none' });
  await page.evaluate(() => {
    document.getElementById('bulk').disabled = true;
  });
  const disabled = ['background-color', 'box-shadow', 'color', 'cursor', 'opacity'];
  expect(await styleOf(page, '#add-to-basket', disabled)).toEqual({
    'background-color': 'rgba(255, 255, 255, 0.03)', 'box-shadow': 'rgba(255, 255, 255, 0.08) 0px 0px 0px 1px inset',
    color: 'rgb(179, 177, 182)', cursor: 'not-allowed', opacity: '0.45',
  });
  expect((await styleOf(page, '#bulk', disabled)).opacity).toBe('1');
});

test('button focus rings and the lime ring of other focusable elements', async ({ page }) => {
  await openFrame(page, { count: 1 });
  await page.locator('#search').focus();
  await page.keyboard.press('Tab');
  const ring = (selector) => styleOf(page, selector, ['outline-style', 'outline-color', 'outline-width', 'outline-offset']);
  const focusedId = await page.evaluate(() => document.activeElement.id);
  expect(await ring(`#${focusedId}`)).toEqual({ 'outline-style': 'solid', 'outline-color': 'rgb(124, 140, 248)', 'outline-width': '2px', 'outline-offset': '1px' });
  await page.locator('.card .art').first().focus();
  expect(await ring('.card .art')).toEqual({ 'outline-style': 'solid', 'outline-color': 'rgb(220, 242, 90)', 'outline-width': '2px', 'outline-offset': '-3px' });
  await page.locator('.card-select').first().focus();
  expect(await ring('.card-select')).toEqual({ 'outline-style': 'solid', 'outline-color': 'rgb(124, 140, 248)', 'outline-width': '2px', 'outline-offset': '3px' });
  await page.locator('#rovov-windows > summary').focus();
  expect(await ring('#rovov-windows > summary')).toEqual({ 'outline-style': 'solid', 'outline-color': 'rgb(220, 242, 90)', 'outline-width': '2px', 'outline-offset': '3px' });
  await page.locator('#sort').focus();
  expect((await ring('#sort'))['outline-style']).toBe('none');
  expect(await styleOf(page, '#sort', ['border-top-color'])).toEqual({ 'border-top-color': 'rgb(124, 140, 248)' });
});

test('fields, chips, muted text, error lines and the active-filter row', async ({ page }) => {
  await openFrame(page, { count: 1 });
  expect(await styleOf(page, '#sort', ['padding', 'border-radius', 'background-color', 'box-shadow', 'font-size'])).toEqual({
    padding: '7px 10px', 'border-radius': '6px', 'background-color': 'rgb(26, 28, 33)',
    'box-shadow': 'rgba(0, 0, 0, 0.73) 0px 2px 6px 0px inset, rgba(255, 255, 255, 0.12) 0px 0px 0px 1px inset', 'font-size': '13px',
  });
  await page.evaluate(() => {
    const content = document.getElementById('operations-content');
    content.innerHTML = '<span class="chip">Draft</span><p class="muted">Quiet note</p><span class="nv-spinner"></span>';
    document.getElementById('operations-dialog').showModal();
  });
  expect(await styleOf(page, '#operations-content .chip', ['font-size', 'padding', 'background-color', 'border-top-color', 'border-radius'])).toEqual({
    'font-size': '11px', padding: '2px 8px', 'background-color': 'rgb(34, 37, 43)', 'border-top-color': 'rgb(34, 36, 42)', 'border-radius': '999px',
  });
  expect(await styleOf(page, '#operations-content .muted', ['color', 'font-size', 'line-height'])).toEqual({
    color: 'rgb(205, 197, 216)', 'font-size': '12px', 'line-height': '19.2px',
  });
  expect(await styleOf(page, '#operations-content .nv-spinner', ['width', 'height', 'border-top-color', 'border-right-color', 'opacity'])).toEqual({
    width: '14px', height: '14px', 'border-top-color': 'rgba(0, 0, 0, 0)', 'border-right-color': 'rgb(233, 234, 236)', opacity: '0.9',
  });
  // An empty error line keeps its place but takes no colour; a message tints it.
  const error = () => page.locator('#operations-error').evaluate((node) => ({ height: node.getBoundingClientRect().height, style: getComputedStyle(node).backgroundColor }));
  expect(await error()).toEqual({ height: 28, style: 'rgba(0, 0, 0, 0)' });
  await page.evaluate(() => { document.getElementById('operations-error').textContent = 'The service did not answer.'; });
  expect((await error()).style).toBe('rgba(227, 107, 107, 0.14)');
  await page.evaluate(() => { document.getElementById('operations-error').textContent = ''; });
  await expect(page.locator('#active-filters')).toHaveCSS('display', 'none');
  await page.evaluate(() => {
    document.getElementById('operations-dialog').close();
    document.getElementById('active-filters').innerHTML = '<button type="button">q: moth ×</button>';
  });
  await expect(page.locator('#active-filters')).toHaveCSS('display', 'flex');
});

test('the status line and its error form', async ({ page }) => {
  await openFrame(page, { count: 0 });
  await page.evaluate(() => {
    const toast = document.getElementById('toast');
    toast.textContent = 'Saved';
    toast.hidden = false;
  });
  const box = await page.locator('#toast').evaluate((node) => {
    const r = node.getBoundingClientRect();
    const s = getComputedStyle(node);
    return { bottom: innerHeight - r.bottom, centre: Math.round(r.left + r.width / 2), position: s.position, zIndex: s.zIndex, background: s.backgroundColor };
  });
  expect(box).toEqual({ bottom: 25, centre: 700, position: 'fixed', zIndex: '100', background: 'rgb(42, 45, 52)' });
  await page.evaluate(() => document.getElementById('toast').classList.add('error'));
  expect(await styleOf(page, '#toast', ['color', 'border-top-color'])).toEqual({ color: 'rgb(227, 107, 107)', 'border-top-color': 'rgba(227, 107, 107, 0.4)' });
});

test('the view switch, the card star and the card frame', async ({ page }) => {
  await openFrame(page, { count: 3 });
  const segment = await page.locator('.view-segments button').first().evaluate((node) => node.getBoundingClientRect().height);
  expect(segment).toBe(26);
  const star = await page.locator('.card .personal-star').first().evaluate((node) => {
    const box = node.getBoundingClientRect();
    return { width: box.width, height: box.height, fontSize: getComputedStyle(node).fontSize, glyph: getComputedStyle(node, '::before').content };
  });
  expect(star).toEqual({ width: 20, height: 28, fontSize: '0px', glyph: '"☆"' });
  expect(await styleOf(page, '.card .personal-star[aria-pressed="true"]', ['content', 'color'], '::before')).toEqual({ content: '"★"', color: 'rgb(124, 140, 248)' });
  expect(await styleOf(page, '.card', ['border-radius', 'background-color', 'box-shadow', 'overflow'])).toEqual({
    'border-radius': '10px', 'background-color': 'rgb(26, 28, 33)', 'box-shadow': 'rgba(0, 0, 0, 0.25) 0px 1px 2px 0px', overflow: 'hidden',
  });
  await page.evaluate(() => document.querySelector('.card').classList.add('selected'));
  expect(await styleOf(page, '.card.selected', ['border-top-color', 'outline-color', 'outline-offset'])).toEqual({
    'border-top-color': 'rgb(124, 140, 248)', 'outline-color': 'rgb(178, 194, 255)', 'outline-offset': '1px',
  });
  const checkbox = await page.locator('.card-select').first().evaluate((node) => {
    const box = node.getBoundingClientRect();
    const card = node.closest('.card');
    const frame = card.getBoundingClientRect();
    return { left: box.left - frame.left - card.clientLeft, top: box.top - frame.top - card.clientTop, size: box.width, appearance: getComputedStyle(node).appearance };
  });
  expect(checkbox).toEqual({ left: 10, top: 10, size: 26, appearance: 'none' });
});

test('drawn on the processor, cards at rest take a crisp shadow picture and keep their hover and chosen shadows', async ({ page }) => {
  await openFrame(page, { count: 3 });
  await page.evaluate(() => document.documentElement.setAttribute('data-drawing', 'processor'));
  const drawingOf = (card) => card.evaluate((node) => {
    const style = getComputedStyle(node);
    return { shadow: style.boxShadow, picture: style.borderImageSource.startsWith('image-set(') };
  });
  const cards = page.locator('.card');
  await expect.poll(() => drawingOf(cards.nth(2))).toEqual({ shadow: 'none', picture: true });
  await cards.nth(1).hover();
  await expect.poll(() => drawingOf(cards.nth(1))).toEqual({ shadow: 'rgba(0, 0, 0, 0.4) 0px 2px 10px 0px', picture: false });
  await page.evaluate(() => document.querySelector('.card').classList.add('selected'));
  await expect.poll(() => drawingOf(cards.nth(0))).toEqual({
    shadow: 'rgb(124, 140, 248) 0px 0px 0px 1px, rgba(0, 0, 0, 0.45) 0px 2px 10px 0px', picture: false,
  });
  await expect.poll(() => drawingOf(cards.nth(2))).toEqual({ shadow: 'none', picture: true });
});

// The pictures stand for shadows: drawn on the processor, each part must look as its shadows do.
// A part whose shadow, border or radius changed without its picture being made again fails here.
test('drawn on the processor, the shadow pictures look as the shadows they stand for', async ({ page }) => {
  await openFrame(page, { count: 3 });
  await page.evaluate(() => {
    const card = document.querySelectorAll('#grid .card')[1];
    card.querySelector('.card-select').checked = true;
  });
  const parts = await page.evaluate(() => {
    const box = (node, [top, right, bottom, left]) => {
      const r = node.getBoundingClientRect();
      return { x: Math.floor(r.left - left), y: Math.floor(r.top - top), width: Math.ceil(r.width + left + right), height: Math.ceil(r.height + top + bottom) };
    };
    const cards = document.querySelectorAll('#grid .card');
    const panel = document.getElementById('gallery-panel').getBoundingClientRect();
    const card = cards[0].getBoundingClientRect();
    return {
      'selection box': box(cards[0].querySelector('.card-select'), [8, 10, 12, 10]),
      'chosen selection box': box(cards[1].querySelector('.card-select'), [14, 16, 18, 16]),
      'caption light': box(cards[0].querySelector('.card-meta'), [2, 0, -20, 0]),
      'card foot': { x: Math.floor(card.left) - 2, y: Math.floor(card.bottom) - 14, width: Math.ceil(card.width) + 4, height: 17 },
      'panel corner': { x: Math.floor(panel.left) - 70, y: Math.floor(panel.top) - 42, width: 220, height: 200 },
    };
  });
  const shoot = async () => {
    const shots = {};
    for (const [name, clip] of Object.entries(parts)) shots[name] = (await page.screenshot({ clip })).toString('base64');
    return shots;
  };
  // Pixels that differ visibly (by more than 16 of 255 in a channel) between two shots of each part.
  const apart = (one, two) => page.evaluate(async ([a, b]) => {
    const pixels = async (data) => {
      const image = new Image();
      image.src = `data:image/png;base64,${data}`;
      await image.decode();
      const canvas = new OffscreenCanvas(image.width, image.height);
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      return context.getImageData(0, 0, image.width, image.height).data;
    };
    const result = {};
    for (const name of Object.keys(a)) {
      const [first, second] = await Promise.all([pixels(a[name]), pixels(b[name])]);
      let count = 0;
      for (let i = 0; i < first.length; i += 4) {
        if (Math.max(...[0, 1, 2].map((c) => Math.abs(first[i + c] - second[i + c]))) > 16) count += 1;
      }
      result[name] = count;
    }
    return result;
  }, [one, two]);
  // As the shadows draw them: the graphics processor's look, the card at rest with the crisp shadow.
  const crisp = await page.addStyleTag({ content: '.card:not(:hover, .selected) { box-shadow: 0 1px 0 rgba(0, 0, 0, 0.3) !important; }' });
  const shadows = await shoot();
  await crisp.evaluate((node) => node.remove());
  await page.evaluate(() => document.documentElement.setAttribute('data-drawing', 'processor'));
  // A selection box placed at a fraction of a pixel softens a few dozen edge pixels of its 44 x 44; a
  // changed border colour, radius or light moves one part far above the bound. The pictures decode
  // on their own time after the switch, so the shots are taken until they show.
  await expect.poll(async () => {
    const counts = await apart(shadows, await shoot());
    return Object.entries(counts).filter(([, count]) => count >= 64);
  }).toEqual([]);
});

test('the boot screen shows alone until the first answer, then the page', async ({ page, fake }) => {
  const first = fake.on('GET /api/catalog').hold();
  await page.goto('/');
  await first.waitForHeld();
  await expect(page.locator('#boot-screen')).toBeVisible();
  expect(await styleOf(page, '#boot-screen', ['position', 'z-index', 'background-color'])).toEqual({ position: 'fixed', 'z-index': '1000', 'background-color': 'rgb(12, 13, 16)' });
  await expect(page.locator('.sidebar')).toBeHidden();
  await expect(page.locator('#library-main')).toBeHidden();
  const image = await page.locator('#boot-screen img').evaluate((node) => [node.getBoundingClientRect().width, node.getBoundingClientRect().height]);
  expect(image).toEqual([86, 86]);
  first.open();
  await expect(page.locator('#boot-screen')).toBeHidden();
  await expect(page.locator('.sidebar')).toBeVisible();
  await expect(page.locator('#search')).toBeVisible();
});

test('the top bar keeps its box but stays invisible while loading', async ({ page }) => {
  await openFrame(page, { count: 0 });
  await page.evaluate(() => document.body.classList.add('app-loading'));
  expect(await styleOf(page, '.rovov-topbar', ['visibility', 'display'])).toEqual({ visibility: 'hidden', display: 'flex' });
  await expect(page.locator('.sidebar')).toBeHidden();
});

test('elements that never show stay undrawn on the plain page and in the frame', async ({ page }) => {
  await openPlainPage(page);
  for (const selector of NEVER_SHOWN.filter((s) => !s.startsWith('.card') && s !== '#refine-panel')) {
    for (const node of await page.locator(selector).all()) await expect(node, selector).toBeHidden();
  }
  await openFrame(page, { count: 3 });
  for (const selector of NEVER_SHOWN) {
    const nodes = await page.locator(selector).all();
    expect(nodes.length, selector).toBeGreaterThan(0);
    for (const node of nodes) await expect(node, selector).toHaveCSS('display', 'none');
  }
});

test('the studio chip shows in the Windows menu only in windows wider than 1000px', async ({ page }) => {
  await openFrame(page, { count: 0 });
  await page.evaluate(() => {
    document.getElementById('rovov-windows').open = true;
  });
  await expect(page.locator('.workspace-tag')).toBeVisible();
  expect(await styleOf(page, '.workspace-tag', ['opacity', 'font-size', 'letter-spacing', 'border-radius'])).toEqual({
    opacity: '0.6', 'font-size': '10px', 'letter-spacing': '1px', 'border-radius': '4px',
  });
  await page.setViewportSize({ width: 1000, height: 900 });
  await expect(page.locator('.workspace-tag')).toBeHidden();
  await page.setViewportSize({ width: 1001, height: 900 });
  await expect(page.locator('.workspace-tag')).toBeVisible();
});
