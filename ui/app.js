// The page's core: server requests, the status line and the shared tables first, then the catalogue.
// Every later script shares this global scope. Globals that a later script may replace are declared
// with `function` or `var`, and globals of later scripts are reached only when a call needs them.

// ---- Element lookup and escaping -------------------------------------------------------------

// The first element matching the selector in `root` (the document unless given), or null.
function $(selector, root = document) {
  return root.querySelector(selector);
}

// Every text that goes into markup built as a string passes through here.
function esc(value) {
  const text = value === undefined || value === null ? "" : String(value);
  return /[&<>"']/.test(text) ? text.replace(/[&<>"']/g, escapeCharacter) : text;
}

function escapeCharacter(c) {
  return c === "&" ? "&amp;" : c === "<" ? "&lt;" : c === ">" ? "&gt;" : c === '"' ? "&quot;" : "&#39;";
}

// A new element, with a class and a text when given.
function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// A busy mark followed by a text, as the content of a button or a line that waits.
function spinnerLine(text) {
  const spinner = element("span", "nv-spinner");
  spinner.setAttribute("aria-hidden", "true");
  return [spinner, " " + text];
}

// ---- Display labels and fixed choice lists ---------------------------------------------------

// Key order matters: the metadata editor lists its fields in this order.
const labels = {
  preview: "Preview availability",
  meaning: "Visual meaning",
  visual: "Library scope",
  favoritedBy: "Favorited by",
  locations: "Named places",
  fauna: "Fauna / creatures",
  flora: "Flora / trees",
  objects: "Objects / vehicles",
  materials: "Materials / substances",
  groups: "Groups / organizations",
  lore: "Lore / terms",
  creationOrigin: "Creation origin",
  environments: "Environment",
  colors: "Color / palette",
  objectives: "Objective / purpose",
  title: "Title",
  kind: "Work type",
  species: "Species",
  characters: "Characters",
  artists: "Concept artists / art credits",
  studios: "Studios / collectives",
  projects: "Projects",
  products: "Products",
  styles: "Visual treatment",
  techniques: "Technique / medium",
  platforms: "Platforms",
  tags: "Tags",
  status: "Artwork approval",
  completion: "Completion %",
  created: "Artwork date",
  milestone: "Milestone",
  milestoneRelation: "Relative to milestone",
  applicability: "Applicability",
  quality: "Quality",
  performance: "Campaign performance",
  evidence: "Test / campaign evidence URL",
  notes: "Notes",
  format: "File format",
  layered: "Editable layers",
  minCompletion: "Minimum completion",
  from: "Created from",
  to: "Created through",
};

// An empty first choice means "not set".
const options = {
  creationOrigin: ["", "AI", "100% human", "Human + AI"],
  status: ["Unreviewed", "Work in progress", "In review", "Changes requested", "Approved", "Rejected", "Archived"],
  kind: [
    "Unclassified", "Species art", "Character art", "Environment design", "Motion trial", "Advertisement",
    "Graphic", "Storyboard", "Keyframe", "Map", "Logo / wordmark", "Book cover", "Product mockup",
    "Reference", "Documentation", "Flora design",
  ],
  milestoneRelation: ["", "Before", "After", "At"],
  applicability: ["Project specific", "Reusable"],
  quality: ["Unrated", "Exploration", "Production", "Hero"],
  performance: ["Untested", "In testing", "Proven", "Underperformed"],
};

// The 32 list fields of the image record, in its display order (where the asset sits in the studio's
// work first, what the image shows last), each with the label the record and its term dialog show
// and the short label of the inspector overlay's applied tags. Every surface that lists these fields
// reads them here.
const listFields = Object.freeze([
  { key: "universes", label: "Universe", short: "Universe" },
  { key: "categories", label: "Category", short: "Category" },
  { key: "productSlugs", label: "Product / Project", short: "Product" },
  { key: "campaigns", label: "Campaign", short: "Campaign" },
  { key: "phases", label: "Phase", short: "Phase" },
  { key: "deliverables", label: "Deliverable kind", short: "Deliverable" },
  { key: "programs", label: "Program / Initiative", short: "Program" },
  { key: "expansions", label: "Expansion / Variant", short: "Expansion" },
  { key: "components", label: "Component", short: "Component" },
  { key: "gameModes", label: "Game mode", short: "Game mode" },
  { key: "channels", label: "Channel / Platform", short: "Channel" },
  { key: "venues", label: "Venue", short: "Venue" },
  { key: "publications", label: "Publication", short: "Publication" },
  { key: "intents", label: "Intent", short: "Intent" },
  { key: "interviewees", label: "Interviewee", short: "Interviewee" },
  { key: "guests", label: "Guest", short: "Guest" },
  { key: "artists", label: "Concept artists / art credits", short: "Artists" },
  { key: "studios", label: "Studios / collectives", short: "Studios" },
  { key: "species", label: "Species", short: "Species" },
  { key: "characters", label: "Named characters", short: "Characters" },
  { key: "environments", label: "Environment", short: "Environment" },
  { key: "locations", label: "Named places", short: "Locations" },
  { key: "objects", label: "Objects / vehicles", short: "Objects" },
  { key: "materials", label: "Materials / substances", short: "Materials" },
  { key: "fauna", label: "Fauna / creatures", short: "Fauna" },
  { key: "flora", label: "Flora / trees", short: "Flora" },
  { key: "groups", label: "Groups / organizations", short: "Groups" },
  { key: "lore", label: "Lore / terms", short: "Lore" },
  { key: "colors", label: "Color / palette", short: "Colors" },
  { key: "styles", label: "Visual style", short: "Style" },
  { key: "techniques", label: "Technique / medium", short: "Technique" },
  { key: "objectives", label: "Objective / purpose", short: "Purpose" },
].map(Object.freeze));
const listFieldKeys = Object.freeze(listFields.map((field) => field.key));

// ---- Server requests -------------------------------------------------------------------------

// The last successful one-asset metadata write: {id, version, at}, or null.
var lastUndo = null;

// JSON request to the page's own origin. A body means a JSON POST. The answer is read as JSON before
// the status, so the local server's plain-text answers fail with the JSON reader's own error.
// Answers are live state and never come from the browser's cache. Bypassing it also keeps a read
// from queueing behind the same read still under way, which Chromium does for up to 20 seconds.
async function api(url, body, options) {
  const init = body === undefined
    ? { cache: "no-store", ...options }
    : { method: "POST", cache: "no-store", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body), ...options };
  const response = await fetch(url, init);
  const answer = await response.json();
  const fail = (message) => Object.assign(new Error(message), { status: response.status });
  if (response.status === 401 && answer && answer.login === true) {
    location.assign("/login?returnTo=" + encodeURIComponent(location.pathname + location.search));
    throw fail("Sign in to continue.");
  }
  if (!response.ok) throw fail(answer && answer.error !== undefined && answer.error !== null ? String(answer.error) : "");
  if (url === "/api/bulk" && body && Array.isArray(body.items) && body.items.length === 1) {
    const item = body.items[0];
    lastUndo = { id: item.id, version: Number(item.version) + 1, at: Date.now() };
  }
  return answer;
}

// The tail of the page's one queue of writes to the account's personal state; it never rejects.
var personalWrites = Promise.resolve();

// Queues one write of the account's personal state behind every write this page queued before, so
// writes of the basket, the layout and the recent searches never refuse one another:
//
//   queuePersonalWrite(member, value) -> Promise of the PersonalState the server answers
//
// - `member` is "basket", "layout" or "recents";
// - `value` is the member's new value (a whole list, or a partial layout patch), or a function
//   that receives the record read just before the write and returns the value (or a promise of
//   it), for values built on the stored one; a throw from it cancels the write.
//
// When its turn comes, the write reads the record and posts the version it just read with that one
// member. The promise rejects with the failure of the read, of `value` or of the write; a failed
// write never holds up the ones behind it.
function queuePersonalWrite(member, value) {
  const write = personalWrites.then(async () => {
    const current = await api("/api/personal");
    const next = typeof value === "function" ? await value(current) : value;
    return api("/api/personal", { version: current.version, [member]: next });
  });
  personalWrites = write.then(() => undefined, () => undefined);
  return write;
}

// The page reads the personal state twice as it loads (the basket, then the workspace preferences);
// when the server cannot answer, both fail at once. The status line holds one message, so each such
// failure is shown together with the ones before it.
const personalLoadFailures = [];

function reportPersonalLoadFailure(text) {
  personalLoadFailures.push(text);
  toast(personalLoadFailures.join(" · "), true);
}

// A failure's text as the page shows it: its message, or the failure itself (the desktop host
// refuses with plain text). A superseded request ends with an "AbortError", which is never shown.
const failureMessage = (failure) => (failure && failure.message !== undefined ? failure.message : String(failure));
const isAbort = (failure) => Boolean(failure && failure.name === "AbortError");

// ---- Writes of asset records -----------------------------------------------------------------

// A write of an asset's record carries the version the page read. From its press until the asset has
// been read again after the answer, the controls that would send such a write from the record on
// screen stay disabled: a second press, or an editor opened on the record drawn before the write,
// would send a version the server no longer holds.
const assetWrites = {
  answered: 0, // numbers the answered writes
  underway: new Map(), // asset id -> writes awaiting their answer
  last: new Map(), // asset id -> number of its last answered write
};
// Each record read -> the number of answered writes when its read was sent: it shows those.
const recordReads = new WeakMap();

// Sends a write of these assets' records; resolves or rejects as the write does.
async function writeAssets(ids, send) {
  for (const id of ids) assetWrites.underway.set(id, (assetWrites.underway.get(id) || 0) + 1);
  applyRecordLocks();
  try {
    const answer = await send();
    const written = ++assetWrites.answered;
    for (const id of ids) assetWrites.last.set(id, written);
    return answer;
  } finally {
    for (const id of ids) {
      const left = assetWrites.underway.get(id) - 1;
      if (left > 0) assetWrites.underway.set(id, left);
      else assetWrites.underway.delete(id);
    }
    applyRecordLocks();
  }
}

// GETs asset records; `records(answer)` picks them out of the answer, and each is noted with the
// writes it shows.
async function readRecords(url, options, records) {
  const shows = assetWrites.answered;
  const answer = await api(url, undefined, options);
  const read = records(answer);
  if (Array.isArray(read)) for (const record of read) if (record && typeof record === "object") recordReads.set(record, shows);
  return answer;
}

const pageRecords = (page) => page && page.assets;

