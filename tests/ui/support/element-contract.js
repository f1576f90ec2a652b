// The page's element contract: every id the page declares, with its element kind, the attributes and
// classes it is declared with, and its initial text. Scripts may move these elements, but ids, kinds,
// initial texts and attributes stay valid, so later suites can check the contract again after all
// scripts have run (`checkContract` runs in the page).
'use strict';

const DEFAULT_SERVER_URL = 'http://art-nas.local:4317';
const TOWN = 'Velmora';

// e(id, tag, details): `attrs` are exact attribute values ('' for a bare boolean attribute, null for
// an attribute that must be absent); `text` is the whitespace-collapsed text content (undefined:
// not checked); `hidden`/`disabled` default to false; `options` lists [value, text, selected];
// `within` is a selector of an ancestor.
const e = (id, tag, details = {}) => ({ id, tag, hidden: false, disabled: false, classes: [], attrs: {}, ...details });
const empty = { text: '' };
const formError = (alert) => ({ classes: ['form-error'], attrs: { role: alert ? 'alert' : null }, text: '' });
const close = (label, type = null) => ({ attrs: { 'aria-label': label, type }, text: '×' });
const FIELD_OPTIONS = [['species', 'Species', true], ['characters', 'Character', false], ['styles', 'Visual treatment', false], ['kind', 'Work type', false]];

const BOOT_AND_SIDEBAR = [
  e('boot-screen', 'section', { attrs: { role: 'status', 'aria-live': 'polite' } }),
  e('boot-status', 'p', { text: 'Opening your studio library…' }),
  e('retry-boot', 'button', { attrs: { type: 'button' }, hidden: true, text: 'Retry loading' }),
  e('open-folders', 'button', { attrs: { type: 'button', 'data-workspace': 'folders' }, text: 'Folders', within: 'nav.workspace-rail' }),
  e('my-stars', 'button', { classes: ['nav'], text: '★ My favorites' }),
  e('all', 'button', { classes: ['nav', 'active'], text: '▦ All assets —' }),
  e('total', 'b', { text: '—', within: '#all' }),
  e('review-count', 'b', { text: '—', within: '[data-quick="review"]' }),
  e('open-ai', 'button', { classes: ['nav', 'ai-nav'], text: '✧ Teach & review' }),
  e('open-operations', 'button', { classes: ['nav'], text: '◉ Studio status' }),
  e('studio-user', 'div', { classes: ['ai-mini'], ...empty }),
  e('ai-mini', 'div', { classes: ['ai-mini'], text: 'Local tagger · checking…' }),
  e('open-vocabulary-admin', 'button', { classes: ['nav'], text: 'Vocabulary & aliases' }),
  e('open-duplicates', 'button', { classes: ['nav'], text: 'Duplicate review' }),
  e('open-updates', 'button', { classes: ['nav'], hidden: true, text: 'Software updates' }),
  e('open-quality', 'button', { classes: ['nav'], text: 'Quality & learning' }),
  e('open-nesk-settings', 'button', { classes: ['nav'], text: 'Settings' }),
  e('open-admin-console', 'button', { classes: ['nav'], hidden: true, text: 'Access & downloads' }),
  e('nesk-settings-dialog', 'dialog', { within: '.sidebar' }),
  e('nesk-settings-url', 'input', { attrs: { type: 'text', spellcheck: 'false', autocapitalize: 'off', placeholder: DEFAULT_SERVER_URL, maxlength: null }, within: '#nesk-settings-dialog form[method="dialog"]' }),
  e('nesk-settings-status', 'p', { classes: ['settings-note'], ...empty }),
  e('nesk-settings-error', 'p', formError(true)),
  e('nesk-settings-reset', 'button', { attrs: { type: 'button' }, text: 'Reset to default' }),
  e('nesk-settings-close', 'button', { attrs: { type: 'button' }, text: 'Close' }),
  e('nesk-settings-save', 'button', { attrs: { type: 'button' }, classes: ['primary'], text: 'Save' }),
  e('shared-curation', 'details'),
  e('save-search', 'button', { attrs: { title: 'Save current search', 'aria-label': 'Save current search' }, text: '+' }),
  e('collections', 'div', empty),
  e('manage-searches', 'button', { classes: ['nav'], text: 'Manage saved searches' }),
  e('clear', 'button', { attrs: { title: 'Clear filters' }, text: 'Reset' }),
  e('filters', 'form', { classes: ['filters'], ...empty }),
];

