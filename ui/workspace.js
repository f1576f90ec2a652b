/* Workspaces and what works around them, in three sections: account preferences, roles and
   workspaces; history restore, keyboard, the large viewer and compare; the collections panel, the
   search box's additions, search assist and the legacy basket import. */

// ==== Account preferences, roles and workspaces ===========================================================
// The account's display preferences, the role gates, the six workspaces with their task surfaces, the
// Studio tools menu, the service-health line, the image record's keys and a view kept across an update.
//
// Globals other scripts and later sections of this file use:
//   personalReady            promise of the first GET /api/personal: the PersonalState, or undefined
//   personalWorkspace        the freshest PersonalState this page holds (null until the first read)
//   acceptPersonalState(s)   keeps an answer of a personal-state write as `personalWorkspace`
//   rememberLayout(patch)    queues a partial layout write through the page's one personal-state queue
//                            (`queuePersonalWrite`, beside the page's other requests in app.js)
//   layoutWrites             promise of the last queued layout write (never rejects)
//   applyDensity()           `--card-size` follows the thumbnail-size range
//   workspace                the current workspace name
//   setWorkspace(name)       switches workspace (find, tag, clean, deliver, collections, folders)
//   studioRoleNow()          the signed-in role, "viewer" while unknown (its gates test it through the
//                            role helpers of app.js)
//   applyRoleGates()         shows and hides the role-gated entries (after moving them, call it again)
//   buildStudioTools()       the Studio tools menu, built once
//   refreshServiceHealth()   the service-health line, now
//   restoreUpdateView()      applies a view kept across a software update, once

var personalWorkspace = null;
var workspace = "find";
var layoutWrites = Promise.resolve();

const workspaceNames = Object.freeze(["find", "tag", "clean", "deliver", "collections", "folders"]);
const layoutBounds = Object.freeze({ inspectorWidth: [300, 700] });
const healthIntervalMs = 30000;
const updateViewKey = "rovov-update-view";

// Which workspace hosts each dialog as a task surface.
const taskSurfaces = Object.freeze({
  "annotation-dialog": "tag",
  "organize-dialog": "clean",
  "exports-dialog": "deliver",
});

const workspaceState = {
  // Moves on every switch; an opening that finishes after a later switch belongs to the old one.
  generation: 0,
  // Whether anything switched workspace yet; a stored start workspace never overrides a choice.
  chosen: false,
  // Whether the user released the thumbnail-size range before the stored size arrived.
  densityChosen: false,
  healthRequest: 0,
  pageLoaded: false,
  // Calls of the image record's opener a late Tag opening is compared with.
  recordCalls: 0,
};

// ---- Personal state and layout ----------------------------------------------------------------------------
// The account's layout preferences: read once at load, applied, and written back as partial patches.

// A write's answer replaces the kept state; an answer older than the one kept (a slow first read) does not.
function acceptPersonalState(state) {
  if (!state || typeof state !== "object") return;
  const kept = personalWorkspace;
  if (kept && Number.isFinite(Number(kept.version)) && Number(state.version) < Number(kept.version)) return;
  personalWorkspace = state;
}

function applyDensity() {
  const range = $("#density");
  if (range) document.documentElement.style.setProperty("--card-size", range.value + "px");
}

function storedNumber(value) {
  const number = typeof value === "number" ? value : typeof value === "string" && value.trim() ? Number(value) : NaN;
  return Number.isFinite(number) && number !== 0 ? number : null;
}

function applyStoredLayout(layout) {
  const stored = layout && typeof layout === "object" ? layout : {};
  const density = storedNumber(stored.density);
  const range = $("#density");
  // The range keeps its value within its own bounds.
  if (range && density !== null && !workspaceState.densityChosen) range.value = String(density);
  applyDensity();
  const width = storedNumber(stored.inspectorWidth);
  if (width !== null) {
    const [least, most] = layoutBounds.inspectorWidth;
    document.documentElement.style.setProperty("--inspector-width", Math.min(most, Math.max(least, width)) + "px");
  }
}

