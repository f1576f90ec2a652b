// The main page as it declares itself: the element contract, the head with its fixed order of style
// sheets and scripts, the order of the body, the texts and hooks the scripts rely on, the page's own
// form limits, and the boot screen.
'use strict';
const { test, expect } = require('./harness/fixtures');
const { contractFailures, TOWN } = require('./support/element-contract');

const STYLE_SHEETS = ['/styles.css', '/fonts.css', '/design.css', '/polish.css?v=20261117d'];
const SCRIPTS = [
  '/search-filters.js?v=20261116h', '/preview-loader.js', '/app.js', '/annotation.js', '/studio.js?v=20261117c',
  '/organize.js', '/cleanup-actions.js', '/exports.js', '/downloads.js', '/workspace.js?v=20261117c', '/folders.js',
  '/export-json.js', '/inspector-actions.js?v=20261116h', '/refine.js?v=20261117b', '/design.js',
];

test.describe('the declared markup', () => {
  test('declares every contract id once, with its kind, attributes and initial text', async ({ page }) => {
    await page.goto('/');
    expect(await contractFailures(page, { declared: true })).toEqual([]);
  });

  test('keeps every contract id once and its element kind after the page has loaded', async ({ page }) => {
    await page.goto('/');
    await page.waitForLoadState('load');
    // The refine strip mounts its host once its vocabulary and first facet answers are in, which a
    // busy machine can take a while to draw.
    await expect(page.locator('#refine-host')).toBeAttached({ timeout: 15000 });
    expect(await contractFailures(page, { declared: false, structureOnly: true })).toEqual([]);
  });

  test('has its head in the fixed order, with four style sheets and fifteen deferred scripts', async ({ page }) => {
    await page.goto('/');
    const head = await page.evaluate(async () => {
      const doc = new DOMParser().parseFromString(await (await fetch('/')).text(), 'text/html');
      return {
        lang: doc.documentElement.getAttribute('lang'),
        items: [...doc.head.children].map((el) => {
          if (el.localName === 'meta') return `meta ${el.getAttribute('charset') ? `charset=${el.getAttribute('charset')}` : `${el.getAttribute('name')}=${el.getAttribute('content')}`}`;
          if (el.localName === 'title') return `title ${el.textContent}`;
          if (el.localName === 'link') return `link ${el.getAttribute('rel')} ${el.getAttribute('type') || ''} ${el.getAttribute('href')}`.replace(/\s+/g, ' ');
          if (el.localName === 'script') {
            const flags = ['defer', 'async', 'type', 'nomodule'].filter((a) => el.hasAttribute(a));
            return `script ${el.getAttribute('src')} ${flags.join(',')} ${el.textContent.trim() ? 'inline' : ''}`.trim();
          }
          return el.localName;
        }),
      };
    });
    expect(head.lang).toBe('en');
    expect(head.items).toEqual([
      'meta charset=utf-8',
      'meta rovov-release=__ROVOV_RELEASE__',
      'meta rovov-version=__ROVOV_VERSION__',
      'meta viewport=width=device-width, initial-scale=1',
      'title Nesk Rovov · Studio library',
      'link manifest /manifest.webmanifest',
      'link icon image/png /brand-n.png',
      ...STYLE_SHEETS.map((href) => `link stylesheet ${href}`),
      ...SCRIPTS.map((src) => `script ${src} defer`),
    ]);
  });

  test('lays out the body, the sidebar and the main column in the declared order', async ({ page }) => {
    await page.goto('/');
    // The markup as sent: the scripts rebuild the page into the layout shell and add the refine
    // strip's host afterwards.
    const order = await page.evaluate(async (source) => {
      const doc = new DOMParser().parseFromString(await (await fetch('/')).text(), 'text/html');
      const children = new Function('doc', `return (${source})`)(doc);
      return { body: children('body'), sidebar: children('aside.sidebar'), main: children('#library-main') };
    }, `(selector) => [...doc.querySelector(selector).children].map((el) => el.id ? '#' + el.id : [el.localName, ...el.classList].join('.'))`);
    expect(order.body).toEqual([
      'a.skip-link', 'a.skip-link', '#boot-screen', 'aside.sidebar', '#library-main', '#inspector',
      '#edit-dialog', '#collection-dialog', '#preview-dialog', '#teach-dialog', '#vocabulary-dialog', '#update-notice',
      '#updates-dialog', '#toast', '#annotation-dialog', '#term-dialog', '#operations-dialog', '#quality-dialog',
      '#reference-dialog', '#organize-dialog', '#compare-dialog', '#exports-dialog',
    ]);
    expect(order.sidebar).toEqual([
      'a.brand', 'div.workspace', 'nav.workspace-rail', 'div.section-label', '#my-stars', '#all', 'button.nav', 'button.nav',
      '#open-ai', '#open-operations', '#studio-user', '#ai-mini', '#open-vocabulary-admin', '#open-duplicates', '#open-updates',
      '#open-quality', 'a.nav', 'a.nav', '#open-nesk-settings', '#open-admin-console', '#nesk-settings-dialog', '#shared-curation',
      'div.section-label.space', '#collections', '#manage-searches', 'div.section-label.space', '#filters', 'div.sidebar-footer',
    ]);
    expect(order.main).toEqual([
      'header', 'section.heading', 'section.searchbar.nv-searchbar', 'div.demo-banner', 'label.ai-search-option',
      'label.ai-search-option', '#ai-panel', 'div.toolbar', '#active-filters', '#collections-workspace', '#folders-workspace',
      '#grid', '#load-more', '#empty', 'footer',
    ]);
    expect(await page.locator('dialog').evaluateAll((dialogs) => dialogs.filter((d) => d.open).length)).toBe(0);
  });

  test('carries the texts, links and hooks that the scripts and the user rely on', async ({ page }) => {
    await page.goto('/');
    // [selector, text or null, attributes that must hold]
    const table = [
      ['a.skip-link[href="#search"]', 'Skip to search', {}],
      ['a.skip-link[href="#grid"]', 'Skip to results', {}],
      ['#boot-screen > img', '', { src: '/brand-n.png', alt: 'Nesk' }],
      ['#boot-screen > h1', 'Nesk Rovov', {}],
      ['.sidebar > a.brand', 'NESK ROVOV / STUDIO ARCHIVE', { href: '/', 'aria-label': 'Nesk Rovov home' }],
      ['.sidebar > .brand > img.brandmark', '', { src: '/brand-n.png', alt: 'N' }],
      ['.sidebar > .brand .brand-sub', 'ROVOV / STUDIO ARCHIVE', {}],
      ['.sidebar > .workspace', `${TOWN} studio LOCAL PREVIEW`, {}],
      ['.workspace > span.online', '', {}],
      ['.workspace > .workspace-tag', 'LOCAL PREVIEW', {}],
      ['nav.workspace-rail', null, { 'aria-label': 'Workspaces' }],
      ['[data-workspace="find"]', 'Find', { type: 'button' }],
      ['[data-workspace="tag"]', 'Tag', { type: 'button' }],
      ['[data-workspace="clean"]', 'Clean up', { type: 'button', hidden: '' }],
      ['[data-workspace="deliver"]', 'Deliver', { type: 'button' }],
      ['[data-workspace="collections"]', 'Collections', { type: 'button' }],
      ['[data-workspace="folders"]', 'Folders', { id: 'open-folders' }],
      ['[data-quick="review"]', '◷ Review queue —', { class: 'nav' }],
      ['[data-quick="approved"]', '✓ Approved', { class: 'nav' }],
      ['.sidebar > a.nav[href="/downloads"]', 'Download app', {}],
      // The quick guide link opens the guide's own file: the local server adds no ".html".
      ['.sidebar > a.nav[href="/help.html"]', 'Quick guide', {}],
      ['#shared-curation > summary', 'Shared curated lists', {}],
      ['#shared-curation > .section-label', 'SHARED CURATION', {}],
      ['[data-favorites="Olvar"]', '☆ Olvar’s favorites', { class: 'nav' }],
      ['[data-favorites="Kesp"]', '☆ Kesp’s favorites', { class: 'nav' }],
      ['[data-favorites="Thiane"]', '☆ Thiane’s favorites', { class: 'nav' }],
      ['.sidebar > .section-label:not(.space)', 'LIBRARY', {}],
      ['.section-label.space:has(#save-search)', 'SAVED SEARCHES +', {}],
      ['.section-label.space:has(#clear)', 'REFINE LIBRARY Reset', {}],
      ['.sidebar-footer', 'Local catalog · SQLite Sample records · no NAS connected Export catalog ↗', {}],
      ['.sidebar-footer > small', 'Sample records · no NAS connected', {}],
      ['.sidebar-footer > a', 'Export catalog ↗', { href: '/api/export', download: '' }],
      ['#open-nesk-settings > svg', '', { 'aria-hidden': 'true' }],
      ['#nesk-settings-dialog h2', 'Nesk Rovov settings', {}],
      ['#nesk-settings-dialog p.hint', 'Point this desktop client at the Nesk Rovov NAS server. Changes take effect on the next launch.', {}],
      ['#nesk-settings-dialog label', 'NAS server URL', {}],
      ['#library-main > header .crumb', 'NESK / STUDIO LIBRARY', {}],
      ['#library-main > header .header-right .preview-badge', 'PREVIEW BUILD', {}],
      ['#library-main > header .header-right .avatar', 'LP', { title: 'Local preview user' }],
      ['.heading > .eyebrow', 'EVERY IDEA, IN CONTEXT', {}],
      ['.heading > p', 'A shared memory for the worlds you create.', {}],
      ['.heading > .heading-note', `01 / LIBRARY ${TOWN} studio archive`, {}],
      ['.heading-note > span', `${TOWN} studio archive`, {}],
      ['#toggle-refine > svg', '', { 'aria-hidden': 'true' }],
      ['.nv-search-wrap > svg.nv-search-icon', '', {}],
      ['.nv-search-wrap > kbd', '/', {}],
      ['.demo-banner', 'DEMO LIBRARY Example artwork records and abstract placeholders. Your studio files have not been imported.', {}],
      ['.demo-banner > span', 'DEMO LIBRARY', {}],
      ['label.ai-search-option:has(#include-ai)', 'Search suggested tags too Unverified suggestions stay separate from confirmed tags.', {}],
      ['label.ai-search-option:has(#meaning-search)', 'Search by visual meaning Experimental · searches images already analyzed locally.', {}],
      ['.toolbar > .toolbar-actions', null, {}],
      ['#empty > h2', 'No assets match this search', {}],
      ['#empty > p', 'Try clearing a filter or using a broader search.', {}],
      ['#library-main > footer', 'One artwork. Every version. All the context. NESK ROVOV / 0.1', {}],
      ['#library-main > footer > span', 'NESK ROVOV / 0.1', {}],
      ['#edit-form .eyebrow', 'CATALOG METADATA', {}],
      ['#bulk-list-mode-label', 'List changes Add · retain existing values Remove selected values Replace all values', {}],
      ['#edit-form .dialog-bottom', 'Every save is recorded in history. Save changes', {}],
      ['#edit-form .dialog-bottom button[type="submit"].primary', 'Save changes', {}],
      ['#collection-form', 'LIVE COLLECTION Save this search The collection updates as the catalog changes. Name Cancel Save search', {}],
      ['#collection-form button[type="submit"].primary', 'Save search', {}],
      ['#annotation-form .dialog-top .eyebrow', 'STRUCTURED IMAGE RECORD', {}],
      ['.annotation-layout > .annotation-preview > p', 'Choose all that apply. Species describe who appears; technique describes how it was made; purpose describes what it is for.', {}],
      ['.annotation-section:has(#annotation-origin)', 'Creation origin Your selection · saved with the image record What is this asset? Start with work type and subject. Everything else is optional.', {}],
      ['.annotation-section:has(#subject-counts)', 'Subject counts Optional · count only what you can identify', {}],
      ['label.work-type-label', 'What is this asset?', {}],
      ['label.scene-label', 'What happens in the scene?', {}],
      ['#annotation-form > .dialog-bottom', 'Manage vocabulary / add a term Save what you know; blank fields can stay unfinished. Save image record Save & next', {}],
      ['#annotation-form > .dialog-bottom > button.primary[type="submit"]', 'Save image record', {}],
      ['#term-form', 'CANONICAL STUDIO VOCABULARY One concept, one term. Field Canonical name Definition Aliases Comma-separated spellings for this exact concept Aliases resolve to the same term ID. Related concepts are kept separate: photo-bashing is a technique; storyboard is a purpose. Cancel Save vocabulary entry', {}],
      ['#operations-dialog .dialog-top', 'STUDIO SERVICE Quietly keeping things ready. ×', {}],
      ['#compare-dialog .dialog-top h2', 'Compare selected images', {}],
      ['#exports-dialog .dialog-top h2', 'Export basket', {}],
      ['#teach-form', 'HUMAN REFERENCE EXAMPLE Teach this image Field Species Character Visual treatment Work type Correct tag This confirms the tag and proposes a teaching reference. A reviewer verifies it before shared learning. Artwork approval is separate. Cancel Save reference', {}],
      ['#vocabulary-form', 'YOUR STUDIO VOCABULARY Describe a tag Define visible features. Initial species descriptions are provisional; your confirmed examples provide the studio-specific meaning. Field Species Character Visual treatment Work type Tag name Visible appearance Cancel Save definition', {}],
      ['#updates-dialog .dialog-top h2', 'Software releases', {}],
      ['#quality-dialog .dialog-top h2', 'Quality & verified learning', {}],
      ['#reference-dialog', 'Verify teaching references × Only verify decisions you checked against this source version. Ordinary metadata saves are not certified training examples. Verify selected decisions', {}],
      ['#reference-form > button[type="submit"].primary', 'Verify selected decisions', {}],
    ];
    const failures = await page.evaluate(async (rows) => {
      const doc = new DOMParser().parseFromString(await (await fetch('/')).text(), 'text/html');
      const out = [];
      for (const [selector, text, attrs] of rows) {
        const found = doc.querySelectorAll(selector);
        if (found.length !== 1) {
          out.push(`${selector}: found ${found.length} times`);
          continue;
        }
        const el = found[0];
        // Text nodes joined with a space, so that words either side of <br> or a tag stay apart.
        const walker = doc.createTreeWalker(el, NodeFilter.SHOW_TEXT);
        const parts = [];
        while (walker.nextNode()) parts.push(walker.currentNode.data);
        const actual = parts.join(' ').replace(/\s+/g, ' ').trim();
        if (text !== null && actual !== text) out.push(`${selector}: text ${JSON.stringify(actual)}`);
        for (const [name, value] of Object.entries(attrs)) {
          if (el.getAttribute(name) !== value) out.push(`${selector}: ${name} is ${JSON.stringify(el.getAttribute(name))}`);
        }
      }
      return out;
    }, table);
    expect(failures).toEqual([]);
    // The basket button's own text keeps its trailing space before the count.
    expect(await page.locator('#open-basket').evaluate((b) => b.firstChild.textContent)).toBe('Export basket ');
  });

  test('gives the controls the accessible names the user and assistive technology meet', async ({ page }) => {
    await page.goto('/');
    const named = [
      ['searchbox', 'Search library', 'search'],
      ['combobox', 'Library scope', 'library-scope'],
      ['combobox', 'Preview availability', 'preview-scope'],
      ['combobox', 'Sort assets', 'sort'],
      ['slider', 'Thumbnail size', 'density'],
      ['button', 'Save current search', 'save-search'],
      ['button', 'Close editor', 'cancel-edit'],
      ['button', 'Close preview', 'close-preview'],
      ['button', 'Close image form', 'close-annotation'],
      ['button', 'Close studio status', 'close-operations'],
      ['button', 'Close organization tools', 'close-organize'],
      ['button', 'Close comparison', 'close-compare'],
      ['button', 'Close export basket', 'close-exports'],
      ['combobox', 'What is this asset?', 'annotation-kind'],
      ['textbox', 'NAS server URL', 'nesk-settings-url'],
      ['textbox', 'Name', 'collection-name'],
      ['textbox', 'Canonical name', 'term-name'],
      ['textbox', 'Definition', 'term-definition'],
      ['img', 'Artwork being tagged', 'annotation-image'],
      ['region', 'Asset library', 'grid'],
    ];
    for (const [role, name, id] of named) {
      const found = page.getByRole(role, { name, exact: true, includeHidden: true });
      await expect(found, `${role} "${name}"`).toHaveCount(1);
      await expect(found, `${role} "${name}"`).toHaveAttribute('id', id);
    }
    await expect(page.getByRole('navigation', { name: 'Workspaces', includeHidden: true })).toHaveCount(1);
    await expect(page.getByRole('complementary', { name: 'Asset inspector', includeHidden: true })).toHaveAttribute('id', 'inspector');
  });
});