const MAIN_COLUMN = [
  e('library-main', 'main'),
  e('view-title', 'h1', { text: 'All assets.', within: '.heading' }),
  e('toggle-refine', 'button', { attrs: { type: 'button', 'aria-expanded': 'false', title: 'Filter results by tags' }, text: 'Filter by tags' }),
  e('search', 'input', { attrs: { type: 'search', 'aria-label': 'Search library', placeholder: 'Search file names, titles, keywords…' } }),
  e('include-ai', 'input', { attrs: { type: 'checkbox', checked: null }, within: 'label.ai-search-option' }),
  e('meaning-search', 'input', { attrs: { type: 'checkbox', checked: null }, within: 'label.ai-search-option' }),
  e('ai-panel', 'section', { hidden: true, attrs: { 'aria-label': 'Local image tagging' }, ...empty }),
  e('result-count', 'strong', { text: '—' }),
  e('result-label', 'span', { text: 'assets' }),
  e('selection-count', 'span', empty),
  e('library-scope', 'select', { attrs: { 'aria-label': 'Library scope' }, options: [['all', 'All files', true], ['visual', 'Artwork, video & documents', false]] }),
  e('preview-scope', 'select', { attrs: { 'aria-label': 'Preview availability' }, options: [['all', 'Previews on demand', true], ['ready', 'Ready previews', false]] }),
  e('select-all', 'button', { text: 'Select results' }),
  e('compare-selected', 'button', { disabled: true, text: 'Compare selected' }),
  e('add-to-basket', 'button', { disabled: true, text: 'Add to basket' }),
  e('open-basket', 'button', { text: 'Export basket 0' }),
  e('basket-count', 'span', { text: '0', within: '#open-basket' }),
  e('export-json', 'button', { attrs: { title: 'Download JSON of the current search results' }, text: 'Export JSON' }),
  e('bulk', 'button', { classes: ['primary'], disabled: true, text: 'Edit selected' }),
  e('sort', 'select', { attrs: { 'aria-label': 'Sort assets' }, options: [['newest', 'Artwork date ↓', true], ['relevance', 'Relevance', false], ['title', 'Title A–Z', false], ['completion', 'Completion ↓', false]] }),
  e('density', 'input', { attrs: { type: 'range', 'aria-label': 'Thumbnail size', min: '120', max: '520', value: '260', step: null } }),
  e('active-filters', 'div', { classes: ['active-filters'], ...empty }),
  e('collections-workspace', 'section', { hidden: true, ...empty }),
  e('folders-workspace', 'section', { hidden: true, attrs: { 'aria-label': 'Folder browser' } }),
  e('folders-breadcrumb', 'nav', { attrs: { 'aria-label': 'Current folder' }, within: '.folders-header', ...empty }),
  e('folders-stats', 'div', { classes: ['folders-stats'], within: '.folders-header', ...empty }),
  e('folders-content', 'div', { attrs: { tabindex: '0' }, ...empty }),
  e('folders-error', 'p', { ...formError(true), hidden: true }),
  e('grid', 'section', { classes: ['grid'], attrs: { tabindex: '-1', 'aria-label': 'Asset library' }, ...empty }),
  e('load-more', 'button', { attrs: { type: 'button' }, classes: ['load-more'], hidden: true, text: 'Load more images' }),
  e('empty', 'div', { classes: ['empty'], hidden: true, text: 'No assets match this search Try clearing a filter or using a broader search.' }),
  e('inspector', 'aside', { classes: ['inspector'], hidden: true, attrs: { 'aria-label': 'Asset inspector' }, ...empty }),
  e('toast', 'div', { classes: ['toast'], hidden: true, attrs: { role: 'status' }, ...empty }),
];