// Whether a write may be sent from this record: none is under way for its asset, and the record was
// read after the last one was answered.
function recordWritable(record) {
  if (!record || assetWrites.underway.has(record.id)) return false;
  const written = assetWrites.last.get(record.id);
  return written === undefined || (recordReads.has(record) && written <= recordReads.get(record));
}

// Draws the controls that write records as the writes now stand.
function applyRecordLocks() {
  const panel = $("#inspector");
  if (panel && !panel.hidden && window.inspectedAsset) lockRecordControls(panel, window.inspectedAsset);
  if (data) renderSelection();
}

// ---- Status line -----------------------------------------------------------------------------

var toastTimer = null;

// One message at a time, hidden 5000 ms after the latest call. A success that mentions "saved" within
// 2000 ms of a one-asset write offers Undo; each write earns at most one offer, so a later save that
// sent nothing never offers to undo the earlier write.
var toast = (() => {
  const offered = new WeakSet();

  function undoButton(offer) {
    const button = document.createElement("button");
    button.type = "button";
    button.textContent = "Undo";
    button.addEventListener("click", async () => {
      button.disabled = true;
      try {
        await writeAssets([offer.id], () => api("/api/undo", offer));
      } catch (failure) {
        toast(failureMessage(failure), true);
        return;
      } finally {
        button.disabled = false;
      }
      lastUndo = null;
      toast(undoneMessage);
      refresh(undoneMessage);
    });
    return button;
  }

  return function toast(message, error = false) {
    const line = $("#toast");
    if (!line) return;
    clearTimeout(toastTimer);
    const text = message === undefined || message === null ? "" : String(message);
    line.textContent = text;
    line.classList.toggle("error", Boolean(error));
    line.hidden = false;
    const offer = lastUndo;
    if (!error && offer && /saved/i.test(text) && Date.now() - offer.at < 2000 && !offered.has(offer)) {
      offered.add(offer);
      line.append(" ", undoButton({ id: offer.id, version: offer.version, at: offer.at }));
    }
    toastTimer = setTimeout(() => {
      line.hidden = true;
    }, 5000);
  };
})();

const undoneMessage = "Edit undone.";

// A read that follows a write the server accepted has failed: the user reads that the write was
// applied and that the view could not be read again, never that the write failed. While the status
// line holds the write's report `done` (nothing was reported since, even if a slow read let it fade),
// its Undo stays with it.
function reportReadAfterWrite(done, what, failure) {
  const line = $("#toast");
  const first = line ? line.firstChild : null;
  const undo = first && first.nodeType === Node.TEXT_NODE && first.data === done ? line.querySelector("button") : null;
  toast(`${done} ${what}: ${failureMessage(failure)}`, true);
  if (undo) line.append(" ", undo);
}

// Every dialog and surface reports a failure through here: into the error line of the view that
// asked while that view is still on screen, else into the status line, so a failure is never
// written where nobody looks. Returns whether it went into the view's error line.
//   reportFailure(failure, errorLine, viewShown) -> boolean
function reportFailure(failure, errorLine, viewShown) {
  const message = failureMessage(failure);
  if (viewShown && errorLine) {
    errorLine.textContent = message;
    return true;
  }
  toast(message, true);
  return false;
}

// ---- Desktop host ------------------------------------------------------------------------------

// What a desktop action says in a plain browser, where no host can be asked.
const desktopOnlyMessage = "Desktop actions are only available in the Nesk Rovov app.";
// How long a desktop action's button stays pending after the host answered.
const desktopRecoveryMs = 400;

// The host's command entry, looked up afresh at every use; null in a plain browser.
function hostCommands() {
  const bridge = window.__NESK__;
  return bridge && bridge.core && typeof bridge.core.invoke === "function" ? bridge.core : null;
}

// Runs a host command with its named arguments and resolves with its answer. Rejects with an error
// reading `withoutApp` in a plain browser, and with the host's refusal (plain text) otherwise.
async function invokeHost(command, args, withoutApp = desktopOnlyMessage) {
  const host = hostCommands();
  if (!host) throw new Error(withoutApp);
  return host.invoke(command, args);
}

// Opens ("open_file") or reveals ("reveal_file") a server file path on this machine. The failure's
// text goes to `report`: the status line unless the caller has an error line of its own. Never rejects.
//   desktopAction(command, path, { withoutApp, report })
async function desktopAction(command, path, { withoutApp = desktopOnlyMessage, report = (text) => toast(text, true) } = {}) {
  try {
    await invokeHost(command, { path }, withoutApp);
  } catch (failure) {
    report(failureMessage(failure));
  }
}

// A button that runs a desktop action on `path`, disabled when there is no path. While the action
// runs and for 400 ms after the host answered it shows a spinner and `pending`, and ignores presses.
// `how` ({ withoutApp, report }) is passed on to desktopAction.
//   desktopActionButton(label, pending, command, path, how) -> the button
function desktopActionButton(label, pending, command, path, how = {}) {
  const button = document.createElement("button");
  button.type = "button";
  button.textContent = label;
  button.disabled = path === "";
  button.addEventListener("click", async () => {
    if (path === "" || button.dataset.pending === "true") return;
    button.dataset.pending = "true";
    button.replaceChildren(...spinnerLine(pending));
    await desktopAction(command, path, how);
    setTimeout(() => {
      button.textContent = label;
      delete button.dataset.pending;
    }, desktopRecoveryMs);
  });
  return button;
}

// ---- Creation-origin picker ------------------------------------------------------------------

// Markup only; its user wires the data-origin-value buttons.
function originPicker(asset, draft = false) {
  const metadata = (asset && asset.metadata) || {};
  const current = metadata.creationOrigin || "";
  const choices = options.creationOrigin
    .filter(Boolean)
    .map((value) => `<button type="button" data-origin-value="${esc(value)}" aria-pressed="${value === current}" title="${esc((draft ? "Select " : "Save as ") + value)}">${esc(value)}</button>`)
    .join("");
  const clear = current
    ? `<button type="button" class="origin-clear" data-origin-value="" title="Clear creation origin">Clear selection</button>`
    : "";
  return `<div class="origin-picker" data-origin-id="${esc(asset && asset.id)}" role="group" aria-label="${esc("Creation origin for " + (metadata.title || "this image"))}">`
    + `<div class="origin-caption">CREATION ORIGIN <span>${current ? "" : "Not set"}</span></div>`
    + `<div class="origin-choices">${choices}</div>${clear}</div>`;
}

// ---- Search state at load --------------------------------------------------------------------

// The page query at load, and the asset it links to (opened once after the first answer).
var initialQuery = new URLSearchParams(location.search);
var linkedAsset = null;

// The live search state: artwork with previews on demand, overlaid with the page query.
var filters = (() => {
  const decoded = RovovSearch.parse(initialQuery);
  linkedAsset = decoded.asset || null;
  delete decoded.asset;
  return Object.assign({ visual: "true", preview: "all" }, decoded);
})();

// ---- Catalogue state -------------------------------------------------------------------------

// The last catalogue answer; Load more replaces it by a merged copy.
var data = null;
// Chosen asset ids; only ever ids of loaded assets.
var selected = new Set();
// The asset open in the inspector, or null.
var active = null;
// Sequence number of the latest refresh: only its holder may write `data`, the URL and aria-busy.
var request = 0;
var searchController = null;
// Where the next page starts: the last page's offset plus its number of assets.
var nextOffset = 0;
// The search box's pending refresh (Enter cancels it and searches at once).
var searchTimer = null;
window.deepLinkOpened = false;

const catalogueLimits = Object.freeze({
  searchDelayMs: 650,
  meaningDelayMs: 800, // a search by visual meaning costs the server more
  warmFiles: 200, // thumbnails the server is asked to prepare per answer
  warmBufferedAssets: 36,
  aheadThumbnails: 18,
  eagerCards: 6,
  bulkEdit: 500,
  compareMin: 2,
  compareMax: 4,
});

// Reads a page global that a later script may declare with var, let or a window property.
function laterGlobal(read) {
  try {
    return read();
  } catch {
    return undefined;
  }
}

// Functions of later layers (the inspector, the AI review) are called only when some script defines them.
function callIfDefined(fn, ...args) {
  return typeof fn === "function" ? fn(...args) : undefined;
}

// ---- Roles -------------------------------------------------------------------------------------

// The five roles, lowest first, as the server reports them; curators are administrators and librarians.
const studioRoles = Object.freeze(["viewer", "contributor", "reviewer", "librarian", "admin"]);
const curatorRoles = Object.freeze(["admin", "librarian"]);

// Every role gate tests a role through these three, so that each gate shows which rule it follows.
// The page's role is the published `window.studioRole`: unset until the identity has answered, and
// for good when that failed; an unset or unexpected role is none of the named ones.
//   roleKnown(role)              the identity has named a role
//   roleIsOneOf(role, ...roles)  the role is one of these
//   isCurator(role)              the role curates
function roleKnown(role) {
  return typeof role === "string" && role !== "";
}

function roleIsOneOf(role, ...roles) {
  return roles.includes(role);
}

function isCurator(role) {
  return roleIsOneOf(role, ...curatorRoles);
}

// ---- Catalogue query loop ----------------------------------------------------------------------

// The catalogue query: the live filters with the order taken from the sort control.
function catalogueParams(extra) {
  const params = RovovSearch.params({ ...filters, sort: $("#sort").value, ...extra });
  params.delete("asset");
  return params;
}

function nextPageQuery() {
  return catalogueParams({ offset: String(nextOffset) }).toString();
}

// Whether the open asset stays open with the loaded answer: while it is loaded, or while it is the
// deep-linked asset; otherwise the answer closes the inspector.
function activeAssetStays() {
  if (active === null || active === undefined) return false;
  return active === linkedAsset || Boolean(data && data.assets.some((asset) => asset.id === active));
}

// The page URL for the loaded answer, with the asset that stays open (or the deep link not opened
// yet). An asset the answer closes is left out, so a new search writes one entry, without it.
function pageAddress() {
  const url = new URL(location.href);
  const params = RovovSearch.params(filters);
  params.delete("asset");
  const asset = activeAssetStays() ? active : window.deepLinkOpened ? null : linkedAsset;
  if (asset !== null && asset !== undefined && asset !== "") params.append("asset", String(asset));
  url.search = params.toString();
  return url.href;
}

// The scroll offset and selection of the view on screen, as the history keeps them.
function historySnapshot() {
  return { scroll: window.scrollY, selected: [...selected] };
}