async function loadPersonalLayout() {
  try {
    const state = await api("/api/personal");
    acceptPersonalState(state);
    applyStoredLayout(state && state.layout);
    return state;
  } catch (failure) {
    applyDensity();
    reportPersonalLoadFailure("Workspace preferences unavailable: " + failureMessage(failure));
    return undefined;
  }
}

var personalReady = loadPersonalLayout();

// The page sends only the keys that changed; the server keeps the others. A failed write is reported
// and dropped; the ones queued after it still go out.
function rememberLayout(patch) {
  const write = queuePersonalWrite("layout", { ...patch });
  layoutWrites = write.then(acceptPersonalState, (failure) => {
    toast("Layout was not saved: " + failureMessage(failure), true);
  });
}

// ---- Role gates --------------------------------------------------------------------------------------------
// Which entries and workspaces the signed-in role sees, and the Studio tools menu that groups six of them.

const editorRoles = Object.freeze(["contributor", "reviewer", "librarian", "admin"]);

// [selector, whether the role (as `studioRoleNow()` gives it) sees it]
const roleGates = Object.freeze([
  ['button[data-workspace="clean"]', (role) => isCurator(role)],
  ["#open-duplicates", (role) => isCurator(role)],
  ["#open-operations", (role) => isCurator(role)],
  ["#open-vocabulary-admin", (role) => isCurator(role)],
  ["#manage-searches", (role) => isCurator(role)],
  ["#open-quality", (role) => roleIsOneOf(role, "admin", "reviewer")],
  ["#open-ai", (role) => roleIsOneOf(role, ...editorRoles)],
  ['button[data-workspace="tag"]', (role) => roleIsOneOf(role, ...editorRoles)],
  ["#bulk", (role) => roleIsOneOf(role, ...editorRoles)],
  ["#save-search", (role) => roleIsOneOf(role, ...editorRoles)],
  ['[data-quick="review"]', (role) => roleIsOneOf(role, ...editorRoles)],
  ["#shared-curation", () => false],
  [".sidebar-footer", (role) => roleIsOneOf(role, "admin")],
  ["#open-updates", () => false],
]);

const studioToolIds = Object.freeze(["open-ai", "open-operations", "open-vocabulary-admin", "open-updates", "open-quality", "open-admin-console"]);

// A role the page does not know gets no more than a viewer.
function studioRoleNow() {
  const role = window.studioRole;
  return roleIsOneOf(role, ...studioRoles) ? role : "viewer";
}

function applyRoleGates() {
  const role = studioRoleNow();
  for (const [selector, shown] of roleGates) {
    for (const element of document.querySelectorAll(selector)) element.hidden = !shown(role);
  }
  // The "Save current search" row goes with its button.
  const save = $("#save-search");
  const row = save && save.closest(".saved-search-actions");
  if (row) row.hidden = save.hidden;
  const tools = $("#studio-tools");
  if (tools) tools.hidden = studioToolIds.every((id) => !document.getElementById(id) || document.getElementById(id).hidden);
}

// The Studio tools menu: one collapsed group in place of the six entries of the side bar, built once;
// the layout shell moves it into its Windows menu. Returns the menu (null without entries).
function buildStudioTools() {
  const entries = studioToolIds.map((id) => document.getElementById(id)).filter(Boolean);
  if ($("#studio-tools") || !entries.length) return $("#studio-tools");
  const tools = document.createElement("details");
  tools.id = "studio-tools";
  tools.className = "studio-tools";
  const summary = document.createElement("summary");
  summary.textContent = "Studio tools";
  entries[0].before(tools);
  tools.append(summary, ...entries);
  return tools;
}

// ---- Service-health line -----------------------------------------------------------------------------------
// The one-line state of the studio service, for those who do not read the Studio status dialog.

function healthText(status) {
  if (status && status.offline) return "Source folder offline · cached previews available";
  const health = status && status.health;
  return health !== undefined && health !== null && health !== "" ? String(health) : "Studio service connected";
}