const DIALOGS = [
  e('edit-dialog', 'dialog'),
  e('edit-form', 'form', { within: '#edit-dialog' }),
  e('edit-title', 'h2', { text: 'Edit asset', within: '#edit-form .dialog-top' }),
  e('cancel-edit', 'button', { ...close('Close editor', 'button'), within: '#edit-form .dialog-top' }),
  e('edit-help', 'p', empty),
  e('bulk-list-mode-label', 'label', { hidden: true }),
  e('bulk-list-mode', 'select', { within: '#bulk-list-mode-label', options: [['add', 'Add · retain existing values', true], ['remove', 'Remove selected values', false], ['replace', 'Replace all values', false]] }),
  e('edit-fields', 'div', { classes: ['edit-fields'], ...empty }),
  e('edit-error', 'p', formError(true)),
  e('collection-dialog', 'dialog'),
  e('collection-form', 'form', { within: '#collection-dialog' }),
  e('collection-name', 'input', { attrs: { type: 'text', required: '', maxlength: '100' }, placeholder: /^e\.g\. Approved \S.* art$/ }),
  e('collection-error', 'p', formError(false)),
  e('cancel-collection', 'button', { attrs: { type: 'button' }, text: 'Cancel' }),
  e('preview-dialog', 'dialog'),
  e('close-preview', 'button', close('Close preview')),
  e('large-preview', 'div', empty),
  e('preview-caption', 'div', empty),
  e('annotation-dialog', 'dialog'),
  e('annotation-form', 'form', { within: '#annotation-dialog' }),
  e('annotation-title', 'h2', { text: 'Describe this image', within: '#annotation-form .dialog-top' }),
  e('close-annotation', 'button', { ...close('Close image form', 'button'), within: '#annotation-form .dialog-top' }),
  e('annotation-image', 'img', { attrs: { alt: 'Artwork being tagged', src: null }, within: '.annotation-preview' }),
  e('annotation-suggestions', 'div', { within: '.annotation-preview', ...empty }),
  e('annotation-origin', 'div', { within: '.annotation-section', ...empty }),
  e('annotation-kind', 'select', { within: 'label.work-type-label', options: [] }),
  e('annotation-fields', 'div', empty),
  e('subject-counts', 'div', { within: '.annotation-section', ...empty }),
  e('scene-summary', 'textarea', { attrs: { rows: '3', maxlength: null }, within: 'label.scene-label', placeholder: /\S/ }),
  e('annotation-error', 'p', formError(true)),
  e('open-term-form', 'button', { attrs: { type: 'button' }, text: 'Manage vocabulary / add a term' }),
  e('save-tag-next', 'button', { attrs: { type: 'submit' }, text: 'Save & next', within: '#annotation-form' }),
  e('term-dialog', 'dialog'),
  e('term-form', 'form', { within: '#term-dialog' }),
  e('term-field', 'select', { options: [] }),
  e('term-name', 'input', { attrs: { type: 'text', required: '', maxlength: '150' } }),
  e('term-existing', 'div', { classes: ['muted'], ...empty }),
  e('term-definition', 'textarea', { attrs: { required: '', minlength: '3', maxlength: '1000', placeholder: 'Explain what this term includes and how it differs from related terms' } }),
  e('term-aliases', 'input', { attrs: { type: 'text', maxlength: '1000', required: null } }),
  e('term-error', 'p', formError(false)),
  e('cancel-term', 'button', { attrs: { type: 'button' }, text: 'Cancel' }),
  e('operations-dialog', 'dialog'),
  e('close-operations', 'button', { ...close('Close studio status', 'button'), within: '#operations-dialog .dialog-top' }),
  e('operations-content', 'div', empty),
  e('operations-error', 'p', formError(true)),
  e('organize-dialog', 'dialog'),
  e('organize-title', 'h2', { text: 'Organize', within: '#organize-dialog .dialog-top' }),
  e('close-organize', 'button', { ...close('Close organization tools'), within: '#organize-dialog .dialog-top' }),
  e('organize-content', 'div', empty),
  e('organize-error', 'p', formError(true)),
  e('compare-dialog', 'dialog'),
  e('close-compare', 'button', { ...close('Close comparison'), within: '#compare-dialog .dialog-top' }),
  e('compare-content', 'div', empty),
  e('exports-dialog', 'dialog'),
  e('close-exports', 'button', { ...close('Close export basket'), within: '#exports-dialog .dialog-top' }),
  e('exports-content', 'div', empty),
  e('exports-error', 'p', formError(true)),
];