// Refreshes the current history entry with the snapshot and adds an entry when the address changed.
function writeHistory(address, snapshot) {
  if (laterGlobal(() => rovovRestoring)) return;
  const previous = history.state && typeof history.state === "object" ? history.state : {};
  history.replaceState({ ...previous, ...snapshot }, "");
  callIfDefined(window.rovovScrollWritten);
  const target = new URL(address, location.href).href;
  if (target !== location.href) history.pushState({ scroll: 0, selected: snapshot.selected }, "", target);
}

// Writes the page URL for the view on screen now.
function rovovNavigate(address) {
  writeHistory(address, historySnapshot());
}

function pruneSelection() {
  if (!(selected instanceof Set)) selected = new Set(RovovSearch.values(selected));
  const loaded = new Set(data.assets.map((asset) => asset.id));
  for (const id of selected) if (!loaded.has(id)) selected.delete(id);
}

// Makes a catalogue answer the loaded page and draws it. A render that throws (a record without its
// always-present fields) leaves the previous answer, selection and cards in place, so that
// everything the user can press still matches what is on screen.
function showAnswer(answer) {
  const kept = { data, nextOffset, selected: new Set(selected) };
  try {
    data = answer;
    nextOffset = (Number(answer.offset) || 0) + answer.assets.length;
    pruneSelection();
    render();
  } catch (failure) {
    ({ data, nextOffset, selected } = kept);
    if (data) render();
    throw failure;
  }
}

// `after`: the report of a write that this refresh follows (see `refresh`).
function catalogueFailed(failure, after) {
  // The previous answer stays on screen, so its count does too.
  if (data) $("#result-label").textContent = resultLabel();
  if (document.body.classList.contains("app-loading")) {
    $("#boot-status").textContent = "The library could not load. Check the studio service, then retry.";
    $("#retry-boot").hidden = false;
  }
  if (after === undefined) toast(failure && failure.message, true);
  else reportReadAfterWrite(after, "The library could not be refreshed", failure);
}

async function openDeepLink() {
  window.deepLinkOpened = true;
  try {
    const record = await api("/api/assets/" + encodeURIComponent(linkedAsset));
    // An asset the user opened while the link was being read keeps the panel.
    if (active === null || active === undefined || active === linkedAsset) await inspect(record);
  } catch (failure) {
    if (!failure || failure.name !== "AbortError") toast(failure && failure.message, true);
  }
}

// Brings the inspector in line with a fresh answer: the same asset with fresh data, or closed.
function followActiveAsset() {
  if (active === null || active === undefined) return;
  const loaded = data.assets.find((asset) => asset.id === active);
  if (loaded) inspect(loaded);
  else if (activeAssetStays()) inspect({ id: active });
  else closeInspector();
}

// Queries the catalogue from its first page and draws the answer. Never rejects; it resolves with
// what became of it, for callers that report what they did meanwhile: {drawn: true} once the answer
// is on screen, {drawn: false} when a newer query took over, and {drawn: false, failure} when the
// catalogue could not be read (the status line has said so). `after` is the status line's report of
// a write the server accepted just before: a failed read is added to that report, not put in its place.
async function refresh(after) {
  if (window.aiView) callIfDefined(window.leaveAiReview);
  const id = ++request;
  pageBuffer.clear();
  if (searchController) searchController.abort();
  const controller = new AbortController();
  searchController = controller;
  const started = performance.now();
  const grid = $("#grid");
  grid.setAttribute("aria-busy", "true");
  const meaning = filters.meaning === "true" && RovovSearch.values(filters.q).length > 0;
  $("#result-label").textContent = meaning ? "Searching visual meaning…" : "Updating results…";
  try {
    const answer = await readRecords("/api/catalog?" + catalogueParams().toString(), { signal: controller.signal }, pageRecords);
    if (id !== request) return { drawn: false };
    const answered = performance.now();
    grid.setAttribute("data-response-ms", String(Math.round(answered - started)));
    // The history snapshot describes the view being left, so it is taken before anything is drawn.
    const snapshot = historySnapshot();
    showAnswer(answer);
    writeHistory(pageAddress(), snapshot);
    window.dispatchEvent(new Event("rovov-rendered"));
    prepareNextPage();
    warmPreviewFiles(data.assets);
    grid.setAttribute("data-render-ms", String(Math.round(performance.now() - answered)));
    document.body.classList.remove("app-loading");
    $("#boot-screen").hidden = true;
    // The deep link opens in the background: the asset becomes active only once it has been read.
    if (linkedAsset && !window.deepLinkOpened) openDeepLink();
    followActiveAsset();
    return { drawn: true };
  } catch (failure) {
    // A superseded request, or one whose answer lost the race, ends silently.
    if (isAbort(failure) || id !== request) return { drawn: false };
    catalogueFailed(failure, after);
    return { drawn: false, failure };
  } finally {
    if (id === request) grid.setAttribute("aria-busy", "false");
  }
}

// ---- Next page and preview work -----------------------------------------------------------------

function prepareNextPage() {
  if (!data || data.hasMore !== true || document.hidden) return;
  pageBuffer.prepare(nextPageQuery()).catch(() => {});
}

function observeVisiblePreviews() {
  if (previewSurface) previewSurface.schedule();
}

// File ids of quick-preview thumbnails of this server, in asset order.
function quickThumbnailIds(assets, limit) {
  const ids = [];
  for (const asset of assets) {
    if (ids.length >= limit) break;
    const thumbnail = asset && asset.media && asset.media.thumbnail;
    if (!thumbnail) continue;
    let url;
    try {
      url = new URL(thumbnail, location.href);
    } catch {
      continue;
    }
    const match = url.origin === location.origin && /^\/api\/quick-preview\/([A-Za-z0-9_-]+)\/thumbnail$/.exec(url.pathname);
    if (match) ids.push(match[1]);
  }
  return ids;
}

// Asks the server to prepare the thumbnails of these assets; the outcome does not matter.
function warmPreviewFiles(assets) {
  const fileIds = quickThumbnailIds(assets || [], catalogueLimits.warmFiles);
  if (fileIds.length) api("/api/previews/prepare", { fileIds }).catch(() => {});
}

// Told of every buffered next page, and of none when the buffer is cleared.
function bufferedPageArrived(page) {
  const ahead = [];
  if (page) {
    for (const asset of page.assets) {
      if (ahead.length >= catalogueLimits.aheadThumbnails) break;
      const media = asset && asset.media;
      if (media && media.thumbnail && media.thumbnailCached !== true) ahead.push(media.thumbnail);
    }
  }
  previewSurface.pageAhead = ahead;
  observeVisiblePreviews();
  if (page) warmPreviewFiles(page.assets.slice(0, catalogueLimits.warmBufferedAssets));
}

// Assets of two pages merged by id: an id keeps its first position and its last record.
function mergeAssets(loaded, more) {
  const byId = new Map();
  for (const asset of loaded) byId.set(asset.id, asset);
  for (const asset of more) byId.set(asset.id, asset);
  return [...byId.values()];
}

function resultLabel() {
  const matching = data.matched === undefined || data.matched === null ? data.total : data.matched;
  return "loaded · " + matching + " matching assets";
}

// Adds a next page to the loaded assets and appends its cards. When the cards cannot be drawn the
// loaded assets stay as they were and the page is not kept, so the next press asks for it again.
function appendPage(page) {
  const kept = { data, nextOffset };
  let added;
  try {
    nextOffset = (Number(page.offset) || 0) + page.assets.length;
    data = { ...page, assets: mergeAssets(data.assets, page.assets) };
    added = renderGrid(true);
  } catch (failure) {
    ({ data, nextOffset } = kept);
    pageBuffer.clear();
    throw failure;
  }
  renderSelection();
  return added;
}

async function loadMore() {
  const button = $("#load-more");
  const grid = $("#grid");
  if (!data) return;
  button.disabled = true;
  const id = request;
  const pressed = performance.now();
  const scroll = window.scrollY;
  try {
    const page = await pageBuffer.take(nextPageQuery());
    if (id !== request) return;
    const arrived = performance.now();
    const added = appendPage(page);
    window.scrollTo({ left: window.scrollX, top: scroll, behavior: "instant" });
    $("#result-count").textContent = String(data.assets.length);
    button.hidden = data.hasMore !== true;
    $("#result-label").textContent = resultLabel();
    const requestedAt = String(Math.round(pressed));
    for (const card of added) {
      card.setAttribute("data-page-added", "true");
      const slot = card.querySelector("img[data-preview-src]");
      if (slot) slot.setAttribute("data-preview-requested-at", requestedAt);
    }
    window.dispatchEvent(new Event("rovov-rendered"));
    grid.setAttribute("data-pagination-response-ms", String(Math.round(arrived - pressed)));
    grid.setAttribute("data-pagination-render-ms", String(Math.round(performance.now() - arrived)));
    prepareNextPage();
  } catch (failure) {
    if (isAbort(failure) || id !== request) return;
    toast(failure && failure.message, true);
  } finally {
    button.disabled = false;
  }
}

// ---- Asset cards ---------------------------------------------------------------------------------

const sourceStateLabels = Object.freeze({
  changed: "Source changed · review revision",
  missing: "Source file missing",
  quarantined: "Copy in recoverable storage",
  offline: "Source folder offline",
  "root-incomplete": "Folder scan incomplete",
  unsupported: "Inventoried · no supported preview",
  failed: "Inventoried · preview needs attention",
  queued: "Indexing queued",
  settling: "File settling before processing",
  running: "Processing file",
});

// Formats whose files are pictures the server could preview with the right decoder.
const visualFormats = new Set([
  "JPEG", "PNG", "GIF", "TIFF", "PSD", "PSB", "PDF", "AI", "EPS", "SVG", "INDD", "BMP", "AVIF", "TGA",
  "WEBP", "MP4", "MOV", "MKV", "WEBM", "AVI", "EXR", "HEIC", "HEIF", "DNG", "CR2", "NEF",
]);

// Dark, mid and light colours of the demo pictures.
const demoPalettes = Object.freeze([
  ["#39372f", "#a79b73", "#ded1a6"],
  ["#292f2b", "#7d9574", "#c2c6a0"],
  ["#2c3636", "#6e8d89", "#c7bda2"],
  ["#342c29", "#a97151", "#dfbf88"],
  ["#2c2c37", "#8a829c", "#cbbcaf"],
  ["#383126", "#ab905b", "#e7d3a6"],
]);

function sourceStateLabel(state) {
  const key = state && typeof state === "object" ? state.state : state;
  return Object.prototype.hasOwnProperty.call(sourceStateLabels, key) ? sourceStateLabels[key] : String(key ?? "");
}

function labelOf(key) {
  return Object.prototype.hasOwnProperty.call(labels, key) ? labels[key] : key;
}

