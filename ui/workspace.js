/* Account preferences, roles, workspaces, history restore and the collections panel. */

// ==== Account preferences, roles and workspaces ===========================================================
//
// Globals other scripts and later sections of this file use:
//   personalReady            promise of the first GET /api/personal: the PersonalState, or undefined
//   personalWorkspace        the freshest PersonalState this page holds (null until the first read)
//   acceptPersonalState(s)   keeps an answer of a personal-state write as `personalWorkspace`
//   rememberLayout(patch)    queues a partial layout write through the page's one personal-state queue
//   layoutWrites             promise of the last queued layout write (never rejects)
//   applyDensity()           `--card-size` follows the thumbnail-size range
//   workspace                the current workspace name
//   setWorkspace(name)       switches workspace (find, tag, clean, deliver, collections, folders)
//   studioRoleNow()          the signed-in role, "viewer" while unknown
//   applyRoleGates()         shows and hides the role-gated entries (after moving them, call it again)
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
  // Calls of the dialog openers a late Tag or Deliver opening is compared with.
  openerCalls: { record: 0, exports: 0 },
};

// ---- Personal state and layout ----------------------------------------------------------------------------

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
    toast("Workspace preferences unavailable: " + failureMessage(failure), true);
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

const knownRoles = new Set(["viewer", "contributor", "reviewer", "librarian", "admin"]);
const curators = new Set(["admin", "librarian"]);
const editors = new Set(["contributor", "reviewer", "librarian", "admin"]);

// [selector, whether the role sees it]
const roleGates = Object.freeze([
  ['button[data-workspace="clean"]', (role) => curators.has(role)],
  ["#open-duplicates", (role) => curators.has(role)],
  ["#open-operations", (role) => curators.has(role)],
  ["#open-vocabulary-admin", (role) => curators.has(role)],
  ["#manage-searches", (role) => curators.has(role)],
  ["#open-quality", (role) => role === "admin" || role === "reviewer"],
  ["#open-ai", (role) => editors.has(role)],
  ['button[data-workspace="tag"]', (role) => editors.has(role)],
  ["#bulk", (role) => editors.has(role)],
  ["#save-search", (role) => editors.has(role)],
  ['[data-quick="review"]', (role) => editors.has(role)],
  ["#shared-curation", () => false],
  [".sidebar-footer", (role) => role === "admin"],
  ["#open-updates", () => false],
]);

const studioToolIds = Object.freeze(["open-ai", "open-operations", "open-vocabulary-admin", "open-updates", "open-quality", "open-admin-console"]);

// A role the page does not know gets no more than a viewer.
function studioRoleNow() {
  const role = window.studioRole;
  return knownRoles.has(role) ? role : "viewer";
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

// The Studio tools menu: one collapsed group in place of the six entries of the side bar.
function buildStudioTools() {
  const entries = studioToolIds.map((id) => document.getElementById(id)).filter(Boolean);
  if (!entries.length || $("#studio-tools")) return;
  const tools = document.createElement("details");
  tools.id = "studio-tools";
  tools.className = "studio-tools";
  const summary = document.createElement("summary");
  summary.textContent = "Studio tools";
  entries[0].before(tools);
  tools.append(summary, ...entries);
}

// ---- Service-health line -----------------------------------------------------------------------------------

function healthText(status) {
  if (status && status.offline) return "Source folder offline · cached previews available";
  const health = status && status.health;
  return health !== undefined && health !== null && health !== "" ? String(health) : "Studio service connected";
}

// Curators read the service in the Studio status dialog; the line is left as it is for them.
async function refreshServiceHealth() {
  if (curators.has(studioRoleNow())) return;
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
// else asked for the same dialog in the meantime (that opening is the user's).
function dropLateOpening(dialog, name, calls, kind) {
  if (workspace === name || workspaceState.openerCalls[kind] !== calls) return;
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
    const calls = workspaceState.openerCalls.record;
    await pending;
    dropLateOpening(dialog, "tag", calls, "record");
  } catch {
    // The record has said why it did not open.
  }
}

async function openDeliverSurface(generation) {
  const dialog = $("#exports-dialog");
  try {
    let pending = showExportBasket();
    let calls = workspaceState.openerCalls.exports;
    await pending;
    // A close the dialog reported late makes the render stand down; Deliver still wants the dialog.
    if (generation === workspaceState.generation && !dialog.open) {
      pending = showExportBasket();
      calls = workspaceState.openerCalls.exports;
      await pending;
    }
    dropLateOpening(dialog, "deliver", calls, "exports");
  } catch (failure) {
    if (generation === workspaceState.generation) toast(failureMessage(failure), true);
  }
}

// Counts the calls of the two openers, by whoever calls them, through their page globals.
function countOpenerCalls() {
  const record = window.openImageRecord;
  if (typeof record === "function") {
    window.openImageRecord = function openImageRecord(asset) {
      workspaceState.openerCalls.record += 1;
      return record.call(this, asset);
    };
  }
  const exports = showExportBasket;
  showExportBasket = function showExportBasketCounted(...args) {
    workspaceState.openerCalls.exports += 1;
    return exports.apply(this, args);
  };
}

// ---- Task surfaces -----------------------------------------------------------------------------------------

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

// Only Collections is restored; anything chosen before the preferences arrived stays.
function startWorkspace(state) {
  if (workspaceState.chosen) return;
  const layout = state && state.layout;
  if (layout && layout.workspace === "collections") setWorkspace("collections");
  else pressRail("find");
}

// ---- Keys of the image record ------------------------------------------------------------------------------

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
    if (!button) return;
    event.preventDefault();
    button.click();
    return;
  }
  // A shifted digit is no digit.
  if (event.shiftKey || !/^[1-9]$/.test(key)) return;
  const kinds = $("#annotation-kind");
  const index = Number(key);
  if (!kinds || kinds.options.length <= index) return;
  kinds.selectedIndex = index;
  kinds.dispatchEvent(new Event("change", { bubbles: true }));
}

// ---- View kept across a software update --------------------------------------------------------------------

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

// ==== End of account preferences, roles and workspaces ====================================================