// The six declared shells that no script drives.
const SHELLS = [
  e('teach-dialog', 'dialog'),
  e('teach-form', 'form', { within: '#teach-dialog' }),
  e('teach-image-title', 'p', empty),
  e('teach-field', 'select', { attrs: { name: 'field' }, options: FIELD_OPTIONS }),
  e('teach-value', 'input', { attrs: { name: 'value', required: '', maxlength: '150', list: 'known-labels' }, placeholder: /\S/ }),
  e('known-labels', 'datalist', empty),
  e('teach-error', 'p', formError(false)),
  e('cancel-teach', 'button', { attrs: { type: 'button' }, text: 'Cancel' }),
  e('vocabulary-dialog', 'dialog'),
  e('vocabulary-form', 'form', { within: '#vocabulary-dialog' }),
  e('vocab-field', 'select', { options: FIELD_OPTIONS }),
  e('vocab-value', 'input', { attrs: { required: '', maxlength: '150' }, placeholder: /\S/ }),
  e('vocab-prompt', 'textarea', { attrs: { required: '', minlength: '3', maxlength: '1000', placeholder: 'Describe what makes this recognizable' } }),
  e('vocab-error', 'p', formError(false)),
  e('cancel-vocab', 'button', { attrs: { type: 'button' }, text: 'Cancel' }),
  e('update-notice', 'section', { hidden: true, attrs: { role: 'status' } }),
  e('update-message', 'span', { within: '#update-notice', ...empty }),
  e('refresh-update', 'button', { text: 'Load updated Rovov', within: '#update-notice' }),
  e('enable-update-alerts', 'button', { text: 'Enable desktop alerts', within: '#update-notice' }),
  e('updates-dialog', 'dialog'),
  e('close-updates', 'button', { ...close('Close software releases'), within: '#updates-dialog .dialog-top' }),
  e('updates-content', 'div', empty),
  e('updates-error', 'p', formError(true)),
  e('quality-dialog', 'dialog'),
  e('close-quality', 'button', { ...close('Close quality and learning', 'button'), within: '#quality-dialog .dialog-top' }),
  e('quality-content', 'div', empty),
  e('quality-error', 'p', formError(true)),
  e('reference-dialog', 'dialog'),
  e('close-references', 'button', { ...close('Close teaching references'), within: '#reference-dialog .dialog-top' }),
  e('reference-form', 'form', { within: '#reference-dialog' }),
  e('reference-options', 'div', { within: '#reference-form', ...empty }),
  e('reference-error', 'p', { ...formError(false), within: '#reference-form' }),
];

const CONTRACT = [...BOOT_AND_SIDEBAR, ...MAIN_COLUMN, ...DIALOGS, ...SHELLS];

// The elements the layout shell (and the workspace script's Studio tools menu) add when the page is
// rebuilt: part of the live page's contract (each once, of its kind), never of the markup as sent. Their places are checked by the shell's
// own tests.
const LAYOUT = [
  e('rovov-jobs', 'button'),
  e('rovov-windows', 'details'),
  e('rovov-account', 'details'),
  e('rovov-avatar', 'summary'),
  e('studio-tools', 'details'),
  e('window-inspector', 'button'),
  e('window-reset-layout', 'button'),
  e('rovov-studio-launch', 'button'),
  e('workspace-heading', 'h1'),
  e('workspace-subtitle', 'span'),
  e('workspace-connection', 'span'),
  e('refine-panel', 'div'),
  e('tag-match', 'select'),
  e('gallery-panel', 'section'),
  e('gallery-count', 'div'),
  e('browse-favorites', 'button'),
  e('browse-teach-image', 'button'),
  e('browse-review-suggestions', 'button'),
];