// The format a card shows: the current revision's file that is not a flattened preview, else the first file.
function cardFormat(asset) {
  const current = asset.revisions[0];
  const file = (current && asset.files.find((f) => f.revision_id === current.id && f.role !== "Flattened preview")) || asset.files[0];
  return (file && file.format) || "FILE";
}

// Bytes of the file the thumbnail shows, so that the preview surface can fetch small pictures first.
function previewBytes(asset, thumbnail) {
  const files = asset.files || [];
  let segments = [];
  try {
    segments = new URL(thumbnail, location.href).pathname.split("/").map(decodeURIComponent);
  } catch {
    segments = [];
  }
  const file = files.find((f) => segments.includes(String(f.id)))
    || files.find((f) => f.id !== undefined && f.id !== null && String(f.id) !== "" && String(thumbnail).includes(String(f.id)))
    || files[0];
  return (file && Number(file.bytes)) || 0;
}

// The number formed by the digits of an id (1 when none or zero), as digit text.
function demoNumber(id) {
  const digits = String(id).replace(/\D/g, "");
  const n = digits ? BigInt(digits) : 0n;
  return n === 0n ? 1n : n;
}

function demoPicture(asset, large) {
  const n = demoNumber(asset.id);
  const [dark, mid, light] = demoPalettes[Number((n - 1n) % 6n)];
  const gradient = "g" + asset.id + (large ? "l" : "");
  const kind = asset.metadata.kind;
  let motif;
  if (kind === "Environment design") {
    motif = `<circle cx="420" cy="145" r="52" fill="${light}" opacity="0.4"/>`
      + `<path d="M0 360 160 145 238 285 340 170 490 330 640 230V480H0" fill="${dark}"/>`
      + `<path d="M0 425 150 330 275 390 400 290 640 400V480H0" fill="${mid}" opacity="0.5"/>`;
  } else if (kind === "Graphic") {
    motif = `<path d="M160 340V140L320 290 480 140V340" fill="none" stroke="${light}" stroke-width="14"/>`
      + `<text x="320" y="399" text-anchor="middle" font-family="Georgia" font-size="24" letter-spacing="14" fill="${light}">NESK</text>`;
  } else {
    motif = `<path d="M130 334 223 249 215 180 285 205 329 106 364 202 440 180 410 258 515 334 398 300 363 371 317 326 272 373 235 302Z" fill="${dark}" stroke="${light}" stroke-width="2" stroke-opacity="0.5"/>`
      + `<path d="M223 249 318 267 410 258M285 205 318 267 364 202M318 267 317 326" fill="none" stroke="${light}" opacity="0.45"/>`
      + `<circle cx="318" cy="249" r="42" fill="${mid}" opacity="0.35"/>`;
  }
  if (kind === "Motion trial" || kind === "Advertisement") {
    motif += `<circle cx="320" cy="240" r="32" fill="#111a" stroke="#fff5"/><path d="m313 226 22 14-22 14Z" fill="${light}"/>`;
  }
  return `<svg viewBox="0 0 640 480" role="img" aria-label="${esc("Abstract demo placeholder for " + asset.metadata.title)}">`
    + `<defs><radialGradient id="${esc(gradient)}"><stop offset="0" stop-color="${mid}" stop-opacity="0.6"/><stop offset="1" stop-color="${dark}"/></radialGradient></defs>`
    + `<rect width="640" height="480" fill="url(#${esc(CSS.escape(gradient))})"/>`
    + `<g fill="none" stroke="${light}" opacity="0.14"><path d="M30 80H610M30 400H610M100 30V450M540 30V450"/>`
    + `<circle cx="320" cy="240" r="158"/><circle cx="320" cy="240" r="185"/></g>`
    + motif
    + `<text x="25" y="32" font-family="Arial" font-size="12" letter-spacing="3" opacity="0.6" fill="${light}">NESK / SPECIMEN ${n.toString().padStart(2, "0")}</text>`
    + `<text x="25" y="455" font-family="Arial" font-size="12" letter-spacing="2" opacity="0.55" fill="${light}">DEMO · ABSTRACT PLACEHOLDER</text>`
    + `</svg>`;
}

// Every picture other than the catalogue's own (duplicate review, recovery, purge, the large viewer's
// detail) is a preview slot built here: an image the preview surface fills, whose source is the
// thumbnail, else the preview; with `full` the preview is its detail picture when it differs. Empty
// when there is neither.
//   previewSlotMarkup({ thumbnail, preview }, alt, { full, eager, className }) -> markup
function previewSlotMarkup(media, alt, { full = false, eager = false, className = "" } = {}) {
  const source = isEmptyValue(media.thumbnail) ? media.preview : media.thumbnail;
  if (isEmptyValue(source)) return "";
  const detail = full && !isEmptyValue(media.preview) && media.preview !== source ? ` data-preview-full="${esc(media.preview)}"` : "";
  const classes = className ? ` class="${esc(className)}"` : "";
  return `<img${classes} data-preview-src="${esc(source)}"${detail} alt="${esc(alt)}" loading="${eager ? "eager" : "lazy"}" decoding="async">`;
}

// The markup of an asset's picture: a preview slot, a file placeholder or the demo picture.
function art(asset, large = false, priority = false) {
  const media = asset.media || {};
  const title = asset.metadata.title;
  if (media.thumbnail) {
    const cached = media.thumbnailCached === true;
    const eager = Boolean(large || priority);
    let markup = `<img data-preview-src="${esc(media.thumbnail)}" data-preview-cached="${cached}"`;
    if (cached) markup += ` data-preview-native="true"`;
    markup += ` data-preview-bytes="${previewBytes(asset, media.thumbnail)}"`;
    if (large && media.preview && media.preview !== media.thumbnail) markup += ` data-preview-full="${esc(media.preview)}"`;
    markup += ` alt="${esc(title)}" loading="${eager ? "eager" : "lazy"}" fetchpriority="${eager ? "high" : "auto"}" decoding="async"`;
    if (cached) markup += ` src="${esc(media.thumbnail)}"`;
    return markup + ">";
  }
  if (!asset.demo) {
    const format = (asset.files[0] && asset.files[0].format) || "FILE";
    const note = visualFormats.has(format) ? "Viewing decoder needed · Open details" : "File · Open details";
    return `<div class="preview-missing file-placeholder"><span>${esc(format)}</span><small>${note}</small></div>`;
  }
  return demoPicture(asset, large);
}

const starLabel = (on) => (on ? "Remove from my favorites" : "Add to my favorites");
const starText = (on) => `${on ? "★" : "☆"} My favorite`;

function favoritePicker(asset) {
  const on = asset.starred === true;
  return `<button type="button" class="personal-star" data-personal-star="${esc(asset.id)}" aria-pressed="${on}"`
    + ` aria-label="${starLabel(on)}">${starText(on)}</button>`;
}

const statusClasses = Object.freeze({ Approved: "approved", "In review": "review", "Changes requested": "changes" });

// One card, without its selection state (renderGrid applies that to each card in place).
function cardMarkup(asset, index) {
  const m = asset.metadata;
  const title = m.title;
  const warning = asset.sourceState && asset.sourceState.state
    ? `<div class="source-warning">${esc(sourceStateLabel(asset.sourceState.state))}</div>`
    : "";
  const suggestions = (Array.isArray(asset.suggestions) ? asset.suggestions : []).slice(0, 2)
    .map((s) => `<span title="Unverified model suggestion">✧ ${esc(s && s.value)}</span>`)
    .join("");
  const reason = asset.matchReason ? `<small class="match-reason">${esc(asset.matchReason)}</small>` : "";
  const studios = m.studios.join(", ") || m.kind;
  const statusClass = statusClasses[m.status] ? " " + statusClasses[m.status] : "";
  const completion = m.completion === null || m.completion === undefined || m.completion === "" ? "Unspecified" : m.completion + "%";
  return `<article class="card" data-id="${esc(asset.id)}">`
    // The selection is the page's own: the browser neither keeps nor restores these boxes, which also
    // spares it a walk over every card's box at each history write (several a second while scrolling).
    + `<input type="checkbox" class="card-select" autocomplete="off" aria-label="${esc("Select " + title)}">`
    + `<span class="format-label">${esc(cardFormat(asset))} · ${asset.revisions.length} REV</span>`
    + `<button type="button" class="art" aria-label="${esc("Inspect " + title)}">${art(asset, false, index < catalogueLimits.eagerCards)}</button>`
    + `<div class="card-meta">${warning}`
    + `<button type="button" class="card-title" title="${esc(title)}">${esc(title)}</button>`
    + `<div class="ai-card-tags">${suggestions}</div>${reason}`
    + `<div class="card-credit">${esc(m.artists.join(", ") || "Uncredited")}<span> / ${esc(studios)}</span></div>`
    + favoritePicker(asset)
    + `<div class="card-bottom"><span class="status${statusClass}">${esc(m.status)}</span><span>${esc(completion)}</span></div>`
    + `</div></article>`;
}

// The markup each card element was built from, so a redraw can keep cards that did not change
// (their pictures stay decoded and nothing flickers).
const cardSources = new WeakMap();

function cardsFromMarkup(markups) {
  const template = document.createElement("template");
  template.innerHTML = markups.join("");
  const cards = [...template.content.children];
  cards.forEach((card, i) => cardSources.set(card, markups[i]));
  return { fragment: template.content, cards };
}

function applyCardSelection(card) {
  const chosen = selected.has(card.getAttribute("data-id"));
  card.classList.toggle("selected", chosen);
  const box = card.querySelector(".card-select");
  if (box && box.checked !== chosen) box.checked = chosen;
}

// Draws the grid from the loaded assets, or with `append` adds cards for assets not shown yet.
// Returns the cards it added.
function renderGrid(append = false) {
  const grid = $("#grid");
  if (!data) return [];
  let added;
  if (append) {
    const shown = new Set();
    for (const card of grid.children) shown.add(card.getAttribute("data-id"));
    const fresh = data.assets.filter((asset) => !shown.has(asset.id));
    const { fragment, cards } = cardsFromMarkup(fresh.map(cardMarkup));
    cards.forEach(applyCardSelection);
    grid.append(fragment);
    added = cards;
  } else {
    const markups = data.assets.map(cardMarkup);
    const reusable = new Map();
    for (const card of grid.children) {
      const source = cardSources.get(card);
      if (source === undefined) continue;
      if (!reusable.has(source)) reusable.set(source, []);
      reusable.get(source).push(card);
    }
    const wanted = markups.map((markup) => {
      const same = reusable.get(markup);
      return same && same.length ? same.shift() : null;
    });
    const { cards } = cardsFromMarkup(markups.filter((_, i) => !wanted[i]));
    added = cards;
    let next = 0;
    const order = wanted.map((card) => card || cards[next++]);
    order.forEach(applyCardSelection);
    // Move only what is out of place; every card before `cursor` is already where it belongs.
    let cursor = grid.firstChild;
    for (const card of order) {
      if (cursor === card) cursor = cursor.nextSibling;
      else grid.insertBefore(card, cursor);
    }
    while (cursor) {
      const stale = cursor;
      cursor = cursor.nextSibling;
      stale.remove();
    }
  }
  bindFavoritePickers(grid);
  observeVisiblePreviews();
  return added;
}