// Curators read the service in the Studio status dialog; the line is left as it is for them.
async function refreshServiceHealth() {
  if (isCurator(studioRoleNow())) return;
  const line = $("#ai-mini");
  if (!line) return;
  const ticket = ++workspaceState.healthRequest;
  let text;
  try {
    text = healthText(await api("/api/status"));
  } catch {
    text = "Studio service unavailable · retry when connected";
  }
  if (ticket === workspaceState.healthRequest) line.textContent = text;
}

function healthTick() {
  if (!document.hidden) refreshServiceHealth();
}

// ---- Switching workspace -----------------------------------------------------------------------------------
// The six workspaces: the rail's switch, and what each one opens when chosen.

const railButtons = () => [...document.querySelectorAll("button[data-workspace]")];

function pressRail(name) {
  for (const button of railButtons()) button.setAttribute("aria-pressed", String(button.getAttribute("data-workspace") === name));
}

// Resolves once every given dialog's close event has been handled, so that the dialog's own close
// handling (drafts kept, refreshes stopped) runs before the workspace opens anything.
function closesHandled(dialogs) {
  return Promise.all(dialogs.map((dialog) => new Promise((resolve) => {
    dialog.addEventListener("close", () => resolve(), { once: true });
  })));
}

function setWorkspace(name) {
  if (!workspaceNames.includes(name)) return;
  const main = $("#library-main");
  workspace = name;
  workspaceState.chosen = true;
  const generation = ++workspaceState.generation;
  document.body.setAttribute("data-workspace", name);
  pressRail(name);
  rememberLayout({ workspace: name });
  main.classList.remove("task-active");
  const open = [...document.querySelectorAll("dialog[open]")];
  for (const dialog of open) dialog.close();
  for (const dialog of document.querySelectorAll("dialog.task-surface")) dialog.classList.remove("task-surface");
  if (name !== "find" && (active !== null || !$("#inspector").hidden)) closeInspector();
  const collections = $("#collections-workspace");
  if (collections) collections.hidden = name !== "collections";
  main.classList.toggle("collections-active", name === "collections");
  const act = () => {
    if (generation === workspaceState.generation) workspaceAction(name, generation);
  };
  if (open.length) closesHandled(open).then(act);
  else act();
}

function workspaceAction(name, generation) {
  if (name === "tag") openTagSurface(generation);
  else if (name === "clean") $("#open-duplicates").click();
  else if (name === "deliver") openDeliverSurface(generation);
  else if (name === "collections") {
    Promise.resolve()
      .then(() => callIfDefined(laterGlobal(() => showCollections)))
      .catch((failure) => toast(failureMessage(failure), true));
  }
}

// An opening that lands after the user left its workspace is closed again at once, unless something
// else asked for the same dialog in the meantime (`calls` then differs from `callsNow`; that opening
// is the user's).
function dropLateOpening(dialog, name, calls, callsNow) {
  if (workspace === name || callsNow !== calls) return;
  if (dialog.open && !dialog.classList.contains("task-surface")) dialog.close();
}

async function openTagSurface(generation) {
  const loaded = data && Array.isArray(data.assets) ? data.assets : [];
  const last = window.inspectedAsset;
  const id = last && last.id !== undefined && last.id !== null ? last.id : loaded.length ? loaded[0].id : null;
  if (id === null || id === undefined) {
    toast("Find an image first, then choose Tag.");
    return;
  }
  // A fresh copy: the record saves against the version the server holds now.
  let record;
  try {
    record = await api("/api/assets/" + encodeURIComponent(String(id)));
  } catch (failure) {
    if (generation === workspaceState.generation && !isAbort(failure)) toast(failureMessage(failure), true);
    return;
  }
  if (generation !== workspaceState.generation) return;
  const dialog = $("#annotation-dialog");
  try {
    const pending = window.openImageRecord(record);
    const calls = workspaceState.recordCalls;
    await pending;
    dropLateOpening(dialog, "tag", calls, workspaceState.recordCalls);
  } catch {
    // The record has said why it did not open.
  }
}

