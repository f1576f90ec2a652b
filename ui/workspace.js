/* Account preferences, roles, workspaces, history restore and the collections panel. */

// ==== Below: history restore, grid keys, large viewer and compare; collections panel, recent
// ==== searches, empty state, legacy basket import and search assist. Each section keeps its
// ==== helpers inside its own function and puts on the page only what other scripts read.

// True exactly while a Back or Forward restore runs; the catalogue loop then writes no history.
var rovovRestoring = false;

// ---- History snapshots and restore -----------------------------------------------------------------
(function historyRestore() {
  "use strict";

  // Chromium drops history writes that come faster than a few per second (the page's own pushes
  // among them), so the scroll offset is written at most this often, the last one always.
  const snapshotEveryMs = 300;
  let snapshotTimer = null;
  let lastSnapshotAt = 0;
  // Numbers the restores: a newer Back or Forward takes over from one still running.
  let restoreTicket = 0;

  function entryState() {
    return history.state && typeof history.state === "object" ? history.state : {};
  }

  function writeScroll() {
    snapshotTimer = null;
    if (rovovRestoring) return;
    lastSnapshotAt = Date.now();
    const state = entryState();
    if (state.scroll === window.scrollY) return;
    history.replaceState({ ...state, scroll: window.scrollY }, "");
  }

  function scrolled() {
    if (rovovRestoring || snapshotTimer !== null) return;
    const wait = Math.max(0, lastSnapshotAt + snapshotEveryMs - Date.now());
    snapshotTimer = setTimeout(writeScroll, wait);
  }

  function flushScroll() {
    if (snapshotTimer === null) return;
    clearTimeout(snapshotTimer);
    writeScroll();
  }

  function dropPendingScroll() {
    clearTimeout(snapshotTimer);
    snapshotTimer = null;
  }

  function showSearchState() {
    $("#search").value = filters.q ? String(filters.q) : "";
    $("#sort").value = filters.sort || (filters.q ? "relevance" : "newest");
  }

  async function restore(state) {
    const ticket = ++restoreTicket;
    const current = () => ticket === restoreTicket;
    dropPendingScroll();
    rovovRestoring = true;
    try {
      const query = RovovSearch.parse(new URLSearchParams(location.search));
      const asset = query.asset ? String(query.asset) : null;
      delete query.asset;
      filters = Object.assign({ visual: "false", preview: "all" }, query);
      active = asset;
      selected = new Set(RovovSearch.values(state && state.selected));
      showSearchState();
      const refreshing = refresh();
      const search = request;
      await refreshing;
      // A search the user started meanwhile owns the page; the restore leaves it alone.
      if (!current() || search !== request) return;
      if (asset !== null) {
        const loaded = data && Array.isArray(data.assets) ? data.assets.find((a) => a.id === asset) : null;
        await inspect(loaded || { id: asset });
        if (!current() || active !== asset) return;
      } else {
        closeInspector();
      }
      const scroll = Number(state && state.scroll);
      window.scrollTo({ left: 0, top: Number.isFinite(scroll) ? scroll : 0, behavior: "instant" });
    } finally {
      // Only the last of several quick restores ends the restoring span.
      if (current()) rovovRestoring = false;
    }
  }

  if ("scrollRestoration" in history) history.scrollRestoration = "manual";
  history.replaceState({ scroll: window.scrollY, selected: [] }, "");
  window.addEventListener("scroll", scrolled, { passive: true });
  window.addEventListener("pagehide", flushScroll);
  window.addEventListener("popstate", (event) => {
    restore(event.state).catch((failure) => toast(failureMessage(failure), true));
  });
})();

