// Comparing the selected assets: their facts side by side with differences marked, panning and
// zoom kept together, and a way back to the inspector.
'use strict';
const { test, expect, press, openLibrary } = require('./helpers');
const { answerWith } = require('../catalogue/helpers');
const { inspectedId } = require('../support/library');

test.describe.configure({ timeout: 60000 });
test.use({ studio: { assets: 20, pageSize: 12 } });

const common = { species: ['moss-drake'], characters: [], styles: [], techniques: [], creationOrigin: '', status: 'Approved', created: '2026-01-01', quality: 'High' };
const metadata = [
  { ...common, title: 'Marsh study', artists: ['Ada', 'Bo'] },
  { ...common, title: 'Marsh final', artists: ['Bo', 'Ada'] },
  { ...common, title: 'Unpicked', artists: ['Cy'], quality: '' },
];

// Gives three studio assets known facts, lists exactly them, and compares those at `picks`.
async function compare(page, fake, picks) {
  const ids = fake.state.list().slice(0, 3).map((entry) => entry.record.id);
  ids.forEach((id, i) => fake.state.updateAsset(id, metadata[i]));
  answerWith(fake, ids.map((id) => fake.state.view(fake.state.entry(id))));
  await openLibrary(page);
  for (const pick of picks) await page.locator(`#grid .card[data-id="${ids[pick]}"] .card-select`).check();
  await expect(page.locator('#compare-selected')).toBeEnabled();
  await press(page.locator('#compare-selected'));
  await expect(page.locator('#compare-dialog')).toHaveAttribute('open', '');
  return ids;
}

// Each compared asset as [title, [[label, value, different]...]].
const facts = (page) => page.locator('#compare-content .compare-item').evaluateAll((items) => items.map((item) => [
  item.querySelector('h3').textContent,
  [...item.querySelectorAll('dd')].map((dd) => [dd.previousElementSibling.textContent, dd.textContent, dd.classList.contains('different')]),
]));

test('the selected assets stand side by side in catalogue order, with every differing value marked', async ({ page, fake }) => {
  await compare(page, fake, [1, 0]);
  const shown = await facts(page);
  expect(shown.map(([title]) => title)).toEqual(['Marsh study', 'Marsh final']);
  expect(shown[0][1]).toEqual([
    ['Concept artists / art credits', 'Ada, Bo', true], // the same names in another order differ
    ['Species', 'moss-drake', false],
    ['Characters', 'Not set', false],
    ['Visual treatment', 'Not set', false],
    ['Technique / medium', 'Not set', false],
    ['Creation origin', 'Not set', false],
    ['Artwork approval', 'Approved', false],
    ['Artwork date', '2026-01-01', false],
    ['Quality', 'High', false],
  ]);
  expect(shown[0][1].filter(([, , different]) => different)).toHaveLength(1);
  expect(shown[1][1][0]).toEqual(['Concept artists / art credits', 'Bo, Ada', true]);
  await expect(page.locator('#compare-content .compare-tools')).toContainText('Scroll any image to pan all images together. Metadata differences remain visible below.');
  await expect(page.locator('#compare-content .compare-pan').first()).toHaveAttribute('aria-label', 'Pan Marsh study');
});

test('zoom widens every picture alike, panning one frame pans the others to the same fraction, and Reset view undoes both', async ({ page, fake }) => {
  await compare(page, fake, [0, 1, 2]);
  await page.locator('#compare-zoom').fill('3');
  const ratios = await page.locator('#compare-content .compare-pan').evaluateAll((frames) =>
    frames.map((frame) => frame.querySelector('.compare-art').getBoundingClientRect().width / frame.clientWidth));
  for (const ratio of ratios) expect(ratio).toBeCloseTo(3, 1);

  await page.locator('#compare-content .compare-pan').first().evaluate((frame) => {
    frame.scrollLeft = (frame.scrollWidth - frame.clientWidth) / 2;
  });
  await expect.poll(() => page.locator('#compare-content .compare-pan').evaluateAll((frames) =>
    frames.map((frame) => Math.round((100 * frame.scrollLeft) / (frame.scrollWidth - frame.clientWidth))))).toEqual([50, 50, 50]);

  await press(page.locator('#compare-reset'));
  await expect(page.locator('#compare-zoom')).toHaveValue('1');
  const reset = await page.locator('#compare-content .compare-pan').evaluateAll((frames) =>
    frames.map((frame) => [frame.scrollLeft, frame.scrollTop, frame.querySelector('.compare-art').style.width]));
  expect(reset).toEqual([[0, 0, '100%'], [0, 0, '100%'], [0, 0, '100%']]);
});

test('Inspect metadata closes the comparison and inspects that asset', async ({ page, fake }) => {
  const ids = await compare(page, fake, [0, 2]);
  await press(page.locator('#compare-content .compare-item').nth(1).getByRole('button', { name: 'Inspect metadata' }));
  await expect(page.locator('#compare-dialog')).not.toHaveAttribute('open', '');
  await expect.poll(() => inspectedId(page)).toBe(ids[2]);
  await expect(page.locator('#inspector')).toBeVisible();
});
