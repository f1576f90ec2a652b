// The design tokens and the document's typography, read back from computed styles. The token
// table holds the style sheets' own values, so it is read on the page without the layout shell,
// which replaces some of them by measured ones.
'use strict';
const { test, expect } = require('./harness/fixtures');
const { openFrame, openPlainPage, styleOf } = require('./support/design-page');

// Each test reads many computed values; give it room on a busy machine.
test.describe.configure({ timeout: 60000 });

// [token, the property a probe element uses it for, the computed value]
const TOKENS = [
  ['--bg', 'color', 'rgb(12, 13, 16)'],
  ['--panel', 'color', 'rgb(21, 23, 27)'],
  ['--surface-1', 'color', 'rgb(26, 28, 33)'],
  ['--surface-2', 'color', 'rgb(34, 37, 43)'],
  ['--surface-3', 'color', 'rgb(42, 45, 52)'],
  ['--border', 'color', 'rgb(34, 36, 42)'],
  ['--border-strong', 'color', 'rgb(47, 50, 58)'],
  ['--divider', 'color', 'rgb(30, 32, 38)'],
  ['--ink', 'color', 'rgb(233, 234, 236)'],
  ['--muted', 'color', 'rgb(154, 160, 171)'],
  ['--dim', 'color', 'rgb(107, 112, 123)'],
  ['--accent', 'color', 'rgb(124, 140, 248)'],
  ['--accent-hover', 'color', 'rgb(141, 156, 255)'],
  ['--accent-ink', 'color', 'rgb(11, 13, 20)'],
  ['--danger', 'color', 'rgb(227, 107, 107)'],
  ['--danger-soft', 'color', 'rgba(227, 107, 107, 0.14)'],
  ['--success', 'color', 'rgb(93, 192, 139)'],
  ['--warn', 'color', 'rgb(232, 185, 102)'],
  ['--lime', 'color', 'rgb(220, 242, 90)'],
  ['--acc', 'color', 'rgb(91, 108, 242)'],
  ['--accd', 'color', 'rgb(50, 59, 133)'],
  ['--r-sm', 'border-top-left-radius', '6px'],
  ['--r', 'border-top-left-radius', '8px'],
  ['--r-lg', 'border-top-left-radius', '12px'],
  ['--t-fast', 'transition', '0.11s cubic-bezier(0.3, 0.7, 0.4, 1)'],
  ['--t', 'transition', '0.17s cubic-bezier(0.3, 0.7, 0.4, 1)'],
  ['--font-sans', 'font-family', 'Geist, -apple-system, BlinkMacSystemFont, "Segoe UI", sans-serif'],
  ['--font-mono', 'font-family', '"Geist Mono", ui-monospace, "SF Mono", Menlo, monospace'],
  ['--card-size', 'width', '260px'],
  ['--inspector-width', 'width', '360px'],
  ['--vault-header-height', 'width', '66px'],
  ['--mosaic-height', 'width', '180px'],
  ['--viewer-zoom', 'opacity', '1'],
];

// Reads `var(token)` through a probe element appended to `parent`, so values come back normalised.
function readTokens(page, tokens, parent = 'body') {
  return page.evaluate(
    ({ tokens, parent }) => {
      const probe = document.createElement('div');
      probe.style.position = 'absolute';
      document.querySelector(parent).append(probe);
      const values = tokens.map(([token, property]) => {
        probe.style.cssText = `position:absolute;${property}:var(${token})`;
        return getComputedStyle(probe).getPropertyValue(property);
      });
      probe.remove();
      return values;
    },
    { tokens, parent },
  );
}

test('every token has its value on the root', async ({ page }) => {
  await openPlainPage(page);
  const values = await readTokens(page, TOKENS);
  const table = Object.fromEntries(TOKENS.map(([token], i) => [token, values[i]]));
  expect(table).toEqual(Object.fromEntries(TOKENS.map(([token, , value]) => [token, value])));
  await expect(page.locator('html')).toHaveCSS('color-scheme', 'dark');
  // --layout-aspect is 1.25; opacity clamps it, so read the number as written.
  const aspect = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--layout-aspect').trim());
  expect(aspect).toBe('1.25');
});

test('the large preview height follows the window and the top bar', async ({ page }) => {
  await openPlainPage(page);
  const [height] = await readTokens(page, [['--large-preview-height', 'height']]);
  expect(height).toBe(`${900 - 66 - 300}px`);
  await page.setViewportSize({ width: 1400, height: 400 });
  expect(await readTokens(page, [['--large-preview-height', 'height']])).toEqual(['80px']);
});

test('the top bar height defaults to 94px in the narrowest layout', async ({ page }) => {
  await page.setViewportSize({ width: 620, height: 900 });
  await openPlainPage(page);
  expect(await readTokens(page, [['--vault-header-height', 'width']])).toEqual(['94px']);
  await page.setViewportSize({ width: 621, height: 900 });
  expect(await readTokens(page, [['--vault-header-height', 'width']])).toEqual(['66px']);
});

test('the working frame carries the four glass tints', async ({ page }) => {
  await openFrame(page, { count: 0 });
  const tints = await page.evaluate(() =>
    ['--glass-blue', '--glass-mint', '--glass-rose', '--glass-gold'].map((name) => getComputedStyle(document.body).getPropertyValue(name).trim()),
  );
  expect(tints).toEqual(['166 183 255', '147 217 197', '218 177 208', '231 205 145']);
});

test('typography: Geist at 13px, buttons 12.5px, fields 13px, Doto counters', async ({ page }) => {
  await openFrame(page, { count: 2 });
  expect(await styleOf(page, 'body', ['font-size', 'letter-spacing', 'font-family'])).toEqual({
    'font-size': '13px',
    'letter-spacing': '-0.065px',
    'font-family': 'Geist, -apple-system, BlinkMacSystemFont, "Segoe UI", sans-serif',
  });
  expect(await styleOf(page, '#select-all', ['font-size', 'line-height'])).toEqual({ 'font-size': '12.5px', 'line-height': '16.25px' });
  expect(await styleOf(page, '#sort', ['font-size'])).toEqual({ 'font-size': '13px' });
  for (const [selector, size, colour] of [
    ['#result-count', '15px', 'rgb(233, 234, 236)'],
    ['.rovov-jobs-count', '19px', 'rgb(220, 242, 90)'],
    ['#total', '19px', 'rgb(220, 242, 90)'],
  ]) {
    const style = await styleOf(page, selector, ['font-family', 'font-size', 'color']);
    expect(style, selector).toEqual({ 'font-family': 'Doto, "Geist Mono", ui-monospace, monospace', 'font-size': size, color: colour });
  }
  // Only the 400 and 600 faces of Geist exist: weight 500 is drawn with the 400 face.
  const widths = await page.evaluate(async () => {
    await document.fonts.ready;
    const span = document.createElement('span');
    span.textContent = 'Lantern moth key art 0123456789';
    span.style.cssText = 'position:absolute;white-space:nowrap;font-family:Geist;font-size:20px';
    document.body.append(span);
    const measure = (weight) => {
      span.style.fontWeight = weight;
      return span.getBoundingClientRect().width;
    };
    const result = { w400: measure('400'), w500: measure('500'), w600: measure('600') };
    span.remove();
    return result;
  });
  expect(widths.w500).toBe(widths.w400);
  expect(widths.w600).not.toBe(widths.w400);
});
