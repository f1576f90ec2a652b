// Everything the two pages reference answers, with the right content type; the fonts load; the quick
// guide says what it must.
'use strict';
const { test, expect } = require('./harness/fixtures');

// Paths the pages link that are not among the front end's files: the local server answers them
// like any missing file, with 404 and an empty body.
const OUTSIDE = new Set(['/downloads', '/manifest.webmanifest', '/service-worker.js', '/login', '/help']);
const TYPES = {
  html: 'text/html; charset=utf-8',
  css: 'text/css; charset=utf-8',
  js: 'text/javascript; charset=utf-8',
  ttf: 'font/ttf',
  png: 'image/png',
  jpg: 'image/jpeg',
};

// Every same-origin reference of a page and of its style sheets: links, scripts, images, url().
async function references(page, path) {
  return page.evaluate(async (pagePath) => {
    const doc = new DOMParser().parseFromString(await (await fetch(pagePath)).text(), 'text/html');
    const found = new Set();
    for (const el of doc.querySelectorAll('[href], [src]')) {
      const value = el.getAttribute('href') ?? el.getAttribute('src');
      if (!value.startsWith('#')) found.add(value);
    }
    for (const link of doc.querySelectorAll('link[rel="stylesheet"]')) {
      const css = await (await fetch(link.getAttribute('href'))).text();
      // A picture written into the sheet as data is not a reference to anything.
      for (const [, url] of css.matchAll(/url\(\s*["']?([^"')]+)["']?\s*\)/g)) if (!url.startsWith('data:')) found.add(url);
    }
    return [...found];
  }, path);
}

test('every link and asset of the main page and the quick guide answers', async ({ page, request }) => {
  await page.goto('/');
  const all = new Set([...(await references(page, '/')), ...(await references(page, '/help.html'))]);
  expect(all).toContain('/help.html');
  expect(all).toContain('/api/export');
  expect(all).toContain('/font-doto-800.ttf');
  const failures = [];
  for (const reference of all) {
    const { pathname } = new URL(reference, 'http://page.invalid');
    const answer = await request.get(reference);
    if (OUTSIDE.has(pathname)) {
      if (answer.status() !== 404 || (await answer.body()).length !== 0) failures.push(`${reference}: ${answer.status()}, expected an empty 404`);
      continue;
    }
    if (answer.status() !== 200) {
      failures.push(`${reference}: ${answer.status()}`);
      continue;
    }
    const type = TYPES[pathname.split('.').pop()];
    if (type && answer.headers()['content-type'] !== type) failures.push(`${reference}: content type ${answer.headers()['content-type']}`);
  }
  expect(failures).toEqual([]);
});

test('loading the page fetches only what exists, except the absent service worker', async ({ page, fake }) => {
  await page.goto('/');
  await page.waitForLoadState('load');
  await expect.poll(() => fake.requests('GET /service-worker.js').length).toBe(1);
  const failed = fake.log.filter((e) => e.status !== 200 && e.path !== '/service-worker.js').map((e) => `${e.path}: ${e.status}`);
  expect(failed).toEqual([]);
  const scripts = fake.requests({ path: /\.js$/ }).filter((e) => e.kind === 'static').map((e) => e.path);
  expect(scripts).toHaveLength(16); // fifteen page scripts and the service worker attempt
});

test('the whole-catalogue export link downloads a file', async ({ page, fake }) => {
  await page.goto('/');
  await page.evaluate(() => document.body.classList.remove('app-loading'));
  // The catalogue footer sits in the Windows menu.
  await page.locator('#rovov-windows > summary').click();
  const [download] = await Promise.all([page.waitForEvent('download'), page.getByText('Export catalog ↗').click()]);
  expect(download.suggestedFilename()).toBe('nesk-catalog-export.json');
  expect(fake.requests('GET /api/export')).toHaveLength(1);
  expect(fake.requests('GET /api/export')[0].search).toBe('');
});

