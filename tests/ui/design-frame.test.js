// The working frame's geometry on both sides of every breakpoint, the gallery views, and reduced
// motion.
'use strict';
const { test, expect } = require('./harness/fixtures');
const { openFrame, setGalleryView, openInspector, rect, settledHeaderHeight, styleOf } = require('./support/design-page');

// Each test reads many computed values; give it room on a busy machine.
test.describe.configure({ timeout: 60000 });

// Geometry is read right after a state change: no transition may be under way.
test.use({ contextOptions: { reducedMotion: 'reduce' } });

// [window width, rail, page gap, page side padding, top bar from the top, from the sides, Refine button height]
const FRAME = [
  [1700, 94, 16, 22, 16, 18, 44],
  [1650, 94, 16, 22, 16, 18, 44],
  [1649, 94, 14, 18, 16, 18, 44],
  [1400, 94, 14, 18, 16, 18, 44],
  [1201, 94, 14, 18, 16, 18, 44],
  [1200, 82, 12, 12, 12, 12, 44],
  [1001, 82, 12, 12, 12, 12, 44],
  [1000, 82, 12, 12, 12, 12, 44],
  [881, 82, 12, 12, 12, 12, 44],
  [880, 72, 12, 12, 12, 12, 38],
  [621, 72, 12, 12, 12, 12, 38],
];

// [window width, inspector column with --inspector-width 360px, with 500px]
const INSPECTOR = [
  [1700, 360, 500],
  [1650, 360, 495],
  [1649, 360, 494.7],
  [1400, 360, 420],
  [1201, 360, 360.3],
  [1200, 360, 420],
  [1001, 350.35, 350.35],
  [881, 308.35, 308.35],
  [880, 320, 320],
  [621, 242.19, 242.19],
];

