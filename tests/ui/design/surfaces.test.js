// The looks of the feature surfaces that hold by relation rather than by colour: what is drawn in
// which state, where a task surface sits, how disabled controls fade, and the sizes the surfaces
// keep at the default window.
'use strict';
const { test, expect } = require('../harness/fixtures');
const { rect, styleOf } = require('../support/design-page');
const {
  press, openRefineStrip, openImageRecord, openInspectorOverlay, openViewer, openCompare, openBulkEditor,
  openRetirementPlan, openWorkspace, openFolder, openWorkingFrame,
} = require('../support/surfaces');

test.describe.configure({ timeout: 90000 });

const intersects = (a, b) => a.x < b.right && b.x < a.right && a.y < b.bottom && b.y < a.bottom;
const px = (value) => parseFloat(value);

test.describe('the refine strip', () => {
  test('is drawn only while open, between the column sides and above the gallery', async ({ page }) => {
    await openRefineStrip(page);
    const host = page.locator('#refine-host');
    const strip = await rect(page, '#refine-host');
    const column = await rect(page, '.library-columns');
    const gallery = await rect(page, '#gallery-panel');
    expect(strip.x - column.x).toBeCloseTo(24, 0);
    expect(column.right - strip.right).toBeCloseTo(24, 0);
    expect(strip.y - column.y).toBeCloseTo(12, 0);
    expect(gallery.y - strip.bottom).toBeCloseTo(8, 0);
    expect(strip.height).toBeLessThanOrEqual(900 * 0.62 + 1);

    // Without its open mark the strip is not drawn, even when nothing hides it.
    await host.evaluate((node) => {
      node.classList.remove('open');
      node.hidden = false;
    });
    await expect(host).toHaveCSS('display', 'none');
  });

  test('gives a search box only to facets with more than six values, its text clear of the magnifier', async ({ page }) => {
    await openRefineStrip(page);
    const facets = await page.locator('.refine-facet').evaluateAll((nodes) => nodes.map((facet) => {
      const input = facet.querySelector('.refine-facet-search input');
      const icon = facet.querySelector('.refine-facet-search svg');
      return {
        values: facet.querySelectorAll('.refine-chip').length,
        search: input ? {
          textStart: parseFloat(getComputedStyle(input).paddingLeft) + input.getBoundingClientRect().left,
          iconEnd: icon.getBoundingClientRect().right,
          inputLeft: input.getBoundingClientRect().left,
        } : null,
      };
    }));
    const small = facets.filter((facet) => facet.values > 0 && facet.values <= 6);
    const large = facets.filter((facet) => facet.values > 6);
    expect(small.length).toBeGreaterThan(0);
    expect(large.length).toBeGreaterThan(0);
    for (const facet of small) expect(facet.search).toBeNull();
    for (const { search } of large) {
      expect(search.textStart - search.inputLeft).toBeCloseTo(28, 0);
      expect(search.iconEnd).toBeLessThanOrEqual(search.textStart);
    }
  });

  test('a chosen chip keeps its accent fill on hover; an unchosen one looks like a standard button', async ({ page }) => {
    await openRefineStrip(page);
    const chip = page.locator('.refine-chip').first();
    const field = await chip.getAttribute('data-field');
    const value = await chip.getAttribute('data-value');
    const same = page.locator(`.refine-chip[data-field="${field}"][data-value="${value}"]`);
    const looks = ['background-color', 'border-color', 'color', 'min-height', 'border-radius'];
    const standard = await styleOf(page, '.refine-close', ['background-color', 'border-color', 'color', 'min-height']);
    const unchosen = await styleOf(page, '.refine-chip:not(.chosen)', looks);
    expect({ ...unchosen, 'border-radius': undefined }).toEqual({ ...standard, 'border-radius': undefined });
    expect(unchosen['border-radius']).toBe('6px');

    await press(same);
    await expect(same).toHaveClass(/\bchosen\b/);
    const accent = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--accent').trim());
    await same.hover();
    await expect(same).toHaveCSS('background-color', 'rgb(141, 156, 255)');
    expect(accent).toBe('#7c8cf8');
    await page.mouse.move(0, 0);
    await expect(same).toHaveCSS('background-color', 'rgb(124, 140, 248)');
  });
});