// ---- Grid keys --------------------------------------------------------------------------------------
(function gridKeys() {
  "use strict";

  const arrows = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: "up", ArrowDown: "down" };

  function columnsOf(grid, card) {
    const style = getComputedStyle(grid);
    const inner = grid.clientWidth - (parseFloat(style.paddingLeft) || 0) - (parseFloat(style.paddingRight) || 0);
    const width = card.getBoundingClientRect().width;
    if (!(width > 0)) return 1;
    return Math.max(1, Math.round(inner / width));
  }

  async function openViewer(id) {
    const asset = (data && data.assets.find((a) => a.id === id)) || { id };
    await inspect(asset);
    // The user may have moved to another asset while this one loaded.
    if (active !== id || !window.inspectedAsset || window.inspectedAsset.id !== id) return;
    const expand = $("#inspector #expand-preview");
    if (expand && !$("#inspector").hidden) expand.click();
  }

  function keyPressed(event) {
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    const target = event.target;
    if (!(target instanceof Element) || target.matches("input, textarea")) return;
    const card = target.closest(".card");
    const grid = $("#grid");
    if (!card || card.parentElement !== grid) return;
    if (event.key === " ") {
      event.preventDefault();
      openViewer(card.getAttribute("data-id"));
      return;
    }
    const step = arrows[event.key];
    if (step === undefined) return;
    const cards = [...grid.children].filter((c) => c.classList.contains("card"));
    const at = cards.indexOf(card);
    const columns = typeof step === "number" ? 1 : columnsOf(grid, card);
    const offset = typeof step === "number" ? step : step === "up" ? -columns : columns;
    const next = cards[at + offset];
    const art = next && next.querySelector(".art");
    if (!art) return;
    event.preventDefault();
    art.focus();
  }

  $("#grid").addEventListener("keydown", keyPressed);
})();

// ---- Large viewer -----------------------------------------------------------------------------------
(function largeViewer() {
  "use strict";

  const noNeighbour = "No further loaded artwork. Load more results to continue.";
  const dialog = $("#preview-dialog");
  const picture = $("#large-preview");
  const caption = $("#preview-caption");
  // Numbers the viewer's steps: a step whose asset arrives after a newer step, or after the viewer
  // closed, shows nothing.
  let step = 0;

  const loaded = () => (data && Array.isArray(data.assets) ? data.assets : []);
  const title = (asset) => String(asset.metadata && asset.metadata.title !== undefined && asset.metadata.title !== null ? asset.metadata.title : "");

  function controlsMarkup() {
    return `<button type="button" id="viewer-prev" aria-label="Previous artwork">←</button>`
      + `<button type="button" id="viewer-next" aria-label="Next artwork">→</button>`
      + `<label>Zoom <input id="viewer-zoom" type="range" min="1" max="4" step="0.1" value="1"></label>`
      + `<button type="button" id="viewer-fullscreen">Full screen</button>`;
  }

  const controls = document.createElement("div");
  controls.className = "viewer-controls";
  controls.innerHTML = controlsMarkup();
  dialog.prepend(controls);

  const filmstrip = document.createElement("nav");
  filmstrip.id = "viewer-filmstrip";
  filmstrip.className = "viewer-filmstrip";
  filmstrip.setAttribute("aria-label", "Loaded artwork filmstrip");
  caption.after(filmstrip);

  const zoom = $("#viewer-zoom");

  function setZoom(value) {
    const factor = Math.min(4, Math.max(1, Number(value) || 1));
    picture.style.setProperty("--viewer-zoom", String(factor));
  }

  function showAsset(asset) {
    picture.innerHTML = art(asset, true);
    caption.textContent = title(asset);
    observeVisiblePreviews();
  }

  async function go(asset) {
    const ticket = ++step;
    await inspect(asset);
    if (ticket !== step || !dialog.open) return;
    showAsset(asset);
  }

  function neighbour(offset) {
    const assets = loaded();
    const at = assets.findIndex((asset) => asset.id === active);
    if (at < 0) return offset > 0 ? assets[0] : undefined;
    return assets[at + offset];
  }

  function stepBy(offset) {
    const asset = neighbour(offset);
    if (!asset) {
      toast(noNeighbour);
      return;
    }
    go(asset);
  }

  function filmstripMarkup() {
    const assets = loaded();
    const at = assets.findIndex((asset) => asset.id === active);
    const centre = at < 0 ? 0 : at;
    const shown = assets.slice(Math.max(0, centre - 5), centre + 8);
    return shown.map((asset) => {
      const current = asset.id === active ? ` aria-current="true"` : "";
      return `<button type="button" data-viewer-asset="${esc(asset.id)}" aria-label="${esc("View " + title(asset))}"${current}>${art(asset)}</button>`;
    }).join("");
  }

  function rebuildFilmstrip() {
    filmstrip.innerHTML = filmstripMarkup();
    observeVisiblePreviews();
  }

  async function enterFullScreen() {
    try {
      await dialog.requestFullscreen();
    } catch (failure) {
      toast(failureMessage(failure), true);
    }
  }

  function closed() {
    step += 1;
    if (document.fullscreenElement === dialog) document.exitFullscreen().catch(() => undefined);
    zoom.value = "1";
    setZoom(1);
  }

  function keyPressed(event) {
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    if (event.target instanceof Element && event.target.matches("input, select, textarea")) return;
    if (event.key !== "ArrowLeft" && event.key !== "ArrowRight") return;
    event.preventDefault();
    (event.key === "ArrowLeft" ? $("#viewer-prev") : $("#viewer-next")).click();
  }

  $("#viewer-prev").addEventListener("click", () => stepBy(-1));
  $("#viewer-next").addEventListener("click", () => stepBy(1));
  zoom.addEventListener("input", () => setZoom(zoom.value));
  $("#viewer-fullscreen").addEventListener("click", enterFullScreen);
  filmstrip.addEventListener("click", (event) => {
    const button = event.target instanceof Element ? event.target.closest("[data-viewer-asset]") : null;
    if (!button) return;
    const id = button.getAttribute("data-viewer-asset");
    const asset = loaded().find((a) => a.id === id);
    if (asset) go(asset);
  });
  dialog.addEventListener("keydown", keyPressed);
  dialog.addEventListener("close", closed);
  new MutationObserver(rebuildFilmstrip).observe(caption, { childList: true, characterData: true, subtree: true });
})();

