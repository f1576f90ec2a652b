// Test stand-in for the layout shell: rebuilds the loaded page into the working frame (top bar,
// rail, work head, library columns, gallery panel) by moving the page's own elements, and draws
// sample cards in the card markup, so the style sheets can be checked before the real layout and
// card scripts exist. Injected into the page by the browser tests; never served to users.
(() => {
  'use strict';

  const $ = (selector, root = document) => root.querySelector(selector);
  const $$ = (selector, root = document) => [...root.querySelectorAll(selector)];

  function el(tag, attrs = {}, children = []) {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attrs)) {
      if (name === 'text') node.textContent = value;
      else node.setAttribute(name, value);
    }
    for (const child of [].concat(children)) {
      node.append(child);
    }
    return node;
  }

  const ICONS = {
    find: '<circle cx="11" cy="11" r="6.5"/><path d="m16 16 4.5 4.5"/>',
    tag: '<path d="M3.5 12.2V4.5a1 1 0 0 1 1-1h7.7l8.3 8.3-8.7 8.7z"/><circle cx="8.5" cy="8.5" r="1.6"/>',
    compare: '<rect x="3.5" y="4" width="7" height="16" rx="2"/><rect x="13.5" y="4" width="7" height="16" rx="2"/>',
    clean: '<rect x="3.5" y="3.5" width="11" height="11" rx="2.5"/><rect x="9.5" y="9.5" width="11" height="11" rx="2.5"/>',
    deliver: '<path d="M12 3.5v10m-4-4 4 4 4-4"/><path d="M4 14.5v4a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-4"/>',
    collections: '<rect x="3.5" y="9.5" width="17" height="11" rx="2"/><path d="M6 6.5h12M8 3.5h8"/>',
    studio: '<rect x="3.5" y="4" width="17" height="7" rx="2"/><rect x="3.5" y="13" width="17" height="7" rx="2"/>',
    refine: '<path d="M4 7h10m4 0h2M4 17h4m4 0h8"/><circle cx="16" cy="7" r="2"/><circle cx="10" cy="17" r="2"/>',
    mosaic: '<rect x="3.5" y="4" width="10" height="7" rx="1.5"/><rect x="15.5" y="4" width="5" height="7" rx="1.5"/><rect x="3.5" y="13" width="5" height="7" rx="1.5"/><rect x="10.5" y="13" width="10" height="7" rx="1.5"/>',
    preview: '<rect x="3.5" y="4.5" width="17" height="15" rx="2"/><path d="m4 17 5-5 4 4 3-3 4 4"/>',
    list: '<rect x="4" y="5" width="3" height="3" rx=".5"/><rect x="4" y="10.5" width="3" height="3" rx=".5"/><rect x="4" y="16" width="3" height="3" rx=".5"/><path d="M10 6.5h10M10 12h10M10 17.5h10"/>',
  };

  function icon(name) {
    const span = document.createElement('span');
    span.innerHTML = `<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.7" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${ICONS[name]}</svg>`;
    return span.firstChild;
  }

  function railButton(button, iconName) {
    const disc = el('span', { class: 'rail-icon' }, icon(iconName));
    button.prepend(disc);
    return button;
  }

  function keepHeaderHeight(topbar) {
    const apply = () => {
      const height = Math.ceil(topbar.getBoundingClientRect().height);
      document.documentElement.style.setProperty('--vault-header-height', `${height}px`);
    };
    apply();
    new ResizeObserver(apply).observe(topbar);
  }

  function buildTopbar() {
    const sidebar = $('.sidebar');
    const brand = $('.sidebar > .brand');
    $('.brand-sub', brand).textContent = 'ROVOV';

    const searchbar = $('.searchbar');
    const refine = $('#toggle-refine');
    refine.replaceChildren(icon('refine'), el('span', { text: 'Refine' }));
    refine.title = 'Show or hide search filters';

    const jobs = el('button', { id: 'rovov-jobs', type: 'button', title: 'Your export jobs · 0 in progress' },
      ['Jobs', el('b', { class: 'rovov-jobs-count', text: '2' })]);

    const location = $('.sidebar > .workspace');
    location.classList.add('studio-location');
    const library = el('details', { class: 'library-menu' }, [
      el('summary', { text: 'Library views' }),
      $('#all'), $('#my-stars'), ...$$('[data-quick]'),
    ]);
    const studioTools = el('details', { class: 'studio-tools' }, [
      el('summary', {}, [icon('studio'), 'Studio']),
      $('#open-ai'), $('#open-operations'), $('#open-vocabulary-admin'),
      $('#open-updates'), $('#open-quality'), $('#open-admin-console'),
    ]);
    const saveRow = el('div', { class: 'saved-search-actions' }, [el('span', { text: 'Save current search' }), $('#save-search')]);
    const aiMini = $('#ai-mini');
    aiMini.classList.add('background-line');
    const windowsContent = el('div', { class: 'windows-content' }, [
      location,
      el('h3', { text: 'Panels & tools' }),
      el('button', { id: 'window-inspector', type: 'button', disabled: '' }, 'Close inspector'),
      el('button', { id: 'window-reset-layout', type: 'button' }, 'Reset display layout'),
      library,
      $('.sidebar-footer'),
      saveRow,
      studioTools,
      aiMini,
    ]);
    const windows = el('details', { id: 'rovov-windows' }, [el('summary', { text: 'Windows' }), windowsContent]);

    const accountContent = el('div', { class: 'account-content' }, [
      $('#studio-user'),
      el('button', { type: 'button' }, 'Update notifications'),
      ...$$('.sidebar > a.nav'),
    ]);
    const account = el('details', { id: 'rovov-account' }, [
      el('summary', { id: 'rovov-avatar', 'aria-label': 'Local preview · account', text: 'LP' }),
      accountContent,
    ]);

    const topbar = el('header', { class: 'rovov-topbar' }, [
      brand, searchbar, el('div', { class: 'rovov-top-actions' }, [jobs, windows, account]),
    ]);
    document.body.prepend(topbar);
    keepHeaderHeight(topbar);
    return sidebar;
  }

  function buildRail(sidebar) {
    const rail = $('.workspace-rail');
    const names = { find: 'find', tag: 'tag', clean: 'clean', deliver: 'deliver', collections: 'collections', folders: 'studio' };
    for (const button of $$('[data-workspace]', rail)) {
      railButton(button, names[button.dataset.workspace]);
      button.setAttribute('aria-pressed', String(button.dataset.workspace === 'find'));
    }
    const compare = $('#compare-selected');
    compare.classList.add('rail-compare');
    compare.textContent = 'Compare';
    rail.insertBefore(railButton(compare, 'compare'), $('[data-workspace="clean"]', rail));
    rail.after(railButton(el('button', { id: 'rovov-studio-launch', type: 'button' }, 'Studio'), 'studio'));
    sidebar.append($('#open-duplicates'), $('#open-nesk-settings'), $('#nesk-settings-dialog'));
  }

  function buildMain() {
    const main = $('#library-main');
    const workhead = el('div', { class: 'rovov-workhead' }, [
      el('h1', { id: 'workspace-heading', text: 'Find' }),
      el('span', { id: 'workspace-subtitle', text: 'Your studio library' }),
      el('span', { id: 'workspace-connection', class: 'workspace-badge', text: 'Local setup' }),
    ]);
    const refinePanel = el('div', { id: 'refine-panel', class: 'nv-hidden-refine' }, [
      $('#library-scope'), $('#preview-scope'), ...$$('.ai-search-option'), $('#clear'), $('#filters'),
    ]);

    const count = el('div', { id: 'gallery-count' }, [$('#result-count'), $('#result-label'), $('#selection-count')]);
    const strip = el('div', { class: 'favorites-strip' }, [
      el('button', { id: 'browse-favorites', type: 'button', 'aria-pressed': 'false' }, '★ Favorites'),
      el('button', { id: 'browse-teach-image', type: 'button', disabled: '' }, 'Teach'),
      el('button', { id: 'browse-review-suggestions', type: 'button' }, 'Review'),
    ]);
    const views = el('div', { class: 'view-segments', role: 'group', 'aria-label': 'Gallery view' },
      [['mosaic', 'Mosaic'], ['preview', 'Large'], ['list', 'List']].map(([value, label]) =>
        el('button', { type: 'button', 'data-gallery-view': value, 'aria-pressed': 'false' }, [icon(value), label])));
    const owner = el('label', { class: 'favorites-owner', hidden: '' }, [
      'Show', el('select', { 'aria-label': 'Whose favorites' }, el('option', { value: 'me', text: 'My favorites' })),
    ]);
    const heading = el('div', { class: 'gallery-heading' }, [
      el('h2', { text: 'Library' }), count, strip, el('div', { class: 'gallery-view-row' }, [views, owner]),
    ]);
    const panel = el('section', { id: 'gallery-panel', 'aria-label': 'Library' }, [
      heading, $('.toolbar'), $('#active-filters'), $('#grid'), $('#load-more'), $('#empty'),
    ]);
    const columns = el('div', { class: 'library-columns' }, [refinePanel, panel]);
    main.prepend(workhead);
    workhead.after(columns);
    for (const button of $$('button', views)) {
      button.addEventListener('click', () => setGalleryView(button.dataset.galleryView));
    }
  }

  function setGalleryView(value) {
    document.body.dataset.galleryView = value;
    for (const button of $$('.view-segments button')) {
      button.setAttribute('aria-pressed', String(button.dataset.galleryView === value));
    }
    $('#density').hidden = value !== 'mosaic';
  }

  // Cards in the card markup, already rearranged the way the layout shell leaves them.
  function card(asset) {
    const article = el('article', { class: 'card', 'data-id': asset.id });
    const select = el('input', { type: 'checkbox', class: 'card-select', 'aria-label': `Select ${asset.title}` });
    const picture = asset.image
      ? el('img', { src: asset.image, alt: asset.title, decoding: 'async' })
      : el('div', { class: 'preview-missing file-placeholder' }, [asset.format, el('small', { text: 'Viewing decoder needed · Open details' })]);
    const status = el('span', { class: `status ${asset.statusClass || ''}`.trim(), text: asset.status });
    const bottom = el('div', { class: 'card-bottom' }, [
      el('span', { class: 'format-label', title: `${asset.format} · 1 REV`, text: asset.format }),
      status,
      el('span', { text: asset.completion == null ? '' : `${asset.completion}%` }),
    ]);
    if (asset.warning) bottom.append(el('div', { class: 'source-warning', text: asset.warning }));
    const meta = el('div', { class: 'card-meta' }, [
      el('button', { class: 'card-title', type: 'button', title: asset.title, text: asset.title }),
      el('div', { class: 'ai-card-tags' }, el('span', { class: 'chip', text: '✧ dragon' })),
      ...(asset.matchReason ? [el('small', { class: 'match-reason', text: asset.matchReason })] : []),
      el('div', { class: 'card-credit' }, [asset.artist, el('span', { text: ` / ${asset.studio}` })]),
      el('button', {
        type: 'button', class: 'personal-star', 'aria-pressed': String(Boolean(asset.starred)),
        'aria-label': asset.starred ? 'Remove from my favorites' : 'Add to my favorites',
        text: asset.starred ? '★ My favorite' : '☆ My favorite',
      }),
      bottom,
    ]);
    article.append(select, el('button', { class: 'art', type: 'button', 'aria-label': `Inspect ${asset.title}` }, picture), meta);
    article.style.setProperty('--layout-aspect', String(asset.aspect || 4 / 3));
    return article;
  }

  function renderCards(assets) {
    const grid = $('#grid');
    grid.replaceChildren(...assets.map(card));
    $('#result-count').textContent = String(assets.length);
    $('#result-label').textContent = `loaded · ${assets.length} matching assets`;
    $('#empty').hidden = assets.length > 0;
  }

  function build({ view = 'mosaic' } = {}) {
    document.body.classList.remove('app-loading');
    $('#boot-screen').hidden = true;
    document.body.classList.add('design-v3');
    buildRail(buildTopbar());
    buildMain();
    setGalleryView(view);
  }

  window.layoutFrame = { build, renderCards, setGalleryView };
})();