// Runs in the page: checks the document `doc` (the live page, or the markup parsed without running
// its scripts) and returns one line per element that breaks its entry (empty when all hold).
// Regular expressions travel as {source, flags}. With `structureOnly`, only what scripts never
// change is checked (each id once and its element kind), as after the layout shell has moved things.
function checkContract(doc, entries, { structureOnly = false, added = [] } = {}) {
  const failures = [];
  const collapse = (text) => text.replace(/\s+/g, ' ').trim();
  for (const entry of entries) {
    const found = doc.querySelectorAll(`[id="${entry.id}"]`);
    if (found.length !== 1) {
      failures.push(`#${entry.id}: declared ${found.length} times`);
      continue;
    }
    const el = found[0];
    const fail = (what) => failures.push(`#${entry.id}: ${what}`);
    if (el.localName !== entry.tag) fail(`is a ${el.localName}, not a ${entry.tag}`);
    if (structureOnly) continue;
    if (entry.within && !el.parentElement?.closest(entry.within)) fail(`is not inside ${entry.within}`);
    if (el.hasAttribute('hidden') !== entry.hidden) fail(entry.hidden ? 'is not hidden' : 'is hidden');
    if ('disabled' in el && el.hasAttribute('disabled') !== entry.disabled) fail(entry.disabled ? 'is not disabled' : 'is disabled');
    for (const name of entry.classes) if (!el.classList.contains(name)) fail(`lacks class ${name}`);
    for (const [name, value] of Object.entries(entry.attrs)) {
      const actual = el.getAttribute(name);
      if (value === null ? actual !== null : actual !== value) fail(`${name} is ${JSON.stringify(actual)}, not ${JSON.stringify(value)}`);
    }
    if (entry.placeholder && !new RegExp(entry.placeholder.source, entry.placeholder.flags).test(el.getAttribute('placeholder') || '')) {
      fail(`placeholder ${JSON.stringify(el.getAttribute('placeholder'))} does not fit`);
    }
    if (entry.text !== undefined && collapse(el.textContent) !== entry.text) fail(`text is ${JSON.stringify(collapse(el.textContent))}, not ${JSON.stringify(entry.text)}`);
    if (entry.options) {
      // The option the markup selects: the one with the selected attribute, else the first.
      const chosen = Math.max(0, [...el.options].findIndex((o) => o.defaultSelected));
      const options = [...el.options].map((o) => [o.getAttribute('value'), o.textContent, o.index === chosen]);
      const want = JSON.stringify(entry.options);
      if (JSON.stringify(options) !== want) fail(`options are ${JSON.stringify(options)}, not ${want}`);
    }
  }
  const declared = new Set([...entries.map((x) => x.id), ...added]);
  for (const el of doc.querySelectorAll('[id]')) if (!declared.has(el.id)) failures.push(`#${el.id}: not part of the contract`);
  return failures;
}

// Ids that scripts add to the live page beside the declared ones: the refine strip's host, the folder
// browser's selection bar and context menu, the search assist area, the large viewer's and the
// comparison's controls and the collections panel's name field, each made on first use.
const ADDED_BY_SCRIPTS = Object.freeze([
  'refine-host',
  'folders-selection-bar', 'folders-tag-selected', 'folders-clear-selection', 'folders-context-menu',
  'search-assist',
  'viewer-prev', 'viewer-next', 'viewer-zoom', 'viewer-fullscreen', 'viewer-filmstrip',
  'compare-zoom', 'compare-reset',
  'collection-selection-name',
]);

// The contract in a form that survives page.evaluate (regular expressions as plain objects).
function serializableContract() {
  return CONTRACT.map((entry) => (entry.placeholder ? { ...entry, placeholder: { source: entry.placeholder.source, flags: entry.placeholder.flags } } : entry));
}


// Checks the contract in `page`: against the markup as the server sends `path` (parsed without
// running scripts) when `declared` is true, else against the live document (with the layout shell's
// elements once the shell has been built).
async function contractFailures(page, { declared = true, structureOnly = false, path = '/' } = {}) {
  return page.evaluate(
    async ([source, entries, options]) => {
      const check = new Function(`return (${source})`)();
      const doc = options.declared ? new DOMParser().parseFromString(await (await fetch(options.path)).text(), 'text/html') : document;
      const live = options.declared || !doc.body.classList.contains('design-v3') ? [] : options.layout;
      return check(doc, [...entries, ...live], options);
    },
    [checkContract.toString(), serializableContract(), { declared, structureOnly, path, layout: LAYOUT, added: declared ? [] : ADDED_BY_SCRIPTS }],
  );
}

module.exports = { CONTRACT, SHELLS, LAYOUT, ADDED_BY_SCRIPTS, checkContract, contractFailures, DEFAULT_SERVER_URL, TOWN };