// ---- Compare ----------------------------------------------------------------------------------------
(function compareSelected() {
  "use strict";

  const fields = ["artists", "species", "characters", "styles", "techniques", "creationOrigin", "status", "created", "quality"];
  const dialog = $("#compare-dialog");
  const content = $("#compare-content");
  let compared = [];
  // Frames moved to follow another one; their own scroll events are not passed on.
  const following = new Set();

  const valueOf = (asset, key) => (asset.metadata ? asset.metadata[key] : undefined);
  const shown = (value) => {
    const text = Array.isArray(value) ? value.join(", ") : value === undefined || value === null ? "" : String(value);
    return text === "" ? "Not set" : text;
  };
  const same = (a, b) => JSON.stringify(a === undefined ? null : a) === JSON.stringify(b === undefined ? null : b);

  function sectionMarkup(asset, index) {
    const name = asset.metadata && asset.metadata.title !== undefined && asset.metadata.title !== null ? String(asset.metadata.title) : "";
    const facts = fields.map((key) => {
      const value = valueOf(asset, key);
      const differs = compared.some((other) => !same(valueOf(other, key), value));
      return `<dt>${esc(labels[key] || key)}</dt><dd${differs ? ` class="different"` : ""}>${esc(shown(value))}</dd>`;
    }).join("");
    return `<section class="compare-item">`
      + `<div class="compare-pan" tabindex="0" aria-label="${esc("Pan " + name)}"><div class="compare-art">${art(asset, true)}</div></div>`
      + `<h3>${esc(name)}</h3><dl>${facts}</dl>`
      + `<button type="button" data-compare-inspect="${index}">Inspect metadata</button></section>`;
  }

  function toolsMarkup() {
    return `<div class="compare-tools">`
      + `<label>Synchronized zoom <input id="compare-zoom" type="range" min="1" max="4" step="0.1" value="1"></label>`
      + `<button type="button" id="compare-reset">Reset view</button>`
      + `<p>Scroll any image to pan all images together. Metadata differences remain visible below.</p></div>`;
  }

  function applyZoom(value) {
    const factor = Math.min(4, Math.max(1, Number(value) || 1));
    for (const frame of content.querySelectorAll(".compare-art")) frame.style.width = `${factor * 100}%`;
  }

  const fraction = (offset, size, visible) => offset / Math.max(1, size - visible);

  function panned(event) {
    const source = event.target;
    if (!(source instanceof Element) || !source.classList.contains("compare-pan")) return;
    if (following.has(source)) return;
    const x = fraction(source.scrollLeft, source.scrollWidth, source.clientWidth);
    const y = fraction(source.scrollTop, source.scrollHeight, source.clientHeight);
    for (const frame of content.querySelectorAll(".compare-pan")) {
      if (frame === source) continue;
      following.add(frame);
      frame.scrollLeft = x * Math.max(0, frame.scrollWidth - frame.clientWidth);
      frame.scrollTop = y * Math.max(0, frame.scrollHeight - frame.clientHeight);
    }
    // The followers' scroll events arrive with the next frame's scroll steps.
    requestAnimationFrame(() => requestAnimationFrame(() => following.clear()));
  }

  function reset() {
    const zoom = $("#compare-zoom");
    zoom.value = "1";
    applyZoom(1);
    for (const frame of content.querySelectorAll(".compare-pan")) frame.scrollTo(0, 0);
  }

  function openCompare() {
    const assets = data && Array.isArray(data.assets) ? data.assets : [];
    compared = assets.filter((asset) => selected.has(asset.id));
    following.clear();
    content.innerHTML = toolsMarkup() + compared.map(sectionMarkup).join("");
    $("#compare-zoom").addEventListener("input", (event) => applyZoom(event.target.value));
    $("#compare-reset").addEventListener("click", reset);
    if (!dialog.open) dialog.showModal();
    observeVisiblePreviews();
  }

  content.addEventListener("scroll", panned, { capture: true, passive: true });
  content.addEventListener("click", (event) => {
    const button = event.target instanceof Element ? event.target.closest("[data-compare-inspect]") : null;
    if (!button) return;
    const asset = compared[Number(button.getAttribute("data-compare-inspect"))];
    dialog.close();
    if (asset) inspect(asset);
  });
  $("#compare-selected").addEventListener("click", openCompare);
})();