async function openDeliverSurface(generation) {
  const dialog = $("#exports-dialog");
  try {
    // A close the dialog reported late makes a render stand down; Deliver still wants the dialog.
    const pending = showExportBasket({ stillWanted: () => generation === workspaceState.generation });
    const calls = exportsDialogState.requests;
    await pending;
    dropLateOpening(dialog, "deliver", calls, exportsDialogState.requests);
  } catch (failure) {
    if (generation === workspaceState.generation) toast(failureMessage(failure), true);
  }
}

// Counts the calls of the image record's opener, by whoever calls it, through its page global.
function countOpenerCalls() {
  const record = window.openImageRecord;
  if (typeof record === "function") {
    window.openImageRecord = function openImageRecord(asset) {
      workspaceState.recordCalls += 1;
      return record.call(this, asset);
    };
  }
}

// ---- Task surfaces -----------------------------------------------------------------------------------------
// The Tag, Clean up and Deliver dialogs shown inside the main column instead of over the grid.

function shownAsSurface(dialog) {
  return dialog.open && dialog.classList.contains("task-surface") && !dialog.matches(":modal");
}

function promoteToSurface(dialog) {
  const main = $("#library-main");
  dialog.close();
  dialog.classList.add("task-surface");
  main.append(dialog);
  dialog.show();
  main.classList.add("task-active");
  if (dialog.id === "exports-dialog") queueExportPoll();
}

function surfaceChanged(dialog) {
  if (dialog.open) {
    if (taskSurfaces[dialog.id] === workspace && !shownAsSurface(dialog)) promoteToSurface(dialog);
    return;
  }
  const stillShown = Object.keys(taskSurfaces).some((id) => {
    const other = document.getElementById(id);
    return other && shownAsSurface(other);
  });
  if (!stillShown) $("#library-main").classList.remove("task-active");
}

function watchTaskSurfaces() {
  const observer = new MutationObserver((records) => {
    const dialogs = new Set(records.map((record) => record.target));
    for (const dialog of dialogs) surfaceChanged(dialog);
  });
  for (const id of Object.keys(taskSurfaces)) {
    const dialog = document.getElementById(id);
    if (dialog) observer.observe(dialog, { attributes: true, attributeFilter: ["open"] });
  }
}

// ---- Start workspace ---------------------------------------------------------------------------------------
// The workspace a page load starts in.

// Only Collections is restored; anything chosen before the preferences arrived stays.
function startWorkspace(state) {
  if (workspaceState.chosen) return;
  const layout = state && state.layout;
  if (layout && layout.workspace === "collections") setWorkspace("collections");
  else pressRail("find");
}

// ---- Keys of the image record ------------------------------------------------------------------------------
// Letter and digit keys that choose the creation origin and the work type in the open image record.

const originKeys = Object.freeze({ h: "100% human", m: "Human + AI", i: "AI" });

function recordKeysApply(event, record) {
  if (!record || !record.open || record.classList.contains("term-editing")) return false;
  if (event.ctrlKey || event.altKey || event.metaKey || event.defaultPrevented) return false;
  const target = event.target;
  if (target instanceof Element && (target.closest("input, textarea, select") || target.isContentEditable)) return false;
  // Another dialog over the record takes the keys.
  return ![...document.querySelectorAll("dialog[open]")].some((dialog) => dialog !== record);
}

function recordKey(event) {
  const record = $("#annotation-dialog");
  if (!recordKeysApply(event, record)) return;
  const key = event.key.length === 1 ? event.key.toLowerCase() : "";
  if (Object.prototype.hasOwnProperty.call(originKeys, key)) {
    const button = [...record.querySelectorAll("#annotation-origin [data-origin-value]")]
      .find((choice) => choice.getAttribute("data-origin-value") === originKeys[key]);
    if (!button || button.disabled) return;
    event.preventDefault();
    button.click();
    return;
  }
  // A shifted digit is no digit.
  if (event.shiftKey || !/^[1-9]$/.test(key)) return;
  const kinds = $("#annotation-kind");
  const index = Number(key);
  // A locked record (its save is running) takes no change.
  if (!kinds || kinds.disabled || kinds.options.length <= index) return;
  kinds.selectedIndex = index;
  kinds.dispatchEvent(new Event("change", { bubbles: true }));
}

