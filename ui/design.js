/* The layout shell: top bar, rail, columns and gallery views. */
// The last script of the page. It rebuilds the page skeleton into the working layout by moving the
// skeleton's own elements (so every handler bound to them keeps working), then keeps the gallery
// views, the work head, the favourites strip, the jobs indicator and the account avatar current.

(function layoutShell() {
  "use strict";

  const $$ = (selector, root = document) => [...root.querySelectorAll(selector)];

  const shellTimings = Object.freeze({ jobsPollMs: 30000 });
  const galleryViews = Object.freeze(["mosaic", "preview", "list"]);
  const workspaceHeadings = Object.freeze({
    find: "Find", tag: "Tag", clean: "Clean up", deliver: "Deliver", collections: "Collections",
  });
  const teachHints = Object.freeze({
    none: "Select one image or open its inspector to teach it",
    ready: "Teach this selected image",
    missing: "Select one image or open its inspector first.",
  });

  // Globals of other scripts are read through `laterGlobal` and called through `callIfDefined`: a
  // missing one leaves the surrounding action complete instead of throwing.
  const loaded = () => laterGlobal(() => data);
  const liveFilters = () => laterGlobal(() => filters) || {};
  const showToast = (text, error) => callIfDefined(laterGlobal(() => toast), text, error);
  const request = (url) => {
    const fetcher = laterGlobal(() => api);
    return typeof fetcher === "function" ? fetcher(url) : Promise.reject(new Error("The page's requests are not available."));
  };
  const switchWorkspace = (name) => callIfDefined(laterGlobal(() => setWorkspace), name);
  const rememberPatch = (patch) => callIfDefined(laterGlobal(() => rememberLayout), patch);

  // ---- Markup helpers -----------------------------------------------------------------------------

  function el(tag, attrs = {}, children = []) {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attrs)) {
      if (name === "text") node.textContent = value;
      else node.setAttribute(name, value);
    }
    for (const child of [].concat(children)) if (child) node.append(child);
    return node;
  }

  const ICONS = Object.freeze({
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
  });

  function icon(name) {
    const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
    for (const [key, value] of Object.entries({
      viewBox: "0 0 24 24", fill: "none", stroke: "currentColor", "stroke-width": "1.7",
      "stroke-linecap": "round", "stroke-linejoin": "round", "aria-hidden": "true",
    })) svg.setAttribute(key, value);
    svg.innerHTML = ICONS[name];
    return svg;
  }

  function railButton(button, iconName) {
    button.prepend(el("span", { class: "rail-icon" }, icon(iconName)));
    return button;
  }

  // Keeps `follower` hidden exactly while `leader` is.
  function followHidden(leader, follower) {
    const apply = () => { follower.hidden = leader.hidden; };
    apply();
    new MutationObserver(apply).observe(leader, { attributes: true, attributeFilter: ["hidden"] });
  }

  // ---- Building the page ----------------------------------------------------------------------------

  const shell = {};

  function buildTopbar() {
    const brand = $(".sidebar > .brand");
    const sub = brand && $(".brand-sub", brand);
    if (sub) sub.textContent = "ROVOV";

    const searchbar = $(".searchbar");
    const refineButton = $("#toggle-refine");
    refineButton.replaceChildren(icon("refine"), el("span", { text: "Refine" }));
    refineButton.title = "Show or hide search filters";

    shell.jobsCount = el("b", { class: "rovov-jobs-count", text: "—" });
    shell.jobs = el("button", { id: "rovov-jobs", type: "button", title: "Your export jobs" }, ["Jobs ", shell.jobsCount]);
    shell.windows = el("details", { id: "rovov-windows" }, [el("summary", { text: "Windows" }), el("div", { class: "windows-content" })]);
    shell.avatar = el("summary", { id: "rovov-avatar", "aria-label": "Account", text: "LP" });
    shell.account = el("details", { id: "rovov-account" }, [shell.avatar, el("div", { class: "account-content" })]);

    const topbar = el("header", { class: "rovov-topbar" }, [
      brand, searchbar, el("div", { class: "rovov-top-actions" }, [shell.jobs, shell.windows, shell.account]),
    ]);
    document.body.prepend(topbar);
    const keepHeight = () => {
      const height = Math.ceil(topbar.getBoundingClientRect().height);
      document.documentElement.style.setProperty("--vault-header-height", `${height}px`);
    };
    keepHeight();
    new ResizeObserver(keepHeight).observe(topbar);
  }

  function buildAccountMenu() {
    const updates = el("button", { type: "button", text: "Update notifications" });
    updates.addEventListener("click", () => callIfDefined(laterGlobal(() => configureRovovUpdateAlerts)));
    $(".account-content", shell.account).append($("#studio-user"), updates, ...$$(".sidebar > a.nav"));
  }

  function buildLibraryViews() {
    return el("details", { class: "library-menu" }, [
      el("summary", { text: "Library views" }), $("#all"), $("#my-stars"), ...$$("[data-quick]"),
    ]);
  }

  function buildWindowsMenu(libraryViews) {
    const content = $(".windows-content", shell.windows);
    const location = $(".sidebar > .workspace");
    if (location) location.classList.add("studio-location");

    shell.closeInspector = el("button", { id: "window-inspector", type: "button", text: "Close inspector" });
    shell.resetLayout = el("button", { id: "window-reset-layout", type: "button", text: "Reset display layout" });
    const saveSearch = $("#save-search");
    const saveRow = el("div", { class: "saved-search-actions" }, [el("span", { text: "Save current search" }), saveSearch]);
    followHidden(saveSearch, saveRow);

    shell.studioTools = buildStudioTools();
    const summary = $(":scope > summary", shell.studioTools);
    summary.replaceChildren(icon("studio"), "Studio");

    content.append(
      el("h3", { text: "Panels & tools" }), shell.closeInspector, shell.resetLayout, libraryViews,
      $(".sidebar-footer"), saveRow, shell.studioTools,
    );
    if (location) content.prepend(location);
    const health = $("#ai-mini");
    health.classList.add("background-line");
    content.append(health);
  }

  function buildRail() {
    const sidebar = $(".sidebar");
    const rail = $(".workspace-rail", sidebar);
    const icons = { find: "find", tag: "tag", clean: "clean", deliver: "deliver", collections: "collections", folders: "studio" };
    for (const button of $$("[data-workspace]", rail)) railButton(button, icons[button.dataset.workspace] || "studio");

    const compare = $("#compare-selected");
    compare.classList.add("rail-compare");
    compare.textContent = "Compare";
    rail.insertBefore(railButton(compare, "compare"), $('[data-workspace="clean"]', rail));

    shell.studioLaunch = railButton(el("button", { id: "rovov-studio-launch", type: "button", text: "Studio" }), "studio");
    rail.after(shell.studioLaunch);
    followHidden(shell.studioTools, shell.studioLaunch);
    shell.studioLaunch.after($("#open-duplicates"), $("#open-nesk-settings"));
  }

  function buildMain() {
    const main = $("#library-main");
    shell.heading = el("h1", { id: "workspace-heading", text: "Find" });
    shell.subtitle = el("span", { id: "workspace-subtitle", text: "Your studio library" });
    shell.badge = el("span", { id: "workspace-connection", class: "workspace-badge", text: "Connecting…" });
    const workhead = el("div", { class: "rovov-workhead" }, [shell.heading, shell.subtitle, shell.badge]);

    shell.tagMatch = el("select", { id: "tag-match", "aria-label": "Tag match" }, [
      el("option", { value: "all", text: "All selected (AND)" }),
      el("option", { value: "any", text: "Any selected (OR)" }),
    ]);
    const reset = $("#clear");
    reset.textContent = "Reset";
    const refinePanel = el("div", { id: "refine-panel", class: "nv-hidden-refine" }, [
      $("#filters"), ...$$(".ai-search-option"), $("#library-scope"), $("#preview-scope"), shell.tagMatch, reset,
    ]);

    const count = el("div", { id: "gallery-count" }, [$("#result-count"), $("#result-label"), $("#selection-count")]);
    shell.favorites = el("button", { id: "browse-favorites", type: "button", "aria-pressed": "false", text: "★ Favorites" });
    shell.teach = el("button", { id: "browse-teach-image", type: "button", hidden: "", disabled: "", text: "Teach" });
    shell.review = el("button", { id: "browse-review-suggestions", type: "button", hidden: "", text: "Review" });
    const strip = el("div", { class: "favorites-strip" }, [shell.favorites, shell.teach, shell.review]);

    shell.viewButtons = [
      ["mosaic", "Mosaic", "Equal-height previews with original image proportions"],
      ["preview", "Large", "Large previews fitted inside the window"],
      ["list", "List", "Compact rows with artwork details"],
    ].map(([value, label, title]) =>
      el("button", { type: "button", "data-gallery-view": value, "aria-pressed": "false", title }, [icon(value), label]));
    const views = el("div", { class: "view-segments", role: "group", "aria-label": "Gallery view" }, shell.viewButtons);
    shell.ownerSelect = el("select", { "aria-label": "Whose favorites" }, el("option", { value: "me", text: "My favorites" }));
    shell.owner = el("label", { class: "favorites-owner", hidden: "" }, ["Show ", shell.ownerSelect]);
    const heading = el("div", { class: "gallery-heading" }, [
      el("h2", { text: "Library" }), count, strip, el("div", { class: "gallery-view-row" }, [views, shell.owner]),
    ]);

    const panel = el("section", { id: "gallery-panel", "aria-label": "Library" }, [
      heading, $(".toolbar"), $("#active-filters"), $("#grid"), $("#load-more"), $("#empty"),
    ]);
    const columns = el("div", { class: "library-columns" }, [refinePanel, panel]);
    main.prepend(workhead, columns);
    const collections = $("#collections-workspace");
    const folders = $("#folders-workspace");
    columns.after(...[collections, folders].filter(Boolean));
  }

  // ---- Gallery views ----------------------------------------------------------------------------

  const grid = $("#grid");
  const density = $("#density");
  let viewChosen = false;

  const currentView = () => document.body.dataset.galleryView || null;
  const thumbnailSize = () => Number(density.value) || 260;

  function setGalleryView(value, save = true) {
    const view = galleryViews.includes(value) ? value : "mosaic";
    if (save) viewChosen = true;
    document.body.dataset.galleryView = view;
    density.hidden = view !== "mosaic";
    decorateGrid();
    if (view === "preview") requestAnimationFrame(fitLargePreviews);
    for (const button of shell.viewButtons) button.setAttribute("aria-pressed", String(button.dataset.galleryView === view));
    if (save) rememberPatch({ galleryView: view });
  }

  // The Mosaic height waits for the next animation frame; requests meanwhile join the waiting one.
  let mosaicFrame = 0;
  function requestMosaicHeight() {
    if (mosaicFrame) return;
    mosaicFrame = requestAnimationFrame(() => {
      mosaicFrame = 0;
      if (currentView() !== "mosaic" || grid.getBoundingClientRect().width <= 0) return;
      // 0.72 of the size, in hundredths of a pixel: 120 gives 86.4px, not 86.39999999999999px.
      setStyleIfChanged(grid, "--mosaic-height", `${Math.max(80, Math.round(thumbnailSize() * 72) / 100)}px`);
    });
  }

  function fitLargePreviews() {
    if (currentView() !== "preview") return;
    const top = grid.getBoundingClientRect().top + window.scrollY;
    const caption = $(".card .card-meta", grid);
    const captionHeight = (caption && caption.getBoundingClientRect().height) || 130;
    setStyleIfChanged(grid, "--large-preview-height", `${Math.max(80, window.innerHeight - top - captionHeight - 24)}px`);
  }

  // ---- Grid decoration ------------------------------------------------------------------------------

  const sizeWatched = new WeakSet();

  // The sizes are inherited by every card, so an unchanged value is not written again: each write
  // makes the engine restyle everything below it.
  function setStyleIfChanged(node, name, value) {
    if (node.style.getPropertyValue(name) !== value) node.style.setProperty(name, value);
  }

  const naturalAspect = (image) => (image && image.complete && image.naturalWidth && image.naturalHeight
    ? image.naturalWidth / image.naturalHeight : 0);

  function takeNaturalSize(card, image) {
    const apply = () => {
      const aspect = naturalAspect(image);
      if (!aspect) return;
      setStyleIfChanged(card, "--layout-aspect", String(aspect));
      requestMosaicHeight();
    };
    if (image.complete && image.naturalWidth) apply();
    else if (!sizeWatched.has(image)) {
      sizeWatched.add(image);
      image.addEventListener("load", apply, { once: true });
    }
  }

  function setIfChanged(node, name, value) {
    if (node.getAttribute(name) !== value) node.setAttribute(name, value);
  }

  function decorateCard(card, asset, large) {
    const media = (asset && asset.media) || {};
    const image = $(".art img", card);
    // A picture that already knows its size settles the proportions at once.
    const aspect = naturalAspect(image) || (media.width && media.height ? media.width / media.height : 4 / 3);
    setStyleIfChanged(card, "--layout-aspect", String(aspect));

    if (image) {
      // The preview surface watches these attributes: each is written only when it changes.
      if (media.thumbnail) setIfChanged(image, "data-preview-src", media.thumbnail);
      if (large && media.preview && media.preview !== media.thumbnail) {
        setIfChanged(image, "data-preview-full", media.preview);
      } else if (image.hasAttribute("data-preview-full") || image.hasAttribute("data-preview-detail")) {
        image.removeAttribute("data-preview-full");
        image.removeAttribute("data-preview-detail");
      }
      takeNaturalSize(card, image);
    }

    const status = $(".status", card);
    if (status) status.title = `Artwork approval: ${asset ? asset.metadata.status : status.textContent}`;
    const credit = $(".card-credit", card);
    if (credit) credit.title = credit.textContent.trim();

    const row = $(".card-bottom", card);
    if (!row) return;
    const format = $(".format-label", card);
    if (format) {
      if (!format.hasAttribute("title")) format.title = format.textContent;
      format.textContent = format.textContent.split(" · ")[0];
      if (row.firstChild !== format) row.prepend(format);
    }
    const warning = $(".source-warning", card);
    if (warning) {
      warning.title = warning.textContent;
      if (row.lastChild !== warning) row.append(warning);
    }
    for (const span of $$(":scope > span", row)) if (span.textContent === "Unspecified") span.textContent = "";
  }

  function decorateGrid() {
    const page = loaded();
    if (!page) return;
    const assets = new Map((page.assets || []).map((asset) => [String(asset.id), asset]));
    const large = currentView() === "preview";
    for (const card of $$(":scope > .card", grid)) decorateCard(card, assets.get(card.getAttribute("data-id")), large);
    callIfDefined(laterGlobal(() => observeVisiblePreviews));
    requestMosaicHeight();
    if (large) requestAnimationFrame(fitLargePreviews);
  }

  // ---- Work head -------------------------------------------------------------------------------------

  function renderWorkhead() {
    shell.heading.textContent = workspaceHeadings[document.body.dataset.workspace] || "Find";
    const page = loaded();
    shell.subtitle.textContent = page
      ? `${Number(page.total || 0).toLocaleString()} catalog records · originals stay in place`
      : "Your studio library";
  }

  // ---- Avatar and connection badge ----------------------------------------------------------------

  // Follows the page's one read of the signed-in user.
  async function showIdentity() {
    let user;
    try {
      user = (await studioUserLoaded) || {};
    } catch (failure) {
      if (!isAbort(failure)) shell.badge.textContent = "Connection unavailable";
      return;
    }
    const name = typeof user.name === "string" && user.name.trim() ? user.name : "Local preview";
    const initials = name.trim().split(/\s+/).slice(0, 2).map((word) => word[0]).join("").toUpperCase();
    shell.avatar.textContent = initials;
    shell.avatar.setAttribute("aria-label", `${name} · account`);
    shell.badge.textContent = user.studio ? "Studio account connected" : "Local setup";
  }

  // ---- Jobs indicator --------------------------------------------------------------------------------

  let jobsRequest = 0;
  async function refreshJobs() {
    const ticket = ++jobsRequest;
    try {
      const answer = await request("/api/exports");
      if (ticket !== jobsRequest) return;
      const jobs = answer && Array.isArray(answer.jobs) ? answer.jobs : [];
      const running = jobs.filter((job) => job && runningExportStates.has(job.state)).length;
      shell.jobsCount.textContent = String(running);
      shell.jobs.title = `Your export jobs · ${running} in progress`;
    } catch {
      if (ticket === jobsRequest) shell.jobsCount.textContent = "—";
    }
  }

  // ---- Favourites strip ------------------------------------------------------------------------------

  function favoritesSelection() {
    const live = liveFilters();
    if (live.favoriteList) return String(live.favoriteList);
    if (live.starred === "true") return "me";
    if (live.favoritedBy) return `curation:${live.favoritedBy}`;
    return null;
  }

  function openFavorites(owner = "me") {
    switchWorkspace("find");
    window.filters = { visual: "false", preview: "all", favoriteList: owner };
    $("#search").value = "";
    callIfDefined(laterGlobal(() => refresh));
  }

  function showFavoritesState() {
    const selection = favoritesSelection();
    shell.favorites.setAttribute("aria-pressed", String(selection !== null));
    shell.owner.hidden = selection === null;
    return selection;
  }

  let favoritesRequest = 0;
  async function syncFavorites() {
    showFavoritesState();
    const ticket = ++favoritesRequest;
    try {
      const answer = await request("/api/favorites");
      if (ticket !== favoritesRequest) return;
      const lists = answer && Array.isArray(answer.lists) ? answer.lists : [];
      const groups = new Map();
      for (const list of lists) {
        if (!list || list.id === undefined || list.id === null) continue;
        const group = String(list.group ?? "");
        if (!groups.has(group)) groups.set(group, el("optgroup", { label: group }));
        groups.get(group).append(el("option", { value: String(list.id), text: `${list.name ?? list.id} · ${list.count ?? 0}` }));
      }
      shell.ownerSelect.replaceChildren(...groups.values());
      shell.ownerSelect.value = favoritesSelection() || "me";
    } catch (failure) {
      if (ticket !== favoritesRequest || isAbort(failure)) return;
      if (favoritesSelection() !== null) showToast(`Favorites could not load: ${failureMessage(failure)}`, true);
    }
  }

  function favoritesPressed() {
    if (favoritesSelection() === null) {
      openFavorites("me");
      return;
    }
    const live = liveFilters();
    delete live.favoriteList;
    delete live.starred;
    delete live.favoritedBy;
    callIfDefined(laterGlobal(() => refresh));
  }

  // ---- Teach and Review ------------------------------------------------------------------------------

  function teachTarget() {
    const page = loaded();
    const chosen = laterGlobal(() => selected);
    if (page && chosen && chosen.size === 1) {
      const [id] = chosen;
      const asset = (page.assets || []).find((candidate) => String(candidate.id) === String(id));
      if (asset) return asset;
    }
    const record = laterGlobal(() => inspectedAsset);
    const open = laterGlobal(() => active);
    if (record && open !== null && open !== undefined && String(record.id) === String(open)) return record;
    return null;
  }

  function refreshTeach() {
    const target = teachTarget();
    shell.teach.disabled = !target;
    shell.teach.title = target ? teachHints.ready : teachHints.none;
  }

  function showTeachAndReview() {
    // Hidden until the role is known.
    const hidden = !roleKnown(window.studioRole) || roleIsOneOf(window.studioRole, "viewer");
    shell.teach.hidden = hidden;
    shell.review.hidden = hidden;
  }

  function teachPressed() {
    const target = teachTarget();
    if (!target) {
      showToast(teachHints.missing);
      return;
    }
    callIfDefined(laterGlobal(() => teachImage), target);
  }

  function reviewPressed() {
    switchWorkspace("find");
    const entry = $("#open-ai");
    if (entry) entry.click();
  }

  // ---- Menus ---------------------------------------------------------------------------------------

  function closeMenus() {
    shell.windows.open = false;
    shell.account.open = false;
  }

  function resetDisplayLayout() {
    density.value = "260";
    callIfDefined(laterGlobal(() => applyDensity));
    document.documentElement.style.setProperty("--inspector-width", "360px");
    setGalleryView("mosaic", true);
    rememberPatch({ density: 260, inspectorWidth: 360, refine: false, galleryView: "mosaic" });
    requestMosaicHeight();
    shell.windows.open = false;
  }

  function openStudioTools() {
    shell.windows.open = true;
    shell.studioTools.open = true;
  }

  function syncTagMatch() {
    const value = liveFilters().tagMatch;
    shell.tagMatch.value = value === "any" ? "any" : "all";
  }

  // ---- Wiring --------------------------------------------------------------------------------------

  function whenRendered() {
    decorateGrid();
    renderWorkhead();
    syncFavorites();
    refreshTeach();
    syncTagMatch();
  }

  function bind() {
    const inspector = $("#inspector");
    const followInspector = () => {
      shell.closeInspector.disabled = inspector.hidden;
      refreshTeach();
    };
    followInspector();
    new MutationObserver(followInspector).observe(inspector, { attributes: true, attributeFilter: ["hidden"], childList: true });
    shell.closeInspector.addEventListener("click", () => {
      callIfDefined(laterGlobal(() => closeInspector));
      shell.windows.open = false;
    });
    shell.resetLayout.addEventListener("click", resetDisplayLayout);
    shell.studioLaunch.addEventListener("click", openStudioTools);
    document.addEventListener("keydown", (event) => {
      if (event.key === "Escape") closeMenus();
    });

    $("#my-stars").addEventListener("click", () => openFavorites("me"));
    $("#clear").addEventListener("click", () => callIfDefined(laterGlobal(() => showAllAssets)));
    shell.favorites.addEventListener("click", favoritesPressed);
    shell.ownerSelect.addEventListener("change", () => openFavorites(shell.ownerSelect.value));
    shell.teach.addEventListener("click", teachPressed);
    shell.review.addEventListener("click", reviewPressed);
    shell.jobs.addEventListener("click", () => switchWorkspace("deliver"));
    for (const button of shell.viewButtons) button.addEventListener("click", () => setGalleryView(button.dataset.galleryView, true));

    const search = $("#search");
    search.setAttribute("aria-controls", "grid");
    search.addEventListener("input", () => {
      delete liveFilters().meaning;
    });

    density.addEventListener("input", requestMosaicHeight);
    let gridWidth = -1;
    new ResizeObserver(() => {
      const width = grid.getBoundingClientRect().width;
      if (width === gridWidth) return;
      gridWidth = width;
      requestMosaicHeight();
    }).observe(grid);
    window.addEventListener("resize", () => requestAnimationFrame(fitLargePreviews));
    new MutationObserver(decorateGrid).observe(grid, { childList: true });
    new MutationObserver(renderWorkhead).observe(document.body, { attributes: true, attributeFilter: ["data-workspace"] });

    const selectionShown = laterGlobal(() => renderSelection);
    if (typeof selectionShown === "function") {
      window.renderSelection = function renderSelectionAndTeach(...args) {
        const result = selectionShown.apply(this, args);
        refreshTeach();
        return result;
      };
    }

    window.addEventListener("rovov-rendered", whenRendered);
    window.addEventListener("rovov-user", showTeachAndReview);

    setInterval(() => {
      if (document.visibilityState === "visible") refreshJobs();
    }, shellTimings.jobsPollMs);
  }

  // The stored gallery view applies only while the user has not chosen one.
  function applyStoredView() {
    Promise.resolve(laterGlobal(() => personalReady)).then((state) => {
      const stored = laterGlobal(() => personalWorkspace) || state;
      const layout = stored && typeof stored === "object" && stored.layout && typeof stored.layout === "object" ? stored.layout : {};
      if (!viewChosen) setGalleryView(layout.galleryView, false);
      requestMosaicHeight();
    });
  }

  function build() {
    document.body.classList.add("design-v3");
    buildTopbar();
    buildAccountMenu();
    const libraryViews = buildLibraryViews();
    buildWindowsMenu(libraryViews);
    buildRail();
    buildMain();
    bind();
  }

  build();
  window.setGalleryView = setGalleryView;
  window.decorateGrid = decorateGrid;
  window.fitLargePreviews = fitLargePreviews;

  // What the page events would have done, for the events that fired before this script ran.
  refreshJobs();
  showIdentity();
  showTeachAndReview();
  if (loaded()) whenRendered();
  else {
    renderWorkhead();
    syncFavorites();
    refreshTeach();
    syncTagMatch();
  }
  applyStoredView();
})();