// ---- Collections panel ------------------------------------------------------------------------------
(function collectionsPanel() {
  "use strict";

  const panel = $("#collections-workspace");
  const sharedLists = ["Olvar", "Kesp", "Thiane"];
  // Numbers the renders: only the latest answer is drawn.
  let renderTicket = 0;
  let selections = [];
  let savedSearches = [];

  const nameOf = (item) => (item && item.name !== undefined && item.name !== null ? String(item.name) : "");
  const countOf = (selection) => (Array.isArray(selection.items) ? selection.items.length : 0);

  function selectionCard(selection, index) {
    const archived = Boolean(selection.deleted);
    return `<article class="collection-card" data-selection-index="${index}">`
      + `<h3>${esc(nameOf(selection))}</h3>`
      + `<p>${countOf(selection)} images${archived ? " · archived" : ""}</p>`
      + `<button type="button" data-collection-action="add"${archived ? " disabled" : ""}>Add to basket</button>`
      + `<button type="button" data-collection-action="rename">Rename</button>`
      + (archived
        ? `<button type="button" data-collection-action="restore">Restore</button>`
        : `<button type="button" data-collection-action="archive">Archive</button>`)
      + `</article>`;
  }

  function panelMarkup() {
    const manage = $("#manage-searches");
    const manageHidden = !manage || manage.hidden;
    return `<h2>Collections</h2>`
      + `<p>Named selections keep a fixed list of artworks. Saved searches update as the catalog changes. Shared curated lists retain the studio’s existing choices.</p>`
      + `<button type="button" data-collection-action="save">Save current basket as a selection</button>`
      + `<label>Selection name <input id="collection-selection-name" type="text" maxlength="100"></label>`
      + `<h3>Your named selections</h3>`
      + (selections.length
        ? selections.map(selectionCard).join("")
        : `<p>No named selections yet. Collect artworks in the basket to save a set.</p>`)
      + `<h3>Shared curated lists</h3>`
      + sharedLists.map((name) => `<button type="button" data-shared-list="${esc(name)}">${esc(name)} · shared curation</button>`).join("")
      + `<h3>Studio saved searches</h3>`
      + `<button type="button" data-collection-action="manage"${manageHidden ? " hidden" : ""}>Manage saved searches</button>`
      + savedSearches.map((search, i) => `<button type="button" data-saved-search="${i}">${esc(nameOf(search))}</button>`).join("");
  }

  async function showCollections() {
    const ticket = ++renderTicket;
    const answer = await api("/api/selections");
    if (ticket !== renderTicket) return;
    selections = answer && Array.isArray(answer.selections) ? answer.selections : [];
    savedSearches = data && Array.isArray(data.collections) ? data.collections : [];
    panel.innerHTML = panelMarkup();
  }

  function failed(failure) {
    toast(failureMessage(failure), true);
  }

  function switchToFind() {
    if (typeof setWorkspace === "function") setWorkspace("find");
  }

  async function saveBasketAsSelection() {
    await basketInitialized;
    const field = $("#collection-selection-name");
    await api("/api/selections/save", { name: field ? field.value : "", ids: [...exportBasket.keys()] });
    await showCollections();
  }

  async function addToBasket(selection) {
    await basketInitialized;
    const opened = await api(`/api/selections/open?id=${encodeURIComponent(selection.id)}`);
    const items = opened && Array.isArray(opened.items) ? opened.items : [];
    let changed = 0;
    let missing = 0;
    for (const item of items) {
      if (item.changed) changed += 1;
      if (item.missing) {
        missing += 1;
        continue;
      }
      exportBasket.set(String(item.id), item.title === undefined || item.title === null ? "" : String(item.title));
    }
    await saveBasket();
    toast(`Added selection · ${changed} changed, ${missing} unavailable.`);
  }

  async function changeSelection(selection, change) {
    await api("/api/selections/change", { id: selection.id, ...change });
    await showCollections();
  }

  function startRename(card, selection, button) {
    button.disabled = true;
    const label = document.createElement("label");
    label.textContent = "New selection name ";
    const field = document.createElement("input");
    field.type = "text";
    field.maxLength = 100;
    field.value = nameOf(selection);
    field.setAttribute("data-rename-field", "");
    label.append(field);
    const save = document.createElement("button");
    save.type = "button";
    save.textContent = "Save name";
    save.addEventListener("click", () => {
      save.disabled = true;
      changeSelection(selection, { name: field.value }).catch(failed).finally(() => {
        save.disabled = false;
      });
    });
    card.append(label, save);
    field.focus();
  }

  function openSharedList(name) {
    switchToFind();
    filters = { visual: "false", preview: "all", favoritedBy: name };
    $("#search").value = "";
    refresh();
  }

  function openSavedSearch(search) {
    switchToFind();
    const copy = {};
    const source = search && search.filters && typeof search.filters === "object" ? search.filters : {};
    for (const key of Object.keys(source)) {
      if (key !== "__proto__") copy[key] = JSON.parse(JSON.stringify(source[key]));
    }
    filters = copy;
    $("#search").value = filters.q ? String(filters.q) : "";
    refresh();
  }

  // Runs an action with its button disabled, so a double click does not send it twice.
  function run(button, action) {
    button.disabled = true;
    action().catch(failed).finally(() => {
      if (button.isConnected) button.disabled = false;
    });
  }

  panel.addEventListener("click", (event) => {
    const button = event.target instanceof Element ? event.target.closest("button") : null;
    if (!button || !panel.contains(button)) return;
    if (button.hasAttribute("data-shared-list")) {
      openSharedList(button.getAttribute("data-shared-list"));
      return;
    }
    if (button.hasAttribute("data-saved-search")) {
      openSavedSearch(savedSearches[Number(button.getAttribute("data-saved-search"))]);
      return;
    }
    const action = button.getAttribute("data-collection-action");
    if (action === "save") return run(button, saveBasketAsSelection);
    if (action === "manage") {
      const entry = $("#manage-searches");
      if (entry) entry.click();
      return;
    }
    const card = button.closest(".collection-card");
    const selection = card ? selections[Number(card.getAttribute("data-selection-index"))] : null;
    if (!selection) return;
    if (action === "add") run(button, () => addToBasket(selection));
    else if (action === "archive") run(button, () => changeSelection(selection, { restore: false }));
    else if (action === "restore") run(button, () => changeSelection(selection, { restore: true }));
    else if (action === "rename") startRename(card, selection, button);
  });

  window.showCollections = showCollections;
})();