test.describe('the image record', () => {
  test('fits the dialog frame, keeps its picture within 44% of the window, and hides behind the term dialog', async ({ page }) => {
    await openImageRecord(page);
    const record = await rect(page, '#annotation-dialog');
    expect(record.width).toBeLessThanOrEqual(960);
    expect(record.height).toBeLessThanOrEqual(900 * 0.85 + 1);
    expect((await rect(page, '#annotation-image')).height).toBeLessThanOrEqual(900 * 0.44 + 1);

    // A term chip's box is not drawn, yet the keyboard still reaches it.
    const box = page.locator('#annotation-dialog .term-choice input').first();
    expect((await box.boundingBox()).width).toBeLessThanOrEqual(1);
    await box.focus();
    await expect(box).toBeFocused();
    await expect(page.locator('#annotation-dialog .term-entry-help, #annotation-dialog .field-reviewed')).toHaveCount(0);

    await press(page.locator('#open-term-form'));
    await expect(page.locator('#term-dialog')).toBeVisible();
    await expect(page.locator('#annotation-dialog')).toHaveClass(/\bterm-editing\b/);
    await expect(page.locator('#annotation-dialog')).toBeHidden();
  });
});

test.describe('the inspector', () => {
  test('shows only its top line, picture, title and overlay; without tags, the dashed empty note', async ({ page }) => {
    await openInspectorOverlay(page, { untagged: true });
    const drawn = await page.locator('#inspector').evaluate((panel) => [...panel.children]
      .filter((child) => getComputedStyle(child).display !== 'none')
      .map((child) => child.id || child.className || child.tagName.toLowerCase()));
    expect(drawn).toEqual(['inspector-top', 'expand-preview', 'h2', 'inspector-overlay']);
    const empty = page.locator('#inspector-overlay .insp-tags-empty');
    await expect(empty).toBeVisible();
    await expect(empty).toHaveCSS('border-top-style', 'dashed');
    // The picture is a button 29% of the window high.
    expect((await rect(page, '#expand-preview')).height).toBeCloseTo(900 * 0.29, 0);
  });
});

test.describe('the large viewer', () => {
  for (const width of [1400, 620]) {
    test(`at ${width}px its close button clears the controls and its film strip shows whole thumbnails`, async ({ page }) => {
      await page.setViewportSize({ width, height: 900 });
      await openViewer(page);
      const close = await rect(page, '#close-preview');
      const controls = await page.locator('.viewer-controls > *').evaluateAll((nodes) => nodes.map((node) => {
        const box = node.getBoundingClientRect();
        return { x: box.x, y: box.y, right: box.right, bottom: box.bottom };
      }));
      for (const control of controls) expect(intersects(close, control)).toBe(false);

      const strip = await rect(page, '.viewer-filmstrip');
      expect(strip.height).toBeGreaterThanOrEqual(72);
      expect(strip.height).toBeLessThanOrEqual(86);
      const thumbs = await page.locator('.viewer-filmstrip > button').evaluateAll((nodes) => nodes.map((node) => {
        const box = node.getBoundingClientRect();
        return { width: box.width, height: box.height, y: box.y, bottom: box.bottom };
      }));
      for (const thumb of thumbs) {
        expect([thumb.width, thumb.height]).toEqual([64, 64]);
        expect(thumb.y).toBeGreaterThanOrEqual(strip.y);
        expect(thumb.bottom).toBeLessThanOrEqual(strip.bottom);
      }
      const current = page.locator('.viewer-filmstrip > button[aria-current="true"]');
      await expect(current).toHaveCSS('outline', 'rgb(203, 234, 143) solid 2px');
    });
  }

  test('fits the picture at zoom 1 and lets a larger zoom grow it past its area, which then scrolls', async ({ page }) => {
    await openViewer(page);
    const area = page.locator('#large-preview');
    const measure = () => area.evaluate((node) => {
      const box = node.querySelector('img').getBoundingClientRect();
      return { area: [node.clientWidth, node.clientHeight], scroll: [node.scrollWidth, node.scrollHeight], picture: [box.width, box.height] };
    });
    const fitted = await measure();
    expect(fitted.scroll[0]).toBeLessThanOrEqual(fitted.area[0]);
    expect(fitted.scroll[1]).toBeLessThanOrEqual(fitted.area[1]);

    await page.locator('#viewer-zoom').fill('3');
    await expect.poll(async () => (await measure()).picture[0]).toBeGreaterThan(fitted.picture[0] * 2.5);
    const zoomed = await measure();
    expect(zoomed.picture[1]).toBeGreaterThan(fitted.picture[1] * 2.5);
    // The picture fills its area along one side at zoom 1, so at zoom 3 the area scrolls that way.
    expect(zoomed.scroll[0] > zoomed.area[0] * 2 || zoomed.scroll[1] > zoomed.area[1] * 2).toBe(true);
    await area.evaluate((node) => node.scrollTo(node.scrollWidth, node.scrollHeight));
    expect(await area.evaluate((node) => node.scrollLeft + node.scrollTop)).toBeGreaterThan(0);
  });
});