test.describe('the page limits forms before any script sees a submit', () => {
  // The dialogs open over the loaded page, as they do once the first catalogue answer is in.
  test.beforeEach(async ({ page }) => {
    await page.goto('/');
    await page.evaluate(() => document.body.classList.remove('app-loading'));
  });

  // [dialog, field, what the user types, whether the form may submit]
  const cases = [
    ['collection-dialog', 'collection-name', '', false],
    ['collection-dialog', 'collection-name', 'Night scenes', true],
    ['term-dialog', 'term-definition', 'ab', false],
    ['term-dialog', 'term-definition', 'abc', true],
  ];
  for (const [dialog, field, typed, submits] of cases) {
    test(`${field} holding ${JSON.stringify(typed)} ${submits ? 'submits' : 'blocks the submit'}`, async ({ page }) => {
      await page.evaluate(([id, tested]) => {
        window.submits = 0;
        const form = document.querySelector(`#${id} form`);
        form.addEventListener('submit', (event) => {
          event.preventDefault();
          window.submits += 1;
        });
        // Only the field under test is left to the page's own limits.
        for (const other of form.querySelectorAll('[required]')) if (other.id !== tested) other.value = 'Filled';
        document.getElementById(id).showModal();
      }, [dialog, field]);
      await page.locator(`#${field}`).fill('');
      if (typed) await page.locator(`#${field}`).pressSequentially(typed);
      await page.locator(`#${dialog} button[type="submit"]`).first().click();
      expect(await page.evaluate(() => window.submits)).toBe(submits ? 1 : 0);
    });
  }

  test('names of saved searches stop at 100 characters and term names at 150 as the user types', async ({ page }) => {
    for (const [dialog, field, limit] of [['collection-dialog', 'collection-name', 100], ['term-dialog', 'term-name', 150], ['term-dialog', 'term-aliases', 1000]]) {
      await page.evaluate((id) => document.getElementById(id).showModal(), dialog);
      await page.locator(`#${field}`).fill('x'.repeat(limit + 20));
      expect(await page.locator(`#${field}`).inputValue()).toHaveLength(limit);
      await page.evaluate((id) => document.getElementById(id).close(), dialog);
    }
  });

  test('Enter in the settings URL box closes the dialog through its form, which saves nothing', async ({ page }) => {
    await page.evaluate(() => {
      window.clicks = 0;
      for (const b of document.querySelectorAll('#nesk-settings-dialog button')) b.addEventListener('click', () => (window.clicks += 1));
      document.getElementById('nesk-settings-dialog').showModal();
    });
    await page.locator('#nesk-settings-url').fill('http://example.test:4317');
    await page.locator('#nesk-settings-url').press('Enter');
    await expect(page.locator('#nesk-settings-dialog')).not.toHaveAttribute('open');
    expect(await page.evaluate(() => window.clicks)).toBe(0);
  });

  test('the image record names which of its two submit buttons was pressed', async ({ page }) => {
    await page.evaluate(() => {
      window.submitters = [];
      const form = document.getElementById('annotation-form');
      form.addEventListener('submit', (event) => {
        event.preventDefault();
        window.submitters.push(event.submitter.id || event.submitter.textContent);
      });
      document.getElementById('annotation-dialog').showModal();
    });
    await page.locator('#save-tag-next').click();
    await page.getByRole('button', { name: 'Save image record' }).click();
    expect(await page.evaluate(() => window.submitters)).toEqual(['save-tag-next', 'Save image record']);
  });
});

test.describe('the boot screen', () => {
  for (const viewport of [{ width: 1400, height: 900 }, { width: 900, height: 600 }, { width: 390, height: 844 }]) {
    test(`is all that shows before the first catalogue answer at ${viewport.width} x ${viewport.height}`, async ({ page, fake }) => {
      fake.on('GET /api/catalog').hold();
      await page.setViewportSize(viewport);
      await page.goto('/');
      // The layout shell may already have built its frame (class design-v3); nothing of it shows yet.
      await expect(page.locator('body')).toHaveClass(/(^|\s)app-loading(\s|$)/);
      await expect(page.locator('#boot-screen')).toBeVisible();
      await expect(page.locator('#boot-status')).toHaveText('Opening your studio library…');
      await expect(page.locator('#retry-boot')).toBeHidden();
      await expect(page.locator('#boot-screen > img')).toHaveJSProperty('naturalWidth', 1254);
      const outside = await page.evaluate(() =>
        [...document.body.querySelectorAll('*')]
          .filter((el) => !el.closest('#boot-screen') && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden')
          .map((el) => el.id || el.className || el.localName),
      );
      expect(outside).toEqual([]);
    });
  }
});