// ---- Search box: Enter, recent searches and the empty state -------------------------------------
(function searchBox() {
  "use strict";

  const recentsKept = 20;
  const recordAfterMs = 1500;
  let recordTimer = null;

  const liveQuery = () => (typeof filters.q === "string" ? filters.q : RovovSearch.values(filters.q).join(" "));

  // Every write of the personal state from this page goes through its one queue, so a recent
  // search and a layout or basket write never refuse each other as stale.
  async function recordRecentSearch() {
    const q = liveQuery();
    if (q.trim() === "") return;
    try {
      const state = await queuePersonalWrite("recents", (current) => {
        const stored = Array.isArray(current.recents) ? current.recents : [];
        return [q, ...stored.filter((entry) => entry !== q)].slice(0, recentsKept);
      });
      window.personalWorkspace = state;
    } catch (failure) {
      toast(`Recent search was not saved: ${failureMessage(failure)}`, true);
    }
  }

  function searchNow(event) {
    if (event.key !== "Enter" || event.isComposing) return;
    clearTimeout(searchTimer);
    searchTimer = null;
    filters.q = $("#search").value;
    refresh();
    recordRecentSearch();
  }

  function emptyState() {
    const paragraph = $("#empty p");
    if (!paragraph) return;
    const clear = document.createElement("button");
    clear.type = "button";
    clear.className = "empty-clear";
    clear.textContent = "clearing all filters";
    // The Reset button runs the "All assets" reset, which keeps the scope.
    clear.addEventListener("click", () => $("#all").click());
    paragraph.replaceChildren("Try ", clear, " or accept a suggested vocabulary match above.");
  }

  function rendered() {
    clearTimeout(recordTimer);
    recordTimer = null;
    if (liveQuery().trim() !== "") recordTimer = setTimeout(recordRecentSearch, recordAfterMs);
    if (data && Array.isArray(data.assets) && data.assets.length === 0) emptyState();
  }

  $("#search").addEventListener("keydown", searchNow);
  window.addEventListener("rovov-rendered", rendered);
  if (data) rendered();
})();

