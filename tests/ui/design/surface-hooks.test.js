// Every id and class the feature surfaces' rules name is in the markup of some state of the page:
// a rule whose hook no surface emits would leave that surface unstyled. Each row opens a state
// through the page's own entry points and lists the hooks it must hold.
'use strict';
const { test, expect } = require('../harness/fixtures');
const { styleHooks } = require('../support/style-hooks');
const {
  press, openWorkingFrame, openRefineStrip, openImageRecord, openInspectorOverlay, openCompare, openBulkEditor,
  openRetirementPlan, openWorkspace, openFolder,
} = require('../support/surfaces');

test.describe.configure({ timeout: 90000 });

// Rules for markup no script emits today: the image record keeps no per-field help or reviewed
// box, yet the rule says they never show should one appear.
const NOT_EMITTED = new Set(['.term-entry-help', '.field-reviewed']);

// Markup of states this walk does not open, each reached by the suite of its own surface: the
// inspector's loading row (tests/ui/tagging/inspector-overlay.test.js), a text duplicate group,
// the recovery tab and the purge plan (tests/ui/curation).
const REACHED_ELSEWHERE = new Set([
  '.insp-loading', '.nv-spinner', '.duplicate-text', '.recovery-file', '.purge-candidates', '.purge-proof-image', '.file-plan-table',
]);

const STATES = [
  ['the working frame', openWorkingFrame, [
    '#annotation-dialog', '#annotation-form', '.dialog-top', '.eyebrow', '.form-error', '.dialog-bottom', '.annotation-layout',
    '.annotation-preview', '.annotation-section', '.work-type-label', '#subject-counts', '.muted', '#annotation-suggestions',
    '.scene-label', '#term-form', '#term-definition', '#inspector', '#preview-dialog', '#close-preview', '#large-preview',
    '#preview-caption', '.viewer-controls', '.viewer-filmstrip', '#compare-content', '#nesk-settings-dialog', '.hint',
    '#nesk-settings-url', '.settings-note', '.settings-row', '#studio-user', '.studio-user-identity', '.studio-user-switch',
    '#operations-dialog', '#collections-workspace', '#library-main', '.library-columns', '.rovov-top-actions',
    '.background-line', '#open-ai', '.rovov-topbar', '.searchbar', '.refine-host', '.file-placeholder', '.art',
  ]],
  ['the refine strip with a chosen value', async (page) => {
    await openRefineStrip(page);
    await press(page.locator('.refine-chip').first());
    await expect(page.locator('.refine-chip.chosen')).toHaveCount(1);
  }, ['.refine-total', '.refine-clear-all', '.refine-count', '.chosen']],
  ['a facet search without a match', async (page) => {
    await openRefineStrip(page);
    await page.locator('.refine-facet-search input').first().fill('zzzz-no-such-tag');
    await expect(page.locator('.refine-empty-facet')).toBeVisible();
  }, ['.refine-empty-facet']],
  ['a tag finder without a match', async (page) => {
    await openRefineStrip(page);
    await page.locator('.refine-global-filter').fill('zzzz-no-such-tag');
    await expect(page.locator('.refine-empty')).toBeVisible();
  }, ['.refine-empty']],
  ['the image record with an entry open', async (page) => {
    await openImageRecord(page);
    await press(page.locator('.term-chip-add').first());
  }, [
    '.annotation-filter-row', '.annotation-filter', '.term-options', '.term-choice', '.term-chip-add', '.term-entry',
    '.term-search', '.term-entry-cancel', '.origin-picker', '.origin-caption', '.origin-choices',
  ]],
  ['the term dialog over the image record', async (page) => {
    await openImageRecord(page);
    await press(page.locator('#open-term-form'));
    await expect(page.locator('#term-dialog')).toBeVisible();
  }, ['.term-editing', '.existing-term-buttons']],
  ['the image record with a draft to restore', async (page) => {
    await openImageRecord(page);
    await page.locator('.term-choice').first().click();
    await page.evaluate(() => document.getElementById('annotation-dialog').close());
    // The record keeps its draft as it closes; it is read again only once it is there.
    await expect.poll(() => page.evaluate(() => Object.keys(localStorage).some((key) => key.startsWith('nesk-draft:')))).toBe(true);
    await page.evaluate(async () => {
      const record = await api('/api/assets/' + encodeURIComponent(data.assets[0].id));
      await window.openImageRecord(record);
    });
    await expect(page.locator('.annotation-draft-notice')).toBeVisible();
  }, ['.annotation-draft-notice']],
  ['the inspector with its overlay', (page) => openInspectorOverlay(page), [
    '#inspector-overlay', '.inspector-top', '.insp-actions', '.insp-info', '.insp-tags', '.insp-section-label', '.insp-tag-row',
    '.insp-tag-field', '.insp-tag-chip', '.insp-primary',
  ]],
  ['an untagged inspector', (page) => openInspectorOverlay(page, { untagged: true }), ['.insp-tags-empty']],
  ['the comparison', openCompare, ['.compare-tools', '.compare-item', '.compare-pan', '.compare-art', '.different']],
  ['the bulk metadata editor', openBulkEditor, ['.edit-fields', '.field-label', '.bulk-more']],
  ['exact duplicates', async (page) => {
    await openWorkingFrame(page);
    await page.evaluate(() => reviewDuplicates('exact'));
    await expect(page.locator('.exact-duplicate-group').first()).toBeVisible();
  }, ['.duplicate-tabs', '.exact-duplicate-group', '.duplicate-preview', '.duplicate-file-list', '.duplicate-file']],
  ['near duplicates compared', async (page) => {
    await openWorkingFrame(page);
    await page.evaluate(() => reviewDuplicates('near'));
    await expect(page.locator('.near-pair').first()).toBeVisible();
    await expect(page.locator('.near-comparison').first()).toBeVisible();
    await press(page.locator('[data-compare-near]').first());
    await expect(page.locator('.near-synchronized')).toBeVisible();
  }, ['.near-synchronized', '.near-zoom-pane', '.near-comparison-controls', '#near-overlay-frame', '#near-overlay-top']],
  ['near duplicate pairs', async (page) => {
    await openWorkingFrame(page);
    await page.evaluate(() => reviewDuplicates('near'));
    await expect(page.locator('.near-pair').first()).toBeVisible();
  }, ['.near-pair', '.near-comparison']],
  ['a variant retirement plan', openRetirementPlan, [
    '.retirement-comparison', '.retirement-preview', '.file-link-ack', '.danger-button', '.service-actions',
  ]],
  ['the deliver workspace with a basket', async (page, fake) => {
    const { state } = fake;
    state.writePersonal('basket', state.list().slice(0, 3).map((entry) => entry.record.id));
    await openWorkspace(page, 'deliver');
    await expect(page.locator('.export-controls')).toBeAttached();
  }, ['#exports-content', '.export-basket-list', '.export-controls', '.saved-selection-list', '.save-selection-form', '.task-surface', '.task-active']],
  ['the collections workspace', (page) => openWorkspace(page, 'collections'), ['.collections-active', '.collection-card']],
  ['the studio status dialog', async (page) => {
    await openWorkingFrame(page);
    await press(page.locator('#open-operations'));
    await expect(page.locator('#operations-dialog .service-grid')).toBeVisible();
  }, ['.service-grid']],
  ['a folder in mosaic with a ticked file and its menu', async (page) => {
    await openFolder(page);
    await page.locator('#folders-content .folders-row[data-name="cover.JPG"] .folders-select input').check();
    await page.locator('#folders-content .folders-row[data-name="palette.png"]').click({ button: 'right' });
    await expect(page.locator('#folders-context-menu')).toBeVisible();
  }, [
    '.folders-header', '#folders-breadcrumb', '.crumb-sep', '#folders-stats', '.folders-toolbar', '#folders-selection-bar',
    '#folders-content', '.view-mosaic', '.folders-row', '.folders-art', '.folders-caption', '.folders-name', '.folders-select',
    '.folders-dir', '.visible', '.count', '.spacer', '.has-selection', '#folders-context-menu',
  ]],
  ['the folder roots in list', async (page) => {
    await page.addInitScript(() => localStorage.setItem('folders-view', 'list'));
    await openWorkspace(page, 'folders');
  }, ['.view-list', '.folders-root', '.folders-icon', '.folders-meta']],
  ['the quick guide', (page) => page.goto('/help.html'), ['.login-page', '.login-brand', '.login-action']],
];