test('the comparison keeps within the dialog cap, its tools across every column and its panes 43% of the window high', async ({ page }) => {
  await openCompare(page);
  const dialog = await rect(page, '#compare-dialog');
  expect(dialog.width).toBeLessThanOrEqual(Math.min(960, 1400 * 0.92));
  const span = await page.locator('#compare-content').evaluate((content) => {
    const style = getComputedStyle(content);
    const inner = content.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    return { inner, tools: content.querySelector(':scope > .compare-tools').getBoundingClientRect().width };
  });
  expect(span.tools).toBeCloseTo(span.inner, 0);
  const panes = await page.locator('.compare-pan').evaluateAll((nodes) => nodes.map((node) => node.getBoundingClientRect().height));
  for (const height of panes) expect(height).toBeCloseTo(900 * 0.43, 0);
});

test.describe('disabled controls', () => {
  test('a metadata field waiting for its box is drawn at 30% opacity, and in full once ticked', async ({ page }) => {
    await openBulkEditor(page);
    const label = page.locator('#edit-fields > label').first();
    const control = label.locator(':is(input:not([type="checkbox"]), select, textarea)');
    await expect(control).toBeDisabled();
    await expect(control).toHaveCSS('opacity', '0.3');
    await label.locator('.field-label input').check();
    await expect(control).toBeEnabled();
    await expect(control).toHaveCSS('opacity', '1');
  });

  test('a disabled danger button shows the standard disabled fill at 45%; enabled, its own red', async ({ page }) => {
    await openRetirementPlan(page);
    const danger = page.locator('#apply-variant-retirement');
    await expect(danger).toBeDisabled();
    const disabledFill = await page.evaluate(() => {
      const plain = document.createElement('button');
      plain.disabled = true;
      document.getElementById('organize-content').append(plain);
      const fill = getComputedStyle(plain).backgroundColor;
      plain.remove();
      return fill;
    });
    await expect(danger).toHaveCSS('opacity', '0.45');
    await expect(danger).toHaveCSS('background-color', disabledFill);
    await page.locator('#retirement-reviewed').check();
    await expect(danger).toBeEnabled();
    await expect(danger).toHaveCSS('opacity', '1');
    await expect(danger).toHaveCSS('background-color', 'rgb(119, 46, 59)');
  });
});