test('the frame on both sides of every breakpoint: rail, gaps, padding, top bar, search bar', async ({ page }) => {
  test.slow();
  await openFrame(page, { count: 2 });
  for (const [width, rail, gap, side, barTop, barSide, refine] of FRAME) {
    await page.setViewportSize({ width, height: 900 });
    const at = `at ${width}px`;
    const sidebar = await rect(page, '.sidebar');
    const main = await rect(page, '#library-main');
    const bar = await rect(page, '.rovov-topbar');
    expect(sidebar.width, `rail ${at}`).toBe(rail);
    expect(sidebar.x, `side padding ${at}`).toBe(side);
    expect(main.x - sidebar.right, `gap ${at}`).toBe(gap);
    expect(width - main.right, `side padding ${at}`).toBe(side);
    expect([bar.y, bar.x, width - bar.right], `top bar ${at}`).toEqual([barTop, barSide, barSide]);
    expect((await rect(page, '.searchbar')).height, `search bar ${at}`).toBeGreaterThanOrEqual(40);
    expect((await rect(page, '#toggle-refine')).height, `Refine ${at}`).toBe(refine);
    // Content starts below the fixed top bar, whose height the page variable follows.
    await expect.poll(() => page.evaluate(() => parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--vault-header-height'))), `header ${at}`).toBe(Math.ceil(bar.height));
    expect((await rect(page, '#library-main')).y, `main ${at}`).toBeGreaterThanOrEqual(bar.bottom);
    await expect(page.locator('.workspace-badge'), `badge ${at}`).toBeVisible({ visible: width > 880 });
  }
});

test('frame at 620px and narrower: the page stacks and the inspector becomes a sheet', async ({ page }) => {
  for (const width of [620, 400]) {
    await page.setViewportSize({ width, height: 900 });
    await openFrame(page, { count: 2 });
    await openInspector(page);
    const bar = await rect(page, '.rovov-topbar');
    expect([bar.x, bar.y, width - bar.right]).toEqual([10, 10, 10]);
    const sidebar = await rect(page, '.sidebar');
    const main = await rect(page, '#library-main');
    expect([sidebar.x, sidebar.width]).toEqual([10, width - 20]);
    expect(main.y).toBeGreaterThanOrEqual(sidebar.bottom);
    expect(main.width).toBe(width - 20);
    expect(await styleOf(page, '.sidebar', ['position', 'border-top-left-radius', 'display'])).toEqual({ position: 'static', 'border-top-left-radius': '24px', display: 'flex' });
    const railButton = await rect(page, '.workspace-rail > button[data-workspace="find"]');
    expect(railButton.width).toBeGreaterThanOrEqual(56);
    expect(railButton.height).toBeGreaterThanOrEqual(54);
    expect((await rect(page, '.workspace-rail .rail-icon')).width).toBe(30);
    expect((await rect(page, '#toggle-refine')).height).toBe(34);
    const header = await settledHeaderHeight(page);
    const inspector = await rect(page, '#inspector');
    expect(await styleOf(page, '#inspector', ['position', 'z-index'])).toEqual({ position: 'fixed', 'z-index': '25' });
    expect([inspector.x, width - inspector.right, 900 - inspector.bottom, inspector.y]).toEqual([10, 10, 10, header + 90]);
    expect((await rect(page, '.view-segments')).width).toBe((await rect(page, '.gallery-view-row')).width);
  }
});

test('the inspector column on both sides of every breakpoint', async ({ page }) => {
  test.slow();
  await openFrame(page, { count: 2 });
  await openInspector(page);
  for (const [width, narrow, wide] of INSPECTOR) {
    await page.setViewportSize({ width, height: 900 });
    for (const [setting, expected] of [[360, narrow], [500, wide]]) {
      await page.evaluate((value) => document.documentElement.style.setProperty('--inspector-width', `${value}px`), setting);
      const column = await rect(page, '#inspector');
      expect(column.width, `${width}px, --inspector-width ${setting}px`).toBeCloseTo(expected, 1);
    }
  }
  await page.setViewportSize({ width: 1400, height: 900 });
  // The top bar was taller at 621px.
  const header = await settledHeaderHeight(page);
  const inspector = await rect(page, '#inspector');
  expect(inspector.height).toBe(900 - header - 60);
  expect(await styleOf(page, '#inspector', ['position', 'border-top-left-radius', 'overflow-y'])).toEqual({ position: 'sticky', 'border-top-left-radius': '28px', 'overflow-y': 'auto' });
});

test('at 880px and narrower the actions wrap to an indented second row', async ({ page }) => {
  await page.setViewportSize({ width: 880, height: 900 });
  await openFrame(page, { count: 0 });
  const search = await rect(page, '.searchbar');
  const actions = await rect(page, '.rovov-top-actions');
  const bar = await rect(page, '.rovov-topbar');
  expect(actions.y).toBeGreaterThanOrEqual(search.bottom);
  expect(actions.x - bar.x).toBe(122);
});

test('rail buttons, discs and the pressed lozenge in a window tall enough for the full rail', async ({ page }) => {
  await page.setViewportSize({ width: 1400, height: 1000 });
  await openFrame(page, { count: 0 });
  const find = await rect(page, '.workspace-rail > button[data-workspace="find"]');
  expect(find.height).toBeGreaterThanOrEqual(70);
  expect((await rect(page, '.workspace-rail .rail-icon')).width).toBe(46);
  expect(await styleOf(page, '.workspace-rail > button[aria-pressed="true"] .rail-icon', ['background-image', 'color'])).toEqual({
    'background-image': 'linear-gradient(rgb(255, 255, 255), rgb(226, 222, 214))', color: 'rgb(21, 19, 24)',
  });
  expect(await styleOf(page, '.rail-compare', ['opacity', 'cursor', 'background-color'])).toEqual({ opacity: '0.45', cursor: 'not-allowed', 'background-color': 'rgba(0, 0, 0, 0)' });
  for (const [width, disc, height] of [[1200, 42, 65], [880, 40, 61]]) {
    await page.setViewportSize({ width, height: 1100 });
    expect((await rect(page, '.workspace-rail .rail-icon')).width).toBe(disc);
    expect((await rect(page, '.workspace-rail > button[data-workspace="find"]')).height).toBeGreaterThanOrEqual(height);
  }
});

// Whether every entry of the rail, the Studio launcher and the tool rows below it included, is
// where a person can see and press it: inside the rail's box and on top at its middle, with nothing
// left to scroll.
function railEntriesShown() {
  const rail = document.querySelector('body > .sidebar');
  const box = rail.getBoundingClientRect();
  const entries = [...rail.querySelectorAll('.workspace-rail > button, #rovov-studio-launch, :scope > button')]
    .filter((entry) => entry.getClientRects().length > 0);
  const hidden = entries.filter((entry) => {
    const r = entry.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return r.top < box.top || r.bottom > box.bottom || !(hit && entry.contains(hit));
  }).map((entry) => entry.textContent.trim());
  return { entries: entries.length, hidden, scrolls: rail.scrollHeight > rail.clientHeight };
}

test.describe('every rail entry shows without scrolling the rail', () => {
  // [window, rail entries a curator sees]
  const WINDOWS = [[[1400, 900], 9], [[1024, 768], 9], [[700, 900], 9], [[1400, 1000], 9]];
  for (const desktop of [false, true]) {
    test(desktop ? 'in the desktop window, with its Settings entry' : 'in a browser', async ({ page }) => {
      if (desktop) await page.addInitScript(() => { window.__NESK__ = { core: { invoke: async () => null } }; });
      await openFrame(page, { count: 2 });
      await page.waitForFunction(() => window.studioRole === 'admin');
      for (const [[width, height], entries] of WINDOWS) {
        await page.setViewportSize({ width, height });
        await expect.poll(() => page.evaluate(railEntriesShown), `${width}x${height}`)
          .toEqual({ entries: entries + (desktop ? 1 : 0), hidden: [], scrolls: false });
      }
    });
  }
});

test('the Windows and Account menus hide what lies under them', async ({ page }) => {
  for (const [width, height] of [[700, 900], [1400, 900]]) {
    await page.setViewportSize({ width, height });
    await openFrame(page, { count: 6 });
    for (const menu of ['#rovov-windows', '#rovov-account']) {
      await page.locator(menu).evaluate((node) => { node.open = true; });
      const panel = await rect(page, `${menu} > summary + *`);
      // The panel inside its rounded corners.
      const clip = { x: panel.x + 24, y: panel.y + 24, width: panel.width - 48, height: panel.height - 48 };
      const over = await page.screenshot({ clip, animations: 'disabled' });
      await page.evaluate(() => { for (const node of document.querySelectorAll('body > :not(header)')) node.style.visibility = 'hidden'; });
      const alone = await page.screenshot({ clip, animations: 'disabled' });
      await page.evaluate(() => { for (const node of document.querySelectorAll('body > :not(header)')) node.style.visibility = ''; });
      await page.locator(menu).evaluate((node) => { node.open = false; });
      expect(alone.equals(over), `${menu} at ${width}x${height}`).toBe(true);
    }
  }
});

test('a task surface or the collections panel hides the library columns', async ({ page }) => {
  await openFrame(page, { count: 2 });
  await expect(page.locator('.library-columns')).toBeVisible();
  for (const state of ['task-active', 'collections-active']) {
    await page.evaluate((cls) => {
      document.getElementById('library-main').className = cls;
    }, state);
    await expect(page.locator('.library-columns'), state).toBeHidden();
    await expect(page.locator('.rovov-workhead'), state).toBeVisible();
  }
});

test('the default grid: columns of at least 210px, pictures up to 1.6 times the card size', async ({ page }) => {
  await openFrame(page, { view: null, count: 6 });
  const columns = await page.locator('#grid').evaluate((grid) => getComputedStyle(grid).gridTemplateColumns.split(' ').map(parseFloat));
  expect(columns.length).toBeGreaterThan(1);
  for (const column of columns) expect(column).toBeGreaterThanOrEqual(210);
  await page.evaluate(() => document.documentElement.style.setProperty('--card-size', '120px'));
  const heights = await page.locator('#grid .card .art img').evaluateAll((images) => images.map((img) => img.getBoundingClientRect().height));
  for (const height of heights) expect(height).toBeLessThanOrEqual(192);
  expect((await rect(page, '.file-placeholder')).height).toBeGreaterThanOrEqual(130);
  expect(await styleOf(page, '#grid', ['row-gap', 'padding', 'overflow-anchor'])).toEqual({ 'row-gap': '18px', padding: '20px 24px 40px', 'overflow-anchor': 'none' });
  expect(await styleOf(page, '#load-more', ['overflow-anchor'])).toEqual({ 'overflow-anchor': 'none' });
});

test('Mosaic: pictures follow the mosaic height, captions stay 128px, cards 210 to 340px wide', async ({ page }) => {
  await openFrame(page, { view: 'mosaic', count: 12 });
  for (const [slider, height] of [[120, 86.4], [520, 374.4]]) {
    // Through the size control, as the user moves it: the layout keeps the height in step with it.
    await page.locator('#density').evaluate((range, value) => {
      range.value = String(value);
      range.dispatchEvent(new Event('input', { bubbles: true }));
    }, slider);
    await expect.poll(() => page.locator('#grid').evaluate((grid) => grid.style.getPropertyValue('--mosaic-height'))).toBe(`${height}px`);
    const cards = await page.locator('#grid .card').evaluateAll((nodes) =>
      nodes.map((card) => {
        const frame = card.querySelector('.art').getBoundingClientRect();
        const picture = card.querySelector('.art > :is(img, .file-placeholder)').getBoundingClientRect();
        const caption = card.querySelector('.card-meta').getBoundingClientRect();
        return {
          width: card.getBoundingClientRect().width,
          picture: picture.height,
          // The frame holds its picture exactly (6px padding and a 1px border above and below) and
          // the caption follows it, whether or not the picture has arrived.
          frame: [frame.height - picture.height, picture.top - frame.top, caption.top - frame.bottom],
          // It also fills the frame's width inside its 12px padding and 1px border, whatever the card's width.
          sides: [picture.left - frame.left, frame.right - picture.right],
          caption: caption.height,
        };
      }),
    );
    for (const card of cards) {
      expect(card.picture).toBeCloseTo(height, 1);
      expect(card.frame.map((value) => Math.round(value * 100) / 100)).toEqual([14, 7, 0]);
      expect(card.sides.map((value) => Math.round(value * 100) / 100)).toEqual([13, 13]);
      expect(card.caption).toBe(128);
      expect(card.width).toBeGreaterThanOrEqual(210);
      expect(card.width).toBeLessThanOrEqual(340);
    }
  }
});

test('Large: one picture per row within the large preview height; List: 165px picture column', async ({ page }) => {
  await openFrame(page, { view: 'preview', count: 4 });
  await page.evaluate(() => document.getElementById('grid').style.setProperty('--large-preview-height', '150px'));
  const large = await page.locator('#grid .card').evaluateAll((cards) =>
    cards.map((card) => {
      const picture = card.querySelector('.art > img')?.getBoundingClientRect();
      const box = card.getBoundingClientRect();
      return { card: box.width, picture: picture && { height: picture.height, centre: Math.round(picture.left + picture.width / 2 - box.left - box.width / 2) } };
    }),
  );
  const grid = await page.locator('#grid').evaluate((node) => node.clientWidth - 48);
  for (const row of large) {
    expect(row.card).toBe(grid);
    if (!row.picture) continue;
    expect(row.picture.height).toBeLessThanOrEqual(150);
    expect(Math.abs(row.picture.centre)).toBeLessThanOrEqual(1);
  }
  await setGalleryView(page, 'list');
  const list = await page.locator('#grid .card').first().evaluate((card) => ({
    columns: getComputedStyle(card).gridTemplateColumns.split(' ')[0],
    height: card.getBoundingClientRect().height,
    picture: card.querySelector('.art > img').getBoundingClientRect().height,
    highlight: getComputedStyle(card.querySelector('.card-meta')).boxShadow,
  }));
  expect(list.columns).toBe('165px');
  expect(list.height).toBeGreaterThanOrEqual(130);
  expect(list.picture).toBe(130);
  expect(list.highlight).toBe('none');
});

test('reduced motion stops the spinner and every transition', async ({ page }) => {
  await page.emulateMedia({ reducedMotion: 'no-preference' });
  await openFrame(page, { count: 2 });
  await page.evaluate(() => document.getElementById('gallery-count').insertAdjacentHTML('beforeend', '<span class="nv-spinner"></span>'));
  const motion = () =>
    page.evaluate(() => {
      const spinner = getComputedStyle(document.querySelector('.nv-spinner'));
      const pick = (selector, pseudo) => getComputedStyle(document.querySelector(selector), pseudo).transitionDuration;
      return {
        spinner: `${spinner.animationName} ${spinner.animationDuration}`,
        transitions: [pick('#select-all'), pick('.card'), pick('.card-select'), pick('.rail-icon'), pick('#rovov-windows > summary'), pick('#sort')],
      };
    });
  const moving = await motion();
  expect(moving.spinner).toBe('nv-spin 0.8s');
  for (const duration of moving.transitions) expect(duration).not.toMatch(/^0s(, 0s)*$/);
  await page.emulateMedia({ reducedMotion: 'reduce' });
  const still = await motion();
  expect(still.spinner).toMatch(/^none /);
  for (const duration of still.transitions) expect(duration).toMatch(/^0s(, 0s)*$/);
});