// Card controls, delegated from the grid so that any number of cards costs two listeners.
function bindCardControls(grid) {
  grid.addEventListener("change", (event) => {
    const box = event.target;
    if (!(box instanceof HTMLInputElement) || !box.classList.contains("card-select")) return;
    const card = box.closest(".card");
    if (!card) return;
    const id = card.getAttribute("data-id");
    if (box.checked) selected.add(id);
    else selected.delete(id);
    card.classList.toggle("selected", box.checked);
    renderSelection();
  });
  grid.addEventListener("click", (event) => {
    const opener = event.target instanceof Element ? event.target.closest(".art, .card-title") : null;
    const card = opener && opener.closest(".card");
    if (!card || !grid.contains(card)) return;
    const id = card.getAttribute("data-id");
    const asset = (data && data.assets.find((a) => a.id === id)) || { id };
    inspect(asset);
  });
}

// ---- Stars -----------------------------------------------------------------------------------------

const starRoots = new WeakSet();

// Shows a star the server accepted on every star button of the asset and in its loaded records, so
// the stars tell the truth whatever becomes of the redraw after it.
function showStarred(id, on) {
  for (const record of [...(data ? data.assets : []), window.inspectedAsset]) {
    if (record && record.id === id) record.starred = on;
  }
  for (const button of document.querySelectorAll("[data-personal-star]")) {
    if (button.getAttribute("data-personal-star") !== id) continue;
    button.setAttribute("aria-pressed", String(on));
    button.setAttribute("aria-label", starLabel(on));
    button.textContent = starText(on);
    // The card no longer matches the markup it was built from, so the next drawing builds it anew.
    const card = button.closest(".card");
    if (card) cardSources.delete(card);
  }
}

async function toggleStar(button) {
  const id = button.getAttribute("data-personal-star");
  const starred = button.getAttribute("aria-pressed") !== "true";
  button.disabled = true;
  try {
    try {
      await api("/api/personal/star", { id, starred });
    } catch (failure) {
      toast(failure && failure.message, true);
      return;
    }
    showStarred(id, starred);
    await refresh(starred ? "Added to my favorites." : "Removed from my favorites.");
  } finally {
    button.disabled = false;
  }
}

// Makes the star buttons inside root work, those added later included.
function bindFavoritePickers(root) {
  if (!root || starRoots.has(root)) return;
  starRoots.add(root);
  root.addEventListener("click", (event) => {
    const button = event.target instanceof Element ? event.target.closest("[data-personal-star]") : null;
    // A button inside two bound roots is handled once: the first handler disables it.
    if (!button || button.disabled || !root.contains(button)) return;
    toggleStar(button);
  });
}

// ---- Counts, chips and the filter form -----------------------------------------------------------

const chiplessKeys = new Set(["visual", "preview", "sort", "favoriteList", "ai", "meaning", "tagMatch"]);
const favoriteViewKeys = new Set(["favoriteList", "starred", "favoritedBy", "visual", "preview", "sort"]);
const sharedFavoriteLists = Object.freeze(["Olvar", "Kesp", "Thiane"]);

function isFavoritesView() {
  const present = (key) => RovovSearch.values(filters[key]).length > 0;
  if (!present("favoriteList") && filters.starred !== "true" && !present("favoritedBy")) return false;
  return Object.keys(filters).every((key) => favoriteViewKeys.has(key) || !present(key));
}

function sidebarFooterText() {
  if (data.assets.some((asset) => asset.demo)) return "Fictional demo · no studio sources";
  if (!data.source) return null;
  const roots = Array.isArray(data.source.roots) ? data.source.roots : [];
  return roots.some((root) => typeof root === "string" && root.startsWith("\\\\"))
    ? "NAS + local sources · read-only indexing"
    : "Local backup · NAS source unverified";
}

function chipsMarkup() {
  let markup = "";
  for (const key of Object.keys(filters)) {
    if (chiplessKeys.has(key)) continue;
    for (const value of RovovSearch.values(filters[key])) {
      markup += `<button type="button" data-remove="${esc(key)}" data-remove-value="${esc(value)}">${esc(labelOf(key))}: ${esc(value)} ×</button>`;
    }
  }
  return markup;
}

function currentText(key) {
  const value = filters[key];
  return value === undefined || value === null ? "" : String(value);
}

function filterGroupMarkup(key, offered, open) {
  const chosen = RovovSearch.values(filters[key]);
  const checked = new Set(chosen);
  const summary = labelOf(key) + (chosen.length ? ` · ${chosen.length} selected` : "");
  let markup = `<details class="multi-filter" data-filter-group="${esc(key)}"${open.has(key) ? " open" : ""}><summary>${esc(summary)}</summary>`;
  for (const value of RovovSearch.values([...chosen, ...offered])) {
    markup += `<label><input type="checkbox" data-filter-multi="${esc(key)}" value="${esc(value)}"${checked.has(value) ? " checked" : ""}> ${esc(value)}</label>`;
  }
  return markup + "</details>";
}

// `choices` are values, or [value, text] pairs.
function filterSelectMarkup(key, choices) {
  const current = currentText(key);
  let markup = `<label>${esc(labelOf(key))}<select name="${esc(key)}"><option value="">Any</option>`;
  for (const choice of choices) {
    const [value, text] = Array.isArray(choice) ? choice : [choice, choice];
    markup += `<option value="${esc(value)}"${String(value) === current ? " selected" : ""}>${esc(text)}</option>`;
  }
  return markup + "</select></label>";
}

function filterFormMarkup(open) {
  const facets = (data && data.facets) || {};
  const offered = (key) => RovovSearch.values(facets[key]);
  const group = (key, values) => filterGroupMarkup(key, values === undefined ? offered(key) : values, open);
  const select = filterSelectMarkup;
  const formats = Array.isArray(data.formats) ? RovovSearch.values(data.formats) : ["PSD", "JPEG", "PNG", "MP4", "TIFF"];
  return [
    group("favoritedBy", sharedFavoriteLists),
    select("creationOrigin", options.creationOrigin.filter(Boolean)),
    ...["locations", "fauna", "flora", "objects", "materials", "groups", "lore", "environments", "colors", "objectives", "techniques", "tags"].map((key) => group(key)),
    group("kind", options.kind),
    ...["species", "characters", "artists", "studios", "projects", "styles"].map((key) => group(key)),
    select("status", options.status),
    select("format", formats),
    select("layered", [["true", "Layered source available"]]),
    select("minCompletion", ["50", "70", "80", "90", "100"].map((v) => [v, v + "%"])),
    select("quality", options.quality),
    group("platforms"),
    select("performance", options.performance),
    select("milestoneRelation", options.milestoneRelation.filter(Boolean)),
    `<label>${esc(labelOf("milestone"))}<input type="text" name="milestone" placeholder="Exact milestone name" value="${esc(currentText("milestone"))}"></label>`,
    `<div class="filter-dates" role="group" aria-label="Artwork dates"><span>Artwork dates</span>`
      + `<input type="date" name="from" aria-label="Artwork date from" value="${esc(currentText("from"))}">`
      + `<input type="date" name="to" aria-label="Artwork date through" value="${esc(currentText("to"))}"></div>`,
  ].join("");
}

function renderFilterForm() {
  const form = $("#filters");
  const open = new Set();
  for (const group of form.querySelectorAll("details[data-filter-group][open]")) open.add(group.getAttribute("data-filter-group"));
  form.innerHTML = filterFormMarkup(open);
}

// Draws one catalogue answer.
function render() {
  $("#include-ai").checked = filters.ai === "true";
  $("#meaning-search").checked = filters.meaning === "true";
  $("#preview-scope").value = filters.preview || "all";
  $("#library-scope").value = filters.visual === "true" ? "visual" : "all";

  const footer = $(".sidebar-footer small");
  const footerText = sidebarFooterText();
  if (footer && footerText !== null) footer.textContent = footerText;

  $("#total").textContent = String(data.total);
  const review = $("#review-count");
  review.textContent = String(data.reviewCount);
  review.title = "In the entire catalog";

  const count = data.assets.length;
  $("#result-count").textContent = String(count);
  $("#load-more").hidden = data.hasMore !== true;
  $("#result-label").textContent = resultLabel();
  const empty = $("#empty");
  empty.hidden = count > 0;
  const heading = empty.querySelector("h2");
  if (heading) heading.textContent = isFavoritesView() ? "No favorites in this list yet" : "No assets match this search";

  renderFilterForm();
  renderGrid();
  renderSelection();
  $("#active-filters").innerHTML = chipsMarkup();
}

// ---- Selection -----------------------------------------------------------------------------------

function renderSelection() {
  const count = selected.size;
  $("#add-to-basket").disabled = count === 0;
  const compare = $("#compare-selected");
  compare.disabled = count < catalogueLimits.compareMin || count > catalogueLimits.compareMax;
  compare.title = "Select 2–4 images to compare";
  $("#selection-count").textContent = count ? `${count} selected` : "";
  const bulk = $("#bulk");
  bulk.disabled = count < 1 || count > catalogueLimits.bulkEdit || roleIsOneOf(window.studioRole, "viewer") || !selectionWritable();
  if (count > catalogueLimits.bulkEdit) bulk.title = "Select up to 500 images per atomic edit.";
  else bulk.removeAttribute("title");
  const assets = data ? data.assets : [];
  $("#select-all").textContent = assets.length > 0 && assets.every((asset) => selected.has(asset.id)) ? "Clear selection" : "Select loaded";
}

// The loaded records of the selection, in loaded order.
function selectedRecords() {
  return data ? data.assets.filter((asset) => selected.has(asset.id)) : [];
}

function selectionWritable() {
  if (assetWrites.underway.size === 0 && assetWrites.last.size === 0) return true;
  return selectedRecords().every(recordWritable);
}

function toggleSelectAll() {
  const assets = data ? data.assets : [];
  if (selected.size === assets.length) selected.clear();
  else for (const asset of assets) selected.add(asset.id);
  renderGrid();
  renderSelection();
}