// ---- View kept across a software update --------------------------------------------------------------------
// The selection, gallery view and scroll that a software update asked the page to keep.

function readUpdateView() {
  try {
    const stored = sessionStorage.getItem(updateViewKey);
    if (stored !== null) sessionStorage.removeItem(updateViewKey);
    return stored;
  } catch {
    return null;
  }
}

// Waits for the page's first load (every script has run, the layout's view buttons included) and a
// catalogue answer; then the kept view is used at most once, and only for the same address.
function restoreUpdateView() {
  if (!workspaceState.pageLoaded || !data) return;
  const stored = readUpdateView();
  if (stored === null) return;
  let view;
  try {
    view = JSON.parse(stored);
  } catch {
    return;
  }
  if (!view || typeof view !== "object" || !Array.isArray(view.selected) || view.href !== location.href) return;
  const loaded = new Map(data.assets.map((asset) => [String(asset.id), asset.id]));
  const chosen = view.selected.map(String).filter((id) => loaded.has(id)).map((id) => loaded.get(id));
  selected = new Set(chosen);
  renderSelection();
  for (const card of document.querySelectorAll("#grid .card")) {
    const on = selected.has(loaded.get(card.getAttribute("data-id")));
    card.classList.toggle("selected", on);
    const box = card.querySelector(".card-select");
    if (box) box.checked = on;
  }
  if (["mosaic", "preview", "list"].includes(view.view)) callIfDefined(laterGlobal(() => setGalleryView), view.view, true);
  const scroll = Number(view.scroll);
  requestAnimationFrame(() => window.scrollTo(0, Number.isFinite(scroll) ? scroll : 0));
}

// ---- Wiring ------------------------------------------------------------------------------------------------
// Binds the above to the page and its events.

function whenUserKnown() {
  applyRoleGates();
  refreshServiceHealth();
}

function bindWorkspaces() {
  buildStudioTools();
  applyRoleGates();
  countOpenerCalls();
  watchTaskSurfaces();
  for (const button of railButtons()) {
    button.addEventListener("click", () => setWorkspace(button.getAttribute("data-workspace")));
  }
  const range = $("#density");
  if (range) {
    range.addEventListener("input", applyDensity);
    range.addEventListener("change", () => {
      workspaceState.densityChosen = true;
      applyDensity();
      rememberLayout({ density: Number(range.value) });
    });
  }
  // The health line speaks its changes politely.
  const healthLine = $("#ai-mini");
  if (healthLine) healthLine.setAttribute("aria-live", "polite");
  window.addEventListener("rovov-user", whenUserKnown);
  // The identity may have been published before this script ran.
  if (window.studioRole !== undefined) refreshServiceHealth();
  setInterval(healthTick, healthIntervalMs);
  document.addEventListener("keydown", recordKey);
  window.addEventListener("rovov-rendered", restoreUpdateView);
  document.addEventListener("DOMContentLoaded", () => {
    workspaceState.pageLoaded = true;
    restoreUpdateView();
  });
  personalReady.then(startWorkspace);
}

bindWorkspaces();

// ==== History restore, keyboard, large viewer and compare ==================================================
// Back and Forward bring back an earlier search with its selection and scroll, the keyboard moves
// through the grid, the large preview steps through the loaded results, and two to four selected
// assets are compared side by side. From here on each part keeps its helpers inside its own function
// and puts on the page only what other scripts read.

// True exactly while a Back or Forward restore runs; the catalogue loop then writes no history.
var rovovRestoring = false;