test.describe('dialogs at rest', () => {
  // [dialog, how it opens, its error line]
  const dialogs = [
    ['the image record', openImageRecord, '#annotation-error'],
    ['duplicate review', async (page) => {
      await openWorkingFrame(page);
      await page.evaluate(() => reviewDuplicates('exact'));
      await expect(page.locator('#organize-dialog[open] [data-duplicate-tab]').first()).toBeVisible();
    }, '#organize-error'],
    ['the studio status', async (page) => {
      await openWorkingFrame(page);
      await press(page.locator('#open-operations'));
      await expect(page.locator('#operations-dialog[open] .service-grid')).toBeVisible();
    }, '#operations-error'],
  ];
  for (const [name, open, errorLine] of dialogs) {
    test(`${name}: its error line takes no colour while nothing is wrong`, async ({ page }) => {
      await open(page);
      const line = page.locator(errorLine);
      await expect(line).toHaveText('');
      await expect(line).toHaveCSS('background-color', 'rgba(0, 0, 0, 0)');
    });
  }

  test('duplicate review’s tab bar marks the tab on screen, and follows a change of tab', async ({ page }) => {
    await openWorkingFrame(page);
    await page.evaluate(() => reviewDuplicates('exact'));
    const tabs = page.locator('#organize-dialog[open] [data-duplicate-tab]');
    await expect(tabs.first()).toBeVisible();
    const looks = () => tabs.evaluateAll((all) => all.map((tab) => {
      const style = getComputedStyle(tab);
      return [tab.dataset.duplicateTab, style.backgroundColor, style.borderTopColor];
    }));
    const current = ['rgb(42, 45, 52)', 'rgb(124, 140, 248)'];
    const other = ['rgb(26, 28, 33)', 'rgb(34, 36, 42)'];
    expect(await looks()).toEqual(['exact', 'near', 'recovery', 'relink', 'purge'].map((tab) => [tab, ...(tab === 'exact' ? current : other)]));
    await press(tabs.nth(2));
    await expect(page.locator('#organize-dialog [data-duplicate-tab="recovery"]')).toHaveAttribute('aria-current', 'page');
    expect(await looks()).toEqual(['exact', 'near', 'recovery', 'relink', 'purge'].map((tab) => [tab, ...(tab === 'recovery' ? current : other)]));
  });
});

test.describe('task surfaces', () => {
  for (const [workspace, id] of [['tag', 'annotation-dialog'], ['clean', 'organize-dialog'], ['deliver', 'exports-dialog']]) {
    test(`${workspace}: the dialog sits in the flow of the main column, not modal, in place of the gallery`, async ({ page }) => {
      await openWorkspace(page, workspace);
      const surface = page.locator(`#${id}`);
      expect(await surface.evaluate((node) => ({
        modal: node.matches(':modal'),
        parent: node.parentElement.id,
        position: getComputedStyle(node).position,
      }))).toEqual({ modal: false, parent: 'library-main', position: 'static' });
      await expect(page.locator('.library-columns')).toBeHidden();
      const main = await rect(page, '#library-main');
      const head = await rect(page, '.rovov-workhead');
      const box = await rect(page, `#${id}`);
      expect(box.x).toBeCloseTo(main.x + 1, -1);
      expect(box.y).toBeGreaterThanOrEqual(head.bottom + 15 - 1);
      expect(box.width).toBeCloseTo(Math.min(main.width, 960, 1400 * 0.92), 0);
      if (workspace === 'tag') expect(box.height).toBeCloseTo(Math.max(350, 900 - 135), 0);
      else expect(box.height).toBeLessThanOrEqual(900 * 0.85 + 1);
    });
  }

  test('the collections panel also takes the place of the gallery', async ({ page }) => {
    await openWorkspace(page, 'collections');
    await expect(page.locator('.library-columns')).toBeHidden();
    await expect(page.locator('#collections-workspace')).toBeVisible();
  });
});