// Rows whose studio differs: facet answers that carry counts, and team sign-in.
const COUNTED_STATES = [
  ['the open refine strip with its counts', async (page) => {
    await openRefineStrip(page);
    await expect(page.locator('.refine-chip-count').first()).toBeAttached();
  }, [
    '.open', '.refine-header', '.refine-header-title', '.refine-header-tools', '.refine-global-search', '.refine-global-filter',
    '.refine-close', '.refine-chip', '.refine-section', '.refine-section-title', '.refine-section-grid', '.refine-facet',
    '.refine-facet-label', '.refine-facet-name', '.refine-facet-search', '.refine-chips', '.refine-chip-label', '.refine-chip-count',
  ]],
];

const TEAM_STATES = [
  ['the team administration with a fresh invitation', async (page) => {
    await openWorkingFrame(page);
    await press(page.locator('#open-admin-console'));
    await page.locator('#guest-invite-form [name="email"]').fill('pell.ashgrove@guest.example');
    await press(page.locator('#guest-invite-form [type="submit"]'));
    await expect(page.locator('.invite-result')).toBeVisible();
  }, ['.member-row', '.invitation-row', '.studio-setup', '.invite-result']],
];

test('every hook of the surfaces\u2019 rules belongs to a state below', () => {
  const listed = new Set([...STATES, ...COUNTED_STATES, ...TEAM_STATES].flatMap(([, , hooks]) => hooks));
  const named = [...styleHooks('polish.css', 'surfaces'), ...styleHooks('design.css', 'surfaces')];
  expect(named.filter((hook) => !listed.has(hook) && !NOT_EMITTED.has(hook) && !REACHED_ELSEWHERE.has(hook))).toEqual([]);
  expect([...NOT_EMITTED, ...REACHED_ELSEWHERE].filter((hook) => !named.includes(hook))).toEqual([]);
});

const present = (page, hooks) => page.evaluate((list) => list.filter((hook) => !document.querySelector(hook)), hooks);

for (const [state, open, hooks] of STATES) {
  test(`${state} holds the hooks its looks need`, async ({ page, fake }) => {
    await open(page, fake);
    expect(await present(page, hooks)).toEqual([]);
  });
}

for (const [label, studio, states] of [['with counted facets', { facetForm: 'objects' }, COUNTED_STATES], ['with team sign-in', { teamSignIn: true }, TEAM_STATES]]) {
  test.describe(label, () => {
    test.use({ studio });
    for (const [state, open, hooks] of states) {
      test(`${state} holds the hooks its looks need`, async ({ page, fake }) => {
        await open(page, fake);
        expect(await present(page, hooks)).toEqual([]);
      });
    }
  });
}