test('the four font faces load from their TrueType files', async ({ page }) => {
  await page.goto('/');
  const faces = await page.evaluate(async () => {
    await Promise.all(['800 16px Doto', '400 16px Geist', '600 16px Geist', '400 16px "Geist Mono"'].map((font) => document.fonts.load(font)));
    return [...document.fonts].map((f) => `${f.family} ${f.weight} ${f.style} ${f.display} ${f.status}`).sort();
  });
  expect(faces).toEqual(['Doto 800 normal swap loaded', 'Geist 400 normal swap loaded', 'Geist 600 normal swap loaded', 'Geist Mono 400 normal swap loaded']);
  const sources = await page.evaluate(() =>
    [...document.styleSheets].filter((s) => s.href?.endsWith('/fonts.css')).flatMap((s) => [...s.cssRules].map((r) => r.style.getPropertyValue('src'))),
  );
  expect(sources).toEqual([
    'url("/font-doto-800.ttf") format("truetype")',
    'url("/font-geist-400.ttf") format("truetype")',
    'url("/font-geist-600.ttf") format("truetype")',
    'url("/font-geist-mono-400.ttf") format("truetype")',
  ]);
  // Text set in each face renders with it, not with the fallback a missing family would get.
  const widths = await page.evaluate(() => {
    const measure = (font) => {
      const ctx = document.createElement('canvas').getContext('2d');
      ctx.font = font;
      return ctx.measureText('Velmora iiii WWWW 0123').width;
    };
    return ['800 40px Doto', '400 40px Geist', '600 40px Geist', '400 40px "Geist Mono"'].map((font) => [
      measure(font),
      measure(font.replace(/(Doto|"Geist Mono"|Geist)$/, 'NeskNoSuchFamily')),
    ]);
  });
  for (const [face, fallback] of widths) expect(Math.abs(face - fallback)).toBeGreaterThan(1);
});

test.describe('the quick guide', () => {
  test('has its own head: three style sheets and no scripts', async ({ page }) => {
    await page.goto('/help.html');
    await expect(page).toHaveTitle('Nesk Rovov · Quick guide');
    const head = await page.evaluate(() => ({
      viewport: document.querySelector('meta[name="viewport"]').content,
      icon: document.querySelector('link[rel="icon"]').getAttribute('href'),
      sheets: [...document.querySelectorAll('link[rel="stylesheet"]')].map((l) => l.getAttribute('href')),
      scripts: document.scripts.length,
      classes: document.body.className,
    }));
    expect(head).toEqual({ viewport: 'width=device-width,initial-scale=1', icon: '/brand-n.png', sheets: ['/styles.css', '/fonts.css', '/design.css'], scripts: 0, classes: 'login-page download-page' });
  });

  test('leads back to the library and tells its eight sections in order', async ({ page }) => {
    await page.goto('/help.html');
    const main = page.locator('main');
    await expect(main.locator('img.login-brand')).toHaveAttribute('src', '/brand-n.png');
    await expect(main.locator('img.login-brand')).toHaveAttribute('alt', 'Nesk');
    await expect(main.locator('h1')).toHaveText('Find it. Choose it. Use it.');
    await expect(main.getByRole('link', { name: 'Open the library' })).toHaveAttribute('href', '/');
    await expect(main.getByRole('link', { name: 'Open the library' })).toHaveClass('primary login-action');
    await expect(main.locator('section > h2')).toHaveText([
      'Find artwork', 'Choose a view', 'Keep useful work close', 'Use files elsewhere', 'Correct tags', 'Review duplicates', 'Current limits', 'Updates and help',
    ]);
    await expect(main.locator('section').nth(3).locator('p')).toHaveCount(2);
    await expect(main.locator('section').nth(4).locator('p')).toHaveCount(2);
    await expect(main.locator('section').nth(3)).toContainText('Staging expires after 24 hours.');
    await expect(main.locator('section').nth(5)).toContainText('Default retention is 30 days.');
    await expect(main.locator('section').nth(2)).toContainText('Olvar, Kesp and Thiane');
    await expect(main).not.toContainText('Thyane');
    const last = main.locator(':scope > p').last();
    await expect(last).toHaveText('Get the app · Back to library');
    await expect(last.getByRole('link', { name: 'Get the app' })).toHaveAttribute('href', '/downloads');
    await expect(last.getByRole('link', { name: 'Back to library' })).toHaveAttribute('href', '/');
  });

  test('opens from its link in the Account menu, and its link back opens the library', async ({ page }) => {
    await page.goto('/');
    await page.evaluate(() => document.body.classList.remove('app-loading'));
    await page.locator('#rovov-avatar').click();
    await page.getByRole('link', { name: 'Quick guide' }).click();
    await expect(page).toHaveURL(/\/help\.html$/);
    await page.getByRole('link', { name: 'Back to library' }).click();
    await expect(page).toHaveTitle('Nesk Rovov · Studio library');
  });
});