// ---- Legacy basket import ---------------------------------------------------------------------------
(function legacyBasket() {
  "use strict";

  const basketCap = 100;
  const renderExportDialog = showExportBasket;
  let importing = false;

  const storageKey = () => {
    const id = exportUser && typeof exportUser === "object" ? exportUser.id : undefined;
    return id === undefined || id === null || id === "" ? null : `nesk-export-basket:${id}`;
  };

  // The entries kept under the key, or null when there is nothing that can be offered.
  function readLegacy(key) {
    let value;
    try {
      const text = localStorage.getItem(key);
      if (text === null) return [];
      value = JSON.parse(text);
    } catch {
      return null;
    }
    if (!Array.isArray(value)) return null;
    const entries = [];
    for (const entry of value) {
      if (!Array.isArray(entry)) continue;
      const [id, title] = entry;
      if ((typeof id !== "string" && typeof id !== "number") || id === "") continue;
      entries.push([String(id), title === undefined || title === null ? "" : String(title)]);
    }
    return entries;
  }

  // Takes entries while the basket has room; an id already there keeps its place and takes the
  // old title. What does not fit stays in this browser for a later import instead of being lost.
  async function importLegacy(key, button) {
    if (importing) return;
    importing = true;
    button.disabled = true;
    try {
      await basketInitialized;
      const entries = readLegacy(key) || [];
      const left = [];
      let taken = 0;
      for (const [id, title] of entries) {
        if (exportBasket.has(id) || exportBasket.size < basketCap) {
          exportBasket.set(id, title);
          taken += 1;
        } else {
          left.push([id, title]);
        }
      }
      await saveBasket();
      if (left.length) localStorage.setItem(key, JSON.stringify(left));
      else localStorage.removeItem(key);
      toast(left.length
        ? `Imported ${taken} items from this browser’s old basket. ${left.length} did not fit in the basket of ${basketCap} and stay in this browser.`
        : `Imported ${taken} items from this browser’s old basket.`);
      await showExportBasket();
    } catch (failure) {
      toast(failureMessage(failure), true);
      if (button.isConnected) button.disabled = false;
    } finally {
      importing = false;
    }
  }

  function offer() {
    const content = $("#exports-content");
    for (const old of content.querySelectorAll("[data-legacy-import]")) old.remove();
    if (!$("#exports-dialog").open) return;
    const key = storageKey();
    if (key === null) return;
    const entries = readLegacy(key);
    if (!entries || entries.length === 0) return;
    const button = document.createElement("button");
    button.type = "button";
    button.setAttribute("data-legacy-import", "");
    button.textContent = `Import ${entries.length} items from this browser’s old basket`;
    button.disabled = importing;
    button.addEventListener("click", () => importLegacy(key, button));
    content.prepend(button);
  }

  // Every rendering of the export dialog goes through the page global, so each one makes the offer.
  showExportBasket = async function showExportBasketWithLegacyImport(...args) {
    const result = await renderExportDialog(...args);
    offer();
    return result;
  };
})();