test.describe('the folders workspace', () => {
  test('keeps the brand and the search bar in the top bar but not its actions, the background line or Teach', async ({ page }) => {
    await openFolder(page);
    await expect(page.locator('.rovov-topbar > .brand')).toBeVisible();
    await expect(page.locator('.rovov-topbar > .searchbar')).toBeVisible();
    for (const selector of ['.rovov-top-actions', '.background-line', '#open-ai']) {
      await expect(page.locator(selector)).toHaveCSS('display', 'none');
    }
    const header = await rect(page, '#folders-workspace .folders-header');
    expect(header.height).toBeGreaterThanOrEqual(44);
    const tops = await page.locator('#folders-workspace .folders-header > *').evaluateAll((nodes) => nodes
      .filter((node) => getComputedStyle(node).display !== 'none')
      .map((node) => node.getBoundingClientRect().bottom));
    for (const bottom of tops) expect(bottom).toBeLessThanOrEqual(header.bottom);
  });

  test('the root list shows each root as a card at least 56px high; a folder’s crumbs are muted but the last', async ({ page }) => {
    // A token's colour as the page draws it, read through a probe beside the measured elements.
    const tokens = (names) => page.locator('#folders-breadcrumb').evaluate((nav, names) => {
      const probe = document.createElement('span');
      nav.parentElement.append(probe);
      const colours = Object.fromEntries(names.map((name) => {
        probe.style.color = `var(${name})`;
        return [name, getComputedStyle(probe).color];
      }));
      probe.remove();
      return colours;
    }, names);
    await openWorkspace(page, 'folders');
    const roots = page.locator('#folders-content .folders-root');
    await expect(roots).toHaveCount(2);
    const token = await tokens(['--surface-1', '--border', '--muted', '--ink']);
    const cards = await roots.evaluateAll((rows) => rows.map((row) => {
      const style = getComputedStyle(row);
      return {
        tall: row.getBoundingClientRect().height >= 56,
        margin: [style.marginTop, style.marginBottom],
        padding: style.padding,
        border: [style.borderTopWidth, style.borderTopStyle, style.borderTopColor],
        radius: style.borderTopLeftRadius,
        ground: style.backgroundColor,
        name: getComputedStyle(row.querySelector('.folders-name')).fontSize,
      };
    }));
    const card = {
      tall: true, margin: ['4px', '4px'], padding: '14px 16px', border: ['1px', 'solid', token['--border']],
      radius: '10px', ground: token['--surface-1'], name: '14px',
    };
    expect(cards).toEqual([card, card]);

    await press(roots.first());
    await press(page.locator('#folders-content .folders-row[data-name="Characters"]'));
    const crumbs = page.locator('#folders-breadcrumb [data-crumb]');
    await expect(crumbs).toHaveText(['Folders', 'Art', 'Characters']);
    await page.mouse.move(0, 0);
    const looks = await crumbs.evaluateAll((all) => all.map((crumb) => [getComputedStyle(crumb).color, getComputedStyle(crumb).fontWeight]));
    expect(looks).toEqual([[token['--muted'], '400'], [token['--muted'], '400'], [token['--ink'], '500']]);
  });

  test('tile boxes show on hover, on a ticked tile and on every tile while anything is ticked', async ({ page }) => {
    await openFolder(page);
    const bar = page.locator('#folders-selection-bar');
    await expect(bar).toBeHidden();
    const tile = page.locator('#folders-content .folders-row[data-name="cover.JPG"]');
    const other = page.locator('#folders-content .folders-row[data-name="palette.png"] .folders-select');
    const box = tile.locator('.folders-select');
    await page.mouse.move(0, 0);
    await expect(box).toHaveCSS('opacity', '0');
    await tile.hover();
    await expect(box).toHaveCSS('opacity', '1');
    await expect(other).toHaveCSS('opacity', '0');
    await box.locator('input').check();
    await page.mouse.move(0, 0);
    await expect(bar).toBeVisible();
    await expect(box).toHaveCSS('opacity', '1');
    await expect(other).toHaveCSS('opacity', '1');
  });
});

test.describe('the quick guide', () => {
  for (const width of [1400, 600]) {
    test(`at ${width}px: a centred panel 45px from the top, the brand and the library link sized`, async ({ page }) => {
      await page.setViewportSize({ width, height: 900 });
      await page.goto('/help.html');
      await page.evaluate(() => document.fonts.ready);
      const panel = await rect(page, 'body > main');
      expect(panel.width).toBeCloseTo(Math.min(width * 0.96, 680), 0);
      expect(panel.y).toBeCloseTo(45, 0);
      expect(panel.x).toBeCloseTo(width - panel.right, 0);
      const brand = await rect(page, '.login-brand');
      expect([brand.width, brand.height]).toEqual([84, 84]);
      expect((await rect(page, 'a.login-action')).width).toBeGreaterThanOrEqual(230);
      await expect(page.locator('h1')).toHaveCSS('font-size', '38px');
      // The page's ground is the warm gradient, not the library's plain dark.
      expect(await page.evaluate(() => getComputedStyle(document.body).backgroundImage)).toMatch(/linear-gradient/);
      expect(px(await page.locator('a.login-action').evaluate((a) => getComputedStyle(a).fontSize))).toBe(14);
    });
  }
});