// ---- Controls and keys ---------------------------------------------------------------------------

function showSearch() {
  $("#search").value = filters.q ? String(filters.q) : "";
  $("#sort").value = filters.sort || (filters.q ? "relevance" : "newest");
}

function searchTyped() {
  clearTimeout(searchTimer);
  const text = $("#search").value;
  filters.q = text;
  if (text !== "") {
    $("#sort").value = "relevance";
    filters.sort = "relevance";
  }
  searchTimer = setTimeout(refresh, filters.meaning === "true" ? catalogueLimits.meaningDelayMs : catalogueLimits.searchDelayMs);
}

function showAllAssets() {
  filters = {
    visual: $("#library-scope").value === "visual" ? "true" : "false",
    preview: $("#preview-scope").value === "ready" ? "ready" : "all",
  };
  $("#search").value = "";
  refresh();
}

function showQuickView(view) {
  filters = {
    visual: filters.visual ? filters.visual : "false",
    preview: filters.preview ? filters.preview : "all",
    status: view === "review" ? "In review" : "Approved",
  };
  $("#search").value = "";
  refresh();
}

function filterFormChanged(event) {
  const control = event.target;
  if (control instanceof HTMLInputElement && control.type === "checkbox" && control.hasAttribute("data-filter-multi")) {
    RovovSearch.toggle(filters, control.getAttribute("data-filter-multi"), control.value);
    const match = $("#tag-match");
    filters.tagMatch = match ? match.value : "all";
  } else if (control.name) {
    filters[control.name] = control.value;
  } else {
    return;
  }
  refresh();
}

function chipPressed(event) {
  const chip = event.target instanceof Element ? event.target.closest("[data-remove]") : null;
  if (!chip) return;
  RovovSearch.toggle(filters, chip.getAttribute("data-remove"), chip.getAttribute("data-remove-value"));
  showSearch();
  refresh();
}

function inField() {
  const focus = document.activeElement;
  return Boolean(focus && focus.matches("input, textarea, select"));
}

function pageKey(event) {
  // A key that a handler nearer to where it was pressed has taken (the grid moving its focus) does
  // nothing more here: one key press, one effect.
  if (event.defaultPrevented) return;
  const dialogOpen = Boolean(document.querySelector("dialog[open]"));
  if (event.key === "/" && !event.ctrlKey && !event.metaKey && !event.altKey && !inField()) {
    event.preventDefault();
    $("#search").focus();
  } else if (event.key === "Escape" && !dialogOpen) {
    closeInspector();
  } else if ((event.key === "ArrowLeft" || event.key === "ArrowRight") && active !== null && active !== undefined && !dialogOpen && !inField()) {
    const assets = data ? data.assets : [];
    const at = assets.findIndex((asset) => asset.id === active);
    const neighbour = event.key === "ArrowRight" ? assets[at + 1] : at >= 0 ? assets[at - 1] : undefined;
    if (!neighbour) return;
    event.preventDefault();
    inspect(neighbour);
  }
}

function bindCatalogueControls() {
  $("#search").addEventListener("input", searchTyped);
  $("#sort").addEventListener("change", () => {
    filters.sort = $("#sort").value;
    refresh();
  });
  $("#all").addEventListener("click", showAllAssets);
  for (const button of document.querySelectorAll("[data-quick]")) {
    button.addEventListener("click", () => showQuickView(button.getAttribute("data-quick")));
  }
  $("#library-scope").addEventListener("change", (event) => {
    filters.visual = event.target.value === "visual" ? "true" : "false";
    refresh();
  });
  $("#preview-scope").addEventListener("change", (event) => {
    filters.preview = event.target.value === "ready" ? "ready" : "all";
    refresh();
  });
  $("#meaning-search").addEventListener("change", (event) => {
    filters.meaning = event.target.checked ? "true" : "";
    refresh();
  });
  $("#retry-boot").addEventListener("click", () => {
    $("#retry-boot").hidden = true;
    $("#boot-status").textContent = "Opening your studio library…";
    refresh();
  });
  $("#load-more").addEventListener("click", loadMore);
  $("#select-all").addEventListener("click", toggleSelectAll);
  $("#close-compare").addEventListener("click", () => $("#compare-dialog").close());
  const form = $("#filters");
  form.addEventListener("change", filterFormChanged);
  form.addEventListener("submit", (event) => event.preventDefault());
  $("#active-filters").addEventListener("click", chipPressed);
  bindCardControls($("#grid"));
  document.addEventListener("keydown", pageKey);
  document.addEventListener("visibilitychange", () => {
    if (document.hidden) pageBuffer.clear();
    else prepareNextPage();
  });
  window.addEventListener("pagehide", (event) => {
    if (event.persisted) previewSurface.suspend();
    else previewSurface.close();
  });
  window.addEventListener("pageshow", () => previewSurface.schedule());
}

// ---- Inspector -------------------------------------------------------------------------------------

// Sequence number of the latest inspect or close: answers of older ones are dropped.
var historyRequest = 0;
// The last record the panel rendered.
window.inspectedAsset = null;

// List fields of the catalogue's metadata that the image record does not edit.
const catalogueListFields = Object.freeze(["projects", "products", "platforms", "tags"]);
// The list fields that the panel joins with ", " and the editor splits at commas: those of the keys
// in `labels`, in its order, that are list fields of the record or of the catalogue.
const arrays = Object.freeze(Object.keys(labels).filter((key) => listFieldKeys.includes(key) || catalogueListFields.includes(key)));

const isEmptyValue = (value) => value === undefined || value === null || value === "" || (Array.isArray(value) && value.length === 0);
const sameJson = (a, b) => JSON.stringify(a) === JSON.stringify(b);
const listText = (value) => (Array.isArray(value) ? value.join(", ") : value === undefined || value === null ? "" : String(value));

function metaRow(name, value) {
  const text = isEmptyValue(value) ? "Unspecified" : listText(value);
  return `<div class="meta-row"><span>${esc(name)}</span>${esc(text)}</div>`;
}

// A link taken from server data is offered only when it leads to a web page.
function webLink(address) {
  try {
    const url = new URL(String(address), location.href);
    return url.protocol === "http:" || url.protocol === "https:" ? url.href : null;
  } catch {
    return null;
  }
}

const fileName = (path) => String(path ?? "").split(/[/\\]/).pop();