// ---- Search assist ----------------------------------------------------------------------------------
(function searchAssist() {
  "use strict";

  const delayMs = 200;
  const minimumLength = 3;
  const search = $("#search");
  const area = document.createElement("div");
  area.id = "search-assist";
  area.className = "search-assist";
  area.setAttribute("aria-live", "polite");
  area.hidden = true;
  let lookup = 0;
  let timer = null;
  let matches = [];
  let recents = [];

  // The area stands in the gallery above the result chips, in the page's flow: it never covers
  // the search box, and the empty state's "suggested vocabulary match above" points at it. The
  // layout may move it when it builds, so it is put back whenever it shows something.
  function place() {
    const chips = $("#active-filters");
    if (chips && chips.parentElement && area.nextElementSibling !== chips) chips.before(area);
  }

  function empty() {
    matches = [];
    recents = [];
    area.replaceChildren();
    area.hidden = true;
  }

  function show(heading, buttons) {
    const title = document.createElement("span");
    title.className = "search-assist-title";
    title.textContent = heading;
    area.replaceChildren(title, ...buttons);
    place();
    area.hidden = false;
  }

  function button(text, attribute, index) {
    const choice = document.createElement("button");
    choice.type = "button";
    choice.textContent = text;
    choice.setAttribute(attribute, String(index));
    return choice;
  }

  function matchText(match) {
    const field = String(match.field);
    const label = Object.prototype.hasOwnProperty.call(labels, field) ? labels[field] : field;
    return `${label}: ${match.value}${Number(match.score) < 1 ? " · suggested" : ""}`;
  }

  async function suggest() {
    timer = null;
    const ticket = ++lookup;
    const text = search.value;
    if (text.trim().length < minimumLength) {
      empty();
      return;
    }
    const current = () => ticket === lookup && search.value === text;
    try {
      const answer = await api(`/api/search/assist?q=${encodeURIComponent(text)}`);
      if (!current()) return;
      const found = answer && Array.isArray(answer.matches) ? answer.matches.filter((m) => m && typeof m === "object") : [];
      if (!found.length) {
        empty();
        return;
      }
      matches = found;
      recents = [];
      show("Use a matching term:", found.map((match, i) => button(matchText(match), "data-assist-match", i)));
    } catch (failure) {
      if (!current() || isAbort(failure)) return;
      matches = [];
      show("Search suggestions unavailable. Text search still works.", []);
    }
  }

  function typed() {
    clearTimeout(timer);
    timer = setTimeout(suggest, delayMs);
  }

  const escapePattern = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  // Whole words in any script: no letter, mark, digit or underscore on either side.
  const wordPattern = (text, flags) => new RegExp(`(?<![\\p{L}\\p{M}\\p{N}_])${escapePattern(text)}(?![\\p{L}\\p{M}\\p{N}_])`, flags);

  function withoutMatchText(q, text) {
    let next = q;
    if (text !== "") next = next.replace(wordPattern(text, "iu"), " ");
    next = next.replace(wordPattern("by", "giu"), " ");
    return next.replace(/\s+/gu, " ").trim();
  }

  function chooseMatch(match) {
    const field = String(match.field);
    const value = String(match.value);
    if (field === "__proto__") return;
    if (RovovSearch.fields.includes(field)) {
      if (!RovovSearch.values(filters[field]).includes(value)) RovovSearch.toggle(filters, field, value);
      const tagMatch = $("#tag-match");
      filters.tagMatch = tagMatch && tagMatch.value ? tagMatch.value : "all";
    } else {
      filters[field] = value;
    }
    const q = typeof filters.q === "string" ? filters.q : "";
    filters.q = withoutMatchText(q, match.text === undefined || match.text === null ? "" : String(match.text));
    search.value = filters.q;
    clearTimeout(timer);
    lookup += 1;
    empty();
    refresh();
  }

  function chooseRecent(entry) {
    search.value = entry;
    filters.q = entry;
    lookup += 1;
    empty();
    refresh();
  }

  async function offerRecents() {
    if (search.value !== "") return;
    const ticket = ++lookup;
    try {
      const state = await api("/api/personal");
      if (ticket !== lookup || search.value !== "") return;
      const stored = state && Array.isArray(state.recents) ? state.recents.filter((r) => typeof r === "string") : [];
      if (!stored.length) return;
      recents = stored;
      matches = [];
      show("Your recent searches:", stored.map((entry, i) => button(entry, "data-assist-recent", i)));
    } catch {
      // The recent searches are a convenience; the search box works without them.
    }
  }

  function rendered() {
    if (typeof filters.q === "string" ? filters.q !== "" : RovovSearch.values(filters.q).length > 0) return;
    clearTimeout(timer);
    timer = null;
    lookup += 1;
    empty();
  }

  area.addEventListener("click", (event) => {
    const choice = event.target instanceof Element ? event.target.closest("button") : null;
    if (!choice) return;
    if (choice.hasAttribute("data-assist-match")) {
      const match = matches[Number(choice.getAttribute("data-assist-match"))];
      if (match) chooseMatch(match);
    } else if (choice.hasAttribute("data-assist-recent")) {
      const entry = recents[Number(choice.getAttribute("data-assist-recent"))];
      if (entry !== undefined) chooseRecent(entry);
    }
  });
  search.addEventListener("input", typed);
  search.addEventListener("focus", offerRecents);
  window.addEventListener("rovov-rendered", rendered);
  place();
})();
