// Strings from a hostile server and from a crafted page URL stay text in cards, chips and the form.
'use strict';
const { expectNoHostileScript } = require('../harness/fixtures');
const { test, expect, openLibrary, waitForCatalogue } = require('./helpers');

// Each test opens the whole page; on a busy machine that alone can take several seconds.
test.describe.configure({ timeout: 60000 });

const PAYLOAD = '<img src=x onerror="window.__neskHostile=1">';

for (const catalogue of ['studio', 'demo']) {
  test.describe(`a hostile ${catalogue} catalogue`, () => {
    test.use({ studio: { hostile: true, catalogue } });

    test('shows every server string as text', async ({ page, fake }) => {
      // The first asset whose id carries quotes and markup comes first in the results.
      const odd = fake.state.list().map((e) => e.record.id).find((id) => /["'<>]/.test(id));
      fake.state.updateAsset(odd, { created: '2030-01-01' });
      const crafted = `/?${encodeURIComponent(PAYLOAD)}=${encodeURIComponent(PAYLOAD)}&${encodeURIComponent('"><b>key')}=${encodeURIComponent('"><svg onload=window.__neskHostile=1>')}`;
      await openLibrary(page, crafted);
      await expect(page.locator('#grid .card').first()).toBeVisible();

      // Open every filter group and load the next page, so that all of that markup exists too.
      await page.evaluate(() => document.querySelectorAll('#filters details').forEach((d) => { d.open = true; }));
      if (await page.locator('#load-more').isVisible()) {
        await page.locator('#load-more').click();
        await expect(page.locator('#grid .card[data-page-added]').first()).toBeAttached();
      }
      await expectNoHostileScript(page);
      expect(fake.requests('GET /x')).toHaveLength(0);
      const stray = '#grid img:not([data-preview-src]), #grid b, #grid a, #grid script, #filters img, #filters svg, #filters b, #active-filters *:not(button)';
      expect(await page.locator(stray).count()).toBe(0);

      // Titles, credits and ids arrive exactly as the server sent them.
      const shown = await page.evaluate(() => data.assets.map((a) => {
        const card = [...document.querySelectorAll('#grid .card')].find((c) => c.dataset.id === a.id);
        return {
          id: a.id,
          same: card.querySelector('.card-title').textContent === a.metadata.title
            && card.querySelector('.card-select').getAttribute('aria-label') === `Select ${a.metadata.title}`
            && card.querySelector('.personal-star').dataset.personalStar === a.id,
        };
      }));
      expect(shown.filter((s) => !s.same)).toEqual([]);
      expect(shown[0].id).toBe(odd);

      await expect(page.locator('#active-filters button').first()).toHaveText(`${PAYLOAD}: ${PAYLOAD} ×`);
      await expect(page.locator('#active-filters button').nth(1)).toHaveText('"><b>key: "><svg onload=window.__neskHostile=1> ×');

      // A card with quotes in its id still selects and stars the right asset.
      const card = page.locator('#grid .card').first();
      await card.locator('.card-select').check();
      expect(await page.evaluate(() => [...selected])).toEqual([odd]);
      await card.locator('.personal-star').click();
      const sent = await fake.waitForRequest('POST /api/personal/star');
      expect(sent.json.id).toBe(odd);
      await waitForCatalogue(fake, 2);
      await expectNoHostileScript(page);
    });
  });
}
