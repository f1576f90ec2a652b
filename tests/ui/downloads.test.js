// downloads.js: the browser's own install prompt is held back, a download page's install button
// offers it instead, and the service-worker registration finds nothing and stays silent.
'use strict';
const { test, expect } = require('./harness/fixtures');

// Dispatches a stand-in install event whose prompt and user choice the test controls.
function dispatchInstallEvent(page) {
  return page.evaluate(() => {
    window.promptCalls = 0;
    const event = new Event('beforeinstallprompt', { cancelable: true });
    event.prompt = () => {
      window.promptCalls += 1;
    };
    event.userChoice = new Promise((resolve) => {
      window.chooseInstall = () => resolve({ outcome: 'accepted', platform: 'web' });
    });
    window.dispatchEvent(event);
    return event.defaultPrevented;
  });
}

test('on the main page the install prompt is held back and no install button appears', async ({ page }) => {
  await page.goto('/');
  await page.waitForLoadState('load');
  expect(await dispatchInstallEvent(page)).toBe(true);
  await expect(page.locator('#install-rovov')).toHaveCount(0);
});

test('the service-worker registration finds no worker, registers nothing and reports nothing', async ({ page, fake, pageGuard }) => {
  await page.goto('/');
  const worker = await fake.waitForRequest('GET /service-worker.js');
  await worker.finished;
  expect(worker.status).toBe(404);
  expect(await page.evaluate(() => navigator.serviceWorker.getRegistrations().then((r) => r.length))).toBe(0);
  expect(pageGuard.pageErrors).toEqual([]);
});

test('a download page shows its install button once the prompt is held, and offers it once', async ({ page }) => {
  await page.goto('/__fixtures__/download-page.html');
  await page.waitForLoadState('load');
  const button = page.locator('#install-rovov');
  await expect(button).toBeHidden();
  await button.evaluate((b) => b.click()); // nothing held yet: nothing happens
  expect(await dispatchInstallEvent(page)).toBe(true);
  await expect(button).toBeVisible();
  await button.click();
  expect(await page.evaluate(() => window.promptCalls)).toBe(1);
  await expect(button).toBeVisible(); // until the user has chosen
  await page.evaluate(() => window.chooseInstall());
  await expect(button).toBeHidden();
  await button.evaluate((b) => b.click());
  expect(await page.evaluate(() => window.promptCalls)).toBe(1);
});