// A byte count in 1024-based units with one decimal, as the folder browser and the inspector overlay
// show sizes; the unit is chosen before rounding (1048575 bytes: 1024.0 KB). Empty for anything that
// is not a count.
function binarySize(bytes) {
  if (typeof bytes !== "number" || !Number.isFinite(bytes) || bytes < 0) return "";
  if (bytes < 1024) return `${Math.round(bytes)} B`;
  const units = ["KB", "MB", "GB", "TB"];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value.toFixed(1)} ${units[unit]}`;
}

function layersText(layered) {
  if (layered === 1) return "Layered";
  if (layered === 0) return "Flattened";
  return "Layers unknown";
}

function fileMarkup(asset, file) {
  const recovery = file.quarantinePath ? String(file.quarantinePath) : "";
  const hostPath = recovery || String(file.path ?? "");
  const protection = file.protected
    ? "Protected original copy available"
    : recovery
      ? "Recoverable copy available"
      : "External original only · earlier bytes are not protected by Rovov";
  let markup = `<div class="file"><strong>${esc(fileName(file.path))}</strong>`
    + `<small>${esc(file.format)} · ${esc(file.role)} · ${layersText(file.layered)}</small>`
    + `<code>${esc(file.path)}</code>`
    + (recovery ? `<small>${esc("Recovery copy: " + recovery)}</small>` : "")
    + `<small>${protection}</small>`;
  if (file.revisionPreview) {
    markup += `<button type="button" data-revision-preview="${esc(file.id)}">View this revision</button>`;
  }
  if (!asset.demo) {
    markup += `<div class="file-actions">`
      + `<button type="button" data-copy-path="${esc(hostPath)}">Copy file path</button>`
      + `<button type="button" class="primary" data-host-path="${esc(hostPath)}" data-host-action="open"${recovery ? " disabled" : ""}>Open</button>`
      + `<button type="button" data-host-path="${esc(hostPath)}" data-host-action="reveal">Reveal in Finder</button>`
      + `<a data-download-file="${esc(file.id)}" href="/api/original/${esc(encodeURIComponent(file.id))}" download>Download original ↗</a>`
      + `</div>`;
  }
  return markup + `</div>`;
}

function revisionsMarkup(asset) {
  return asset.revisions.map((revision) => {
    const files = asset.files.filter((file) => file.revision_id === revision.id);
    return `<div class="revision"><b>${esc(revision.label)}</b>`
      + `<small>${esc(revision.created)} · ${esc(revision.note)}</small>`
      + files.map((file) => fileMarkup(asset, file)).join("")
      + `</div>`;
  }).join("");
}

// The panel's content for one asset record, in display order.
function inspectorMarkup(asset) {
  const m = asset.metadata;
  const role = window.studioRole;
  const source = asset.demo ? "DEMO" : String(asset.source ?? "").toUpperCase();
  const pills = [m.kind, ...(Array.isArray(m.styles) ? m.styles : [])].filter((value) => !isEmptyValue(value));
  const completion = isEmptyValue(m.completion) ? "Completion unspecified" : m.completion + "%";
  const approval = asset.metadataApproval && asset.metadataApproval.state;
  const milestone = isEmptyValue(m.milestone) ? "" : [m.milestoneRelation, m.milestone].filter((v) => !isEmptyValue(v)).join(" ");
  const evidence = isEmptyValue(m.evidence) ? null : webLink(m.evidence);
  let markup = `<div class="inspector-top"><span>${esc("ASSET / " + source)}</span>`
    + `<button type="button" id="close-inspector" aria-label="Close inspector">×</button></div>`
    + `<button type="button" class="art" id="expand-preview" aria-label="Expand preview">${art(asset)}</button>`
    + `<h2>${esc(m.title)}</h2>`;
  if (asset.sourceState && !isEmptyValue(asset.sourceState.state)) {
    markup += `<p class="source-warning">${esc(sourceStateLabel(asset.sourceState.state))}</p>`;
  }
  markup += `<div>${pills.map((pill) => `<span class="pill">${esc(pill)}</span>`).join("")}</div>`
    + favoritePicker(asset);
  if (asset.sourceState && asset.sourceState.state === "changed") {
    markup += `<button type="button" id="accept-source-revision" class="primary">Accept source as new revision</button>`;
  }
  markup += `<button type="button" id="copy-asset-link">Copy link to image</button>`
    + `<button type="button" id="edit-one" class="primary edit-action">Edit metadata</button>`
    + `<button type="button" id="teach-one" class="edit-action">✧ Describe / tag this image</button>`
    + metaRow("Creation origin", m.creationOrigin)
    + metaRow("Metadata verification", isEmptyValue(approval) ? "Needs review" : approval);
  if (roleIsOneOf(role, "admin", "reviewer")) {
    markup += `<button type="button" id="verify-metadata">Verify current metadata</button>`
      + `<button type="button" id="verify-teaching">Verify teaching references</button>`;
  }
  markup += metaRow("Approval · Completion", `${isEmptyValue(m.status) ? "Unspecified" : m.status} · ${completion}`);
  for (const key of [...arrays, "created", "quality", "applicability", "performance"]) {
    if (!isEmptyValue(m[key])) markup += metaRow(labelOf(key), m[key]);
  }
  markup += `<details class="quiet-fields"><summary>Other metadata · empty fields omitted</summary>`
    + `<p>Use Describe / tag this image to complete missing fields.</p></details>`
    + metaRow("Milestone", milestone);
  if (!isEmptyValue(m.evidence)) {
    markup += `<div class="meta-row"><span>${esc(labelOf("evidence"))}</span>`
      + (evidence
        ? `<a href="${esc(evidence)}" target="_blank" rel="noopener noreferrer">Campaign / test evidence ↗</a>`
        : esc(m.evidence))
      + `</div>`;
  }
  markup += metaRow("Notes", m.notes)
    + `<h3>REVISIONS &amp; FILES</h3>`
    + revisionsMarkup(asset)
    + `<p class="muted">${asset.demo
      ? "Demo files are illustrative paths. No original media is attached."
      : "Source files remain unchanged by indexing. Native opening uses your installed application; edits there can change the source."}</p>`
    + `<h3>EDIT HISTORY</h3><div id="history" class="muted">Loading…</div>`;
  return markup;
}

function historyMarkup(entries) {
  if (!entries.length) return "No metadata edits yet.";
  return entries.map((entry) => {
    const before = (entry && entry.before) || {};
    const after = (entry && entry.after) || {};
    const lines = Object.keys(after)
      .filter((key) => !sameJson(after[key], before[key]))
      .map((key) => `<div>${esc(labelOf(key))}: ${esc(listText(after[key]))}</div>`)
      .join("");
    const at = new Date(entry && entry.at).toLocaleString();
    return `<div class="history-entry">${lines}<small>${esc(entry && entry.actor)} · ${esc(at)}</small></div>`;
  }).join("");
}

const inspectCurrent = (ticket, id) => ticket === historyRequest && active === id;

// Opens or refreshes the panel for an asset (only its id is needed). Failures are reported here;
// `after` is the status line's report of a write this read follows, which a failure is added to.
async function inspect(asset, after) {
  const started = performance.now();
  const id = asset.id;
  active = id;
  const ticket = ++historyRequest;
  let record;
  try {
    record = await readRecords("/api/assets/" + encodeURIComponent(id), undefined, (read) => [read]);
  } catch (failure) {
    if (isAbort(failure)) return;
    if (after === undefined) toast(failureMessage(failure), true);
    else reportReadAfterWrite(after, "The asset could not be read again", failure);
    return;
  }
  if (!inspectCurrent(ticket, id)) return;
  window.inspectedAsset = record;
  rovovNavigate(addressWithAsset(record.id));
  showInspectorPanel(record, started);
  let entries;
  try {
    entries = await api("/api/history/" + encodeURIComponent(id));
  } catch (failure) {
    if (inspectCurrent(ticket, id) && !isAbort(failure)) $("#history").textContent = failureMessage(failure);
    return;
  }
  if (inspectCurrent(ticket, id)) $("#history").innerHTML = historyMarkup(Array.isArray(entries) ? entries : []);
}

// The page URL of the current search with this asset open (or with none for null).
function addressWithAsset(id) {
  const url = new URL(location.href);
  url.searchParams.delete("asset");
  if (id !== null && id !== undefined) url.searchParams.append("asset", String(id));
  return url.href;
}

function showInspectorPanel(record, requestedAt) {
  const panel = $("#inspector");
  panel.innerHTML = inspectorMarkup(record);
  const slot = panel.querySelector("#expand-preview img[data-preview-src]");
  if (slot && requestedAt !== undefined) slot.setAttribute("data-preview-requested-at", String(Math.round(requestedAt)));
  bindInspectorControls(panel, record);
  panel.hidden = false;
  document.body.classList.add("inspector-open");
  observeVisiblePreviews();
}

// The identity may arrive after the panel was drawn: draw it again for the role, keeping its history.
function redrawInspectorForRole() {
  const panel = $("#inspector");
  const record = window.inspectedAsset;
  if (panel.hidden || !record || record.id !== active) return;
  const history = $("#history");
  showInspectorPanel(record);
  if (history) $("#history").replaceWith(history);
}

function closeInspector() {
  const was = active;
  active = null;
  rovovNavigate(addressWithAsset(null));
  historyRequest += 1;
  $("#inspector").hidden = true;
  document.body.classList.remove("inspector-open");
  if (was === null || was === undefined) return;
  const card = [...$("#grid").querySelectorAll(".card")].find((c) => c.getAttribute("data-id") === String(was));
  const picture = card && card.querySelector(".art");
  if (picture) picture.focus({ preventScroll: true });
}

// ---- Inspector actions -----------------------------------------------------------------------------

// The panel's controls that write the record: closed to viewers (all but verification, which only
// reviewers and administrators are offered), and to everyone while the record may be stale.
function lockRecordControls(panel, record) {
  const viewer = roleIsOneOf(window.studioRole, "viewer");
  const writable = recordWritable(record);
  for (const [id, roleAllows] of [["edit-one", !viewer], ["teach-one", !viewer], ["accept-source-revision", !viewer], ["verify-metadata", true]]) {
    const control = panel.querySelector("#" + id);
    if (control) control.disabled = !roleAllows || !writable;
  }
}

function bindInspectorControls(panel, record) {
  const button = (id) => panel.querySelector("#" + id);
  lockRecordControls(panel, record);
  button("close-inspector").addEventListener("click", closeInspector);
  button("expand-preview").addEventListener("click", () => showLargePreview(record));
  button("edit-one").addEventListener("click", () => {
    if (recordWritable(record)) openEditor([record]);
  });
  button("teach-one").addEventListener("click", () => {
    const open = window.openImageRecord;
    if (typeof open !== "function" || !recordWritable(record)) return;
    Promise.resolve(open(record)).catch(() => {});
  });
  button("copy-asset-link").addEventListener("click", () =>
    copyText(location.origin + "/?asset=" + encodeURIComponent(record.id), "Image link copied.", "Unable to copy the link."));
  if (button("verify-metadata")) button("verify-metadata").addEventListener("click", () => verifyMetadata(record));
  if (button("verify-teaching")) {
    button("verify-teaching").addEventListener("click", () => {
      const verify = window.openReferenceVerification;
      if (typeof verify !== "function") return;
      Promise.resolve()
        .then(() => verify(record))
        .catch((failure) => toast(failureMessage(failure), true));
    });
  }
  const accept = button("accept-source-revision");
  if (accept) accept.addEventListener("click", () => acceptSourceRevision(record));
  bindFavoritePickers(panel);
  for (const copy of panel.querySelectorAll("[data-copy-path]")) {
    copy.addEventListener("click", () => copyText(copy.getAttribute("data-copy-path"), "File path copied.", "Copy from the file path shown below."));
  }
  for (const host of panel.querySelectorAll("[data-host-path]")) {
    const command = host.getAttribute("data-host-action") === "open" ? "open_file" : "reveal_file";
    host.addEventListener("click", () => desktopAction(command, host.getAttribute("data-host-path")));
  }
  for (const link of panel.querySelectorAll("[data-download-file]")) {
    link.addEventListener("click", (event) => {
      event.preventDefault();
      downloadOriginal(link.getAttribute("data-download-file"));
    });
  }
  for (const view of panel.querySelectorAll("[data-revision-preview]")) {
    view.addEventListener("click", () => showRevisionPreview(record, view.getAttribute("data-revision-preview")));
  }
}

async function copyText(text, done, failed) {
  try {
    await navigator.clipboard.writeText(text);
    toast(done);
  } catch {
    toast(failed, true);
  }
}

// Asks the server where the original is, then downloads it under the server's name. Only an
// address of this page's own origin is followed.
async function downloadOriginal(fileId) {
  try {
    const answer = await api("/api/original-check/" + encodeURIComponent(fileId));
    if (!answer || typeof answer.url !== "string" || answer.url === "") throw new Error("The server gave no address for the original.");
    const url = new URL(answer.url, location.href);
    if (url.origin !== location.origin) throw new Error("The original is offered from another address and was not downloaded.");
    const link = document.createElement("a");
    link.href = url.href;
    link.download = answer.name === undefined || answer.name === null ? "" : String(answer.name);
    link.hidden = true;
    document.body.append(link);
    link.click();
    link.remove();
  } catch (failure) {
    toast(failureMessage(failure), true);
  }
}

// A press while the record's write is under way, or before the record was read again, sends nothing.
async function verifyMetadata(record) {
  if (!recordWritable(record)) return;
  const done = "Current metadata verified. Favorites do not invalidate it.";
  try {
    await writeAssets([record.id], () => api("/api/metadata/verify", { id: record.id, version: record.version }));
  } catch (failure) {
    toast(failureMessage(failure), true);
    return;
  }
  toast(done);
  // The panel may have moved on while the server verified; it stays with the asset now open.
  if (active === record.id) await inspect(record, done);
}

async function acceptSourceRevision(record) {
  if (!recordWritable(record)) return;
  const done = "New source revision queued. Earlier protected copies and previews are retained.";
  try {
    await writeAssets([record.id], () => api("/api/revisions/accept", { id: record.id, version: record.version }));
  } catch (failure) {
    toast(failureMessage(failure), true);
    return;
  }
  toast(done);
  refresh(done);
}

// ---- Large preview ---------------------------------------------------------------------------------

function previewCaption(asset) {
  const media = asset.media || {};
  let note;
  if (asset.demo) note = "Abstract demo placeholder";
  else if (media.video) note = "Video preview · first 30 seconds maximum";
  else if (!isEmptyValue(media.documentNote)) note = String(media.documentNote);
  else if (media.preview) note = "Backup preview · credits unverified";
  else note = "Preview unavailable";
  return `${asset.metadata.title} · ${note} · ${listText(asset.metadata.artists)}`;
}

function openPreviewDialog(markup, caption) {
  $("#large-preview").innerHTML = markup;
  $("#preview-caption").textContent = caption;
  const dialog = $("#preview-dialog");
  if (!dialog.open) dialog.showModal();
  observeVisiblePreviews();
}

function showLargePreview(asset) {
  const media = asset.media || {};
  const markup = media.video
    ? `<video controls autoplay playsinline preload="metadata" poster="${esc(media.thumbnail || media.preview || "")}" src="${esc(media.video)}"></video>`
    : art(asset, true);
  openPreviewDialog(markup, previewCaption(asset));
}

function showRevisionPreview(asset, fileId) {
  const file = asset.files.find((f) => String(f.id) === fileId);
  const revision = file && asset.revisions.find((r) => r.id === file.revision_id);
  const url = "/api/revision-media/" + encodeURIComponent(fileId) + "/preview";
  openPreviewDialog(
    previewSlotMarkup({ thumbnail: url }, asset.metadata.title, { eager: true }),
    `${asset.metadata.title} · ${revision ? revision.label : ""}`,
  );
}

// ---- Metadata editor -------------------------------------------------------------------------------

// The assets in the open editor, and their {id, version} as they were when it opened.
var editing = [];
var editVersions = [];
// Numbers the editor's openings: an answer belongs to the opening whose save sent it.
var editorOpening = 0;
// What each control showed when the editor opened.
var editorShown = new WeakMap();

const editorSkippedKeys = new Set(["preview", "meaning", "visual", "favoritedBy", "format", "layered", "minCompletion", "from", "to"]);
const editorLeadingKeys = new Set(["creationOrigin", "title", "kind", "species", "characters", "artists", "styles", "status"]);

const editorKeys = () => Object.keys(labels).filter((key) => !editorSkippedKeys.has(key));

// The value every edited asset holds for a key, or undefined when they differ.
function sharedValue(assets, key) {
  const first = assets[0] && assets[0].metadata[key];
  return assets.every((asset) => sameJson(asset.metadata[key], first)) ? first : undefined;
}

function editorControl(key, value, bulk) {
  const label = labelOf(key);
  const attributes = `name="${esc(key)}" aria-label="${esc(label)}"${bulk ? " disabled" : ""}`;
  const text = listText(value);
  if (Object.prototype.hasOwnProperty.call(options, key)) {
    const current = value === undefined || value === null ? "" : String(value);
    // A stored choice the list does not offer is shown as it is stored, so the user sees what is
    // there; it stays this record's own and can be changed to any offered choice.
    const offered = current === "" || options[key].includes(current) ? options[key] : [current, ...options[key]];
    const choices = offered
      .map((choice) => `<option value="${esc(choice)}"${choice === current ? " selected" : ""}>${choice === "" ? "Unspecified" : esc(choice)}</option>`)
      .join("");
    return `<select ${attributes}>${choices}</select>`;
  }
  if (key === "notes") return `<textarea ${attributes}>${esc(text)}</textarea>`;
  if (key === "completion") return `<input type="number" min="0" max="100" step="1" ${attributes} value="${esc(text)}">`;
  if (key === "created") return `<input type="date" ${attributes} value="${esc(text)}">`;
  if (key === "evidence") return `<input type="url" ${attributes} value="${esc(text)}">`;
  const placeholder = arrays.includes(key) ? ` placeholder="Comma-separated values"` : "";
  return `<input type="text" ${attributes}${placeholder} value="${esc(text)}">`;
}

function editorField(key, value, bulk) {
  const label = labelOf(key);
  const enable = bulk ? `<input type="checkbox" data-enable="${esc(key)}" aria-label="${esc("Apply " + label)}">` : "";
  return `<label><span class="field-label">${enable}${esc(label)}</span>${editorControl(key, value, bulk)}</label>`;
}

const editorSubmit = () => $("#edit-form").querySelector("[type=submit]");

function openEditor(assets) {
  editorOpening += 1;
  editing = [...assets];
  editVersions = editing.map((asset) => ({ id: asset.id, version: asset.version }));
  const bulk = editing.length > 1;
  $("#bulk-list-mode-label").hidden = !bulk;
  $("#bulk-list-mode").value = "add";
  $("#edit-title").textContent = bulk ? `Edit ${editing.length} assets` : "Edit metadata";
  $("#edit-help").textContent = bulk
    ? "Tick the fields to change. For list fields, choose Add, Remove or Replace. Other fields stay unchanged."
    : "Separate multiple names or tags with commas. Revision files remain attached to the artwork.";
  $("#edit-error").textContent = "";
  // A save of an earlier opening may still be under way; this opening saves on its own.
  editorSubmit().disabled = false;
  let leading = "";
  let more = "";
  for (const key of editorKeys()) {
    const field = editorField(key, sharedValue(editing, key), bulk);
    if (editorLeadingKeys.has(key)) leading += field;
    else more += field;
  }
  $("#edit-fields").innerHTML = leading + `<details class="bulk-more"><summary>More metadata fields</summary>${more}</details>`;
  editorShown = new WeakMap();
  for (const control of $("#edit-fields").querySelectorAll("[name]")) editorShown.set(control, control.value);
  $("#edit-dialog").showModal();
}

// The patch of the enabled fields, in form order.
function editorPatch() {
  const patch = {};
  for (const control of $("#edit-fields").querySelectorAll("[name]")) {
    if (control.disabled) continue;
    const key = control.name;
    if (arrays.includes(key)) patch[key] = control.value.split(",").map((part) => part.trim()).filter(Boolean);
    else if (key === "completion") patch[key] = control.value === "" ? null : Number(control.value);
    else patch[key] = control.value;
  }
  if (editing.length === 1) {
    const current = editing[0].metadata;
    for (const key of Object.keys(patch)) if (sameJson(patch[key], current[key])) delete patch[key];
    // A stored value the form cannot show (a choice it does not offer, a date it cannot hold) is
    // kept unless the user changed that control: saving another field must not overwrite it.
    for (const control of $("#edit-fields").querySelectorAll("[name]")) {
      const key = control.name;
      if (key in patch && control.value === editorShown.get(control) && !isEmptyValue(current[key])) delete patch[key];
    }
  }
  return patch;
}

// The answer belongs to the opening that sent the save: the dialog is closed, or told of a refusal,
// only while that opening is on screen; otherwise the status line reports it.
async function saveEditor(event) {
  event.preventDefault();
  const error = $("#edit-error");
  const patch = editorPatch();
  if (Object.keys(patch).length === 0) {
    error.textContent = "Choose at least one field to apply.";
    return;
  }
  const opening = editorOpening;
  const items = editVersions;
  const listMode = items.length > 1 ? $("#bulk-list-mode").value : "replace";
  const dialog = $("#edit-dialog");
  const shown = () => opening === editorOpening && dialog.open;
  const submit = event.submitter || editorSubmit();
  submit.disabled = true;
  try {
    await writeAssets(items.map((item) => item.id), () => api("/api/bulk", { items, patch, listMode }));
  } catch (failure) {
    reportFailure(failure, error, shown());
    return;
  } finally {
    if (opening === editorOpening) submit.disabled = false;
  }
  if (shown()) {
    error.textContent = "";
    dialog.close();
  }
  const done = `Saved metadata for ${items.length} ${items.length === 1 ? "asset" : "assets"}.`;
  toast(done);
  await refresh(done);
}

// Ticking a field's box in bulk mode lets its value be applied.
function editorFieldToggled(event) {
  const box = event.target;
  if (!(box instanceof HTMLInputElement) || !box.hasAttribute("data-enable")) return;
  const label = box.closest("label");
  const control = label && label.querySelector("[name]");
  if (control) control.disabled = !box.checked;
}

// The browser can only point at an invalid field it can show: open the folded group holding it.
function editorFieldInvalid(event) {
  const group = event.target instanceof Element ? event.target.closest("details") : null;
  if (group) group.open = true;
}

function editSelected() {
  const assets = selectedRecords();
  if (assets.length && assets.every(recordWritable)) openEditor(assets);
}

// ---- Saved searches --------------------------------------------------------------------------------

// Numbers the openings of "Save this search": an answer belongs to the opening whose save sent it.
var searchSaveOpening = 0;

const searchSaveSubmit = () => $("#collection-form").querySelector("[type=submit]");

function openSaveSearch() {
  searchSaveOpening += 1;
  $("#collection-error").textContent = "";
  // A save of an earlier opening may still be under way; this opening saves on its own.
  searchSaveSubmit().disabled = false;
  $("#collection-dialog").showModal();
}

// A late answer leaves a reopened dialog and the name typed there alone, and reports in the status line.
async function saveSearch(event) {
  event.preventDefault();
  const opening = searchSaveOpening;
  const name = $("#collection-name");
  const dialog = $("#collection-dialog");
  const current = () => opening === searchSaveOpening;
  const submit = event.submitter || searchSaveSubmit();
  submit.disabled = true;
  try {
    await api("/api/collections", { name: name.value, filters });
  } catch (failure) {
    reportFailure(failure, $("#collection-error"), current() && dialog.open);
    return;
  } finally {
    if (current()) submit.disabled = false;
  }
  if (current()) {
    if (dialog.open) dialog.close();
    name.value = "";
  }
  const done = "Live collection saved.";
  toast(done);
  await refresh(done);
}

function bindInspectorDialogs() {
  $("#close-preview").addEventListener("click", () => $("#preview-dialog").close());
  $("#preview-dialog").addEventListener("close", (event) => {
    if (!event.target.open) $("#large-preview").replaceChildren(); // not when opened again before this event
  });
  $("#edit-form").addEventListener("submit", saveEditor);
  $("#edit-fields").addEventListener("change", editorFieldToggled);
  $("#edit-fields").addEventListener("invalid", editorFieldInvalid, true);
  $("#cancel-edit").addEventListener("click", () => $("#edit-dialog").close());
  $("#bulk").addEventListener("click", editSelected);
  $("#save-search").addEventListener("click", openSaveSearch);
  $("#cancel-collection").addEventListener("click", () => $("#collection-dialog").close());
  $("#collection-form").addEventListener("submit", saveSearch);
  window.addEventListener("rovov-user", redrawInspectorForRole);
}

bindInspectorDialogs();

// ---- Start -----------------------------------------------------------------------------------------

var previewSurface = new RovovPreviewSurface({ root: document, grid: $("#grid") });
var pageBuffer = new RovovPageBuffer({
  load: (query, signal) => readRecords("/api/catalog?" + query, { signal }, pageRecords),
  onPage: bufferedPageArrived,
});

bindCatalogueControls();
showSearch();
refresh();