// ---- History snapshots and restore -----------------------------------------------------------------
// Keeps each history entry's scroll current and brings an entry's search, asset, selection and scroll back.
(function historyRestore() {
  "use strict";

  // A history write costs Chromium tens of milliseconds with thousands of cards on the page (and it
  // drops writes that come faster than a few per second), so the scroll offset is written once the
  // scrolling has rested this long. Searches write the offset before they add an entry, and leaving
  // the page writes a pending one.
  const scrollRestMs = 300;
  let snapshotTimer = null;
  let lastScrollAt = 0;
  // Numbers the restores: a newer Back or Forward takes over from one still running.
  let restoreTicket = 0;

  function entryState() {
    return history.state && typeof history.state === "object" ? history.state : {};
  }

  function writeScroll() {
    snapshotTimer = null;
    if (rovovRestoring) return;
    const state = entryState();
    if (state.scroll === window.scrollY) return;
    history.replaceState({ ...state, scroll: window.scrollY }, "");
  }

  // One timer for a whole scroll: it waits again for as long as the scrolling went on meanwhile.
  function writeWhenRested() {
    const wait = lastScrollAt + scrollRestMs - Date.now();
    if (wait > 0) snapshotTimer = setTimeout(writeWhenRested, wait);
    else writeScroll();
  }

  function scrolled() {
    if (rovovRestoring) return;
    lastScrollAt = Date.now();
    if (snapshotTimer === null) snapshotTimer = setTimeout(writeWhenRested, scrollRestMs);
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
      showSearch();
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
  // A search's history write takes the offset with it; a write still waiting would land in the
  // entry the search adds.
  window.rovovScrollWritten = dropPendingScroll;
  window.addEventListener("popstate", (event) => {
    restore(event.state).catch((failure) => toast(failureMessage(failure), true));
  });
})();

// ---- Grid keys --------------------------------------------------------------------------------------
// Arrow keys move the focus through the card grid; Space opens the focused card in the large viewer.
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
// The inspector's large preview as a viewer: previous and next, zoom, full screen and a filmstrip.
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

  // The picture's own proportions: an image's natural size, a drawing's view box.
  function naturalSize(media) {
    if (media instanceof HTMLImageElement) return [media.naturalWidth, media.naturalHeight];
    const box = media.viewBox && media.viewBox.baseVal;
    return box ? [box.width, box.height] : [0, 0];
  }

  // Sizes the picture to the largest box that shows all of it inside the area, which the zoom then
  // scales. The area is measured without its scroll bars, so a zoomed picture keeps its fitted size
  // as the base whether or not the area scrolls.
  function fitPicture() {
    const media = picture.firstElementChild;
    if (!media || !media.matches("img, svg")) return;
    const [width, height] = naturalSize(media);
    if (!(width > 0 && height > 0)) return;
    const style = getComputedStyle(picture);
    const edges = (a, b, c, d) => [a, b, c, d].reduce((sum, name) => sum + (parseFloat(style[name]) || 0), 0);
    const box = picture.getBoundingClientRect();
    const room = [
      box.width - edges("paddingLeft", "paddingRight", "borderLeftWidth", "borderRightWidth"),
      box.height - edges("paddingTop", "paddingBottom", "borderTopWidth", "borderBottomWidth"),
    ];
    if (!(room[0] > 0 && room[1] > 0)) return;
    const scale = Math.min(room[0] / width, room[1] / height);
    // Whole pixels, rounded down, so that the fitted picture never tips the area into scrolling.
    for (const [name, size] of [["--viewer-fit-width", width * scale], ["--viewer-fit-height", height * scale]]) {
      const value = `${Math.max(1, Math.floor(size))}px`;
      if (media.style.getPropertyValue(name) !== value) media.style.setProperty(name, value);
    }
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

  // Full screen is asked for the picture area: engines refuse it for a dialog element.
  async function enterFullScreen() {
    try {
      await picture.requestFullscreen();
    } catch (failure) {
      toast(failureMessage(failure), true);
    }
  }

  function closed() {
    step += 1;
    if (document.fullscreenElement && dialog.contains(document.fullscreenElement)) document.exitFullscreen().catch(() => undefined);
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
  // Closing is read from the open attribute: the close event comes a task later, possibly after the
  // viewer was opened again, when it would cancel the new steps and reset the zoom chosen since.
  new MutationObserver((records) => {
    if (records.some((record) => record.oldValue !== null)) closed();
  }).observe(dialog, { attributes: true, attributeFilter: ["open"], attributeOldValue: true });
  new MutationObserver(rebuildFilmstrip).observe(caption, { childList: true, characterData: true, subtree: true });
  // Whoever puts a picture into the viewer, it is fitted once its size is known and again whenever
  // the area changes size (the window, full screen).
  new MutationObserver(fitPicture).observe(picture, { childList: true });
  picture.addEventListener("load", fitPicture, true);
  new ResizeObserver(fitPicture).observe(picture, { box: "border-box" });
})();

// ---- Compare ----------------------------------------------------------------------------------------
// Two to four selected assets side by side, with synchronized zoom and pan and their differences marked.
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
      return `<dt>${esc(labelOf(key))}</dt><dd${differs ? ` class="different"` : ""}>${esc(shown(value))}</dd>`;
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

// ==== Collections panel, search box additions, search assist and legacy basket import =====================
// Small features around the search box and the delivery tools.

// ---- Collections panel ------------------------------------------------------------------------------
// The Collections workspace: named selections, shared curated lists and the studio's saved searches.
(function collectionsPanel() {
  "use strict";

  const panel = $("#collections-workspace");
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
      + sharedFavoriteLists.map((name) => `<button type="button" data-shared-list="${esc(name)}">${esc(name)} · shared curation</button>`).join("")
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
    const { changed, missing } = await takeNamedSelection(selection.id);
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
// Enter searches at once, searched texts become recent searches, and the empty state offers a reset.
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
      acceptPersonalState(state);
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

// ---- Search assist ----------------------------------------------------------------------------------
// Vocabulary matches for the typed text, and the recent searches while the box is empty.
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
    return `${labelOf(String(match.field))}: ${match.value}${Number(match.score) < 1 ? " · suggested" : ""}`;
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

// ---- Legacy basket import ---------------------------------------------------------------------------
// Offers to import an export basket that an older version of the page kept in this browser.
(function legacyBasket() {
  "use strict";

  const basketCap = 100;
  let importing = false;

  const storageKey = () => {
    const id = studioUser ? studioUser.id : undefined;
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

  // Takes entries while the basket has room; an id already there keeps its place. Entries come in
  // under their catalogue titles, as every basket entry shows, rather than under the old page's.
  // What does not fit stays in this browser for a later import instead of being lost. A save that
  // fails takes the new entries back out, so the basket holds what the server holds; the save has
  // said why.
  async function importLegacy(key, button) {
    if (importing) return;
    importing = true;
    button.disabled = true;
    try {
      await basketInitialized;
      const entries = readLegacy(key) || [];
      const inBasket = new Set(exportBasket.keys());
      const added = [];
      const left = [];
      let taken = 0;
      for (const [id, title] of entries) {
        if (!inBasket.has(id)) {
          if (inBasket.size >= basketCap) {
            left.push([id, title]);
            continue;
          }
          inBasket.add(id);
          added.push(id);
        }
        taken += 1;
      }
      const titles = await Promise.all(added.map(basketTitle));
      const basket = exportBasket;
      added.forEach((id, i) => basket.set(id, titles[i]));
      try {
        await saveBasket();
      } catch {
        // An adoption of the server's basket meanwhile replaced the page's list; that one stays.
        if (exportBasket === basket) {
          for (const id of added) basket.delete(id);
          showBasketCount(basket.size);
        }
        if (button.isConnected) button.disabled = false;
        return;
      }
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

  // Every rendering of the export dialog makes the offer.
  afterExportRender(offer);
})();
