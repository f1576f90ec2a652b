// Delivery: the export basket that the server keeps in the account's personal state, and the export
// dialog (selection check, ZIP export jobs with their receipts, named selections). Globals that other
// scripts read or replace are `var` or `function`.

// ---- The export basket -----------------------------------------------------------------------------

const basketConflictMessage = "Your basket changed on another window. It has been reloaded; repeat your last change.";
const unavailableArtwork = "Unavailable artwork";

// Asset id -> display title, in basket order. An adoption replaces the whole Map.
var exportBasket = new Map();
// The version of the last record adopted or written; `window.lastServerBasket` holds its basket.
var basketVersion = 0;
// The most recently queued basket save.
var basketSaving = Promise.resolve();

// What tells a late adoption from a current one: `edits` counts basket changes the page queued,
// `writes` the basket writes the server accepted, `started`/`committed` number adoptions, and
// `generation` moves whenever an adoption replaced the page's list with a different one.
const basketTracking = { edits: 0, writes: 0, started: 0, committed: 0, generation: 0 };

function basketMark() {
  return { edits: basketTracking.edits, writes: basketTracking.writes };
}

function showBasketCount(count) {
  const counter = $("#basket-count");
  if (counter) counter.textContent = String(count);
}

async function basketTitle(id) {
  try {
    const asset = await api(`/api/assets/${encodeURIComponent(id)}`);
    if (!asset || !asset.metadata) return unavailableArtwork;
    const title = asset.metadata.title;
    return title === undefined || title === null ? "" : String(title);
  } catch {
    return unavailableArtwork;
  }
}

// Adopts a PersonalState as the page's basket once every title has arrived. `since` marks when the
// record was read: an adoption is dropped when the page changed its basket, or the server accepted
// one of its basket writes, after that read, or when a newer adoption landed first, so a reload
// never brings back what the user removed a moment ago. Resolves with whether it was adopted.
async function readServerBasket(state, since = basketMark()) {
  const ticket = ++basketTracking.started;
  const listed = state && Array.isArray(state.basket) ? state.basket.map(String) : [];
  const ids = [...new Set(listed)];
  const titles = await Promise.all(ids.map(basketTitle));
  const stale = ticket < basketTracking.committed
    || since.edits !== basketTracking.edits
    || since.writes !== basketTracking.writes;
  if (stale) return false;
  basketTracking.committed = ticket;
  basketVersion = state.version;
  window.lastServerBasket = state.basket;
  if (!sameJson(ids, [...exportBasket.keys()])) basketTracking.generation += 1;
  exportBasket = new Map(ids.map((id, i) => [id, titles[i]]));
  showBasketCount(exportBasket.size);
  return true;
}

async function initializeBasket() {
  try {
    await studioUserLoaded;
    const state = await api("/api/personal");
    await readServerBasket(state);
  } catch (failure) {
    toast(`Your basket could not load: ${failureMessage(failure)}`, true);
    throw failure;
  }
}

// Queues a save of the basket's ids as they are now. Another window's change is never overwritten:
// the save fails with the conflict message when the server's basket moved away from the one this
// page last adopted or wrote, and when an adoption replaced the page's basket after this save was
// asked for; in both cases the server's basket is adopted.
function saveBasket() {
  const ids = [...exportBasket.keys()];
  const generation = basketTracking.generation;
  basketTracking.edits += 1;
  showBasketCount(ids.length);
  const write = queuePersonalWrite("basket", async (current) => {
    const known = JSON.stringify(window.lastServerBasket || []);
    const moved = current.version !== basketVersion && JSON.stringify(current.basket || []) !== known;
    if (moved || generation !== basketTracking.generation) {
      await readServerBasket(current);
      throw new Error(basketConflictMessage);
    }
    return ids;
  });
  basketSaving = write.then(
    (answer) => {
      basketTracking.writes += 1;
      basketVersion = answer.version;
      window.lastServerBasket = answer.basket;
    },
    (failure) => {
      toast(`Basket not saved: ${failureMessage(failure)}`, true);
      throw failure;
    },
  );
  return basketSaving;
}

// Resolves once the last queued basket save has settled, also one queued while waiting.
async function basketSavesSettled() {
  let last = null;
  while (last !== basketSaving) {
    last = basketSaving;
    await last.catch(() => undefined);
  }
}

const imagesCount = (n) => `${n} ${n === 1 ? "image" : "images"}`;

async function addSelectionToBasket() {
  try {
    await basketInitialized;
    const assets = data && Array.isArray(data.assets) ? data.assets : [];
    for (const asset of assets) {
      if (!selected.has(asset.id)) continue;
      const title = asset.metadata ? asset.metadata.title : undefined;
      exportBasket.set(asset.id, title === undefined || title === null ? "" : String(title));
    }
    const count = exportBasket.size;
    await saveBasket();
    toast(`${imagesCount(count)} in your export basket.`);
  } catch (failure) {
    toast(failureMessage(failure), true);
  }
}

var basketInitialized = initializeBasket();
basketInitialized.catch(() => undefined);

// ---- The export dialog ----------------------------------------------------------------------------

var exportSettings = { format: "jpeg", maxEdge: 2000, targetMB: 2 };
var showArchivedSets = false;
var exportPoll = null;

const exportLimits = Object.freeze({ images: 100, pdfs: 10, preflight: 100, pollMs: 2000 });
const exportFormats = Object.freeze(["jpeg", "webp", "png"]);
const exportEdges = Object.freeze([1280, 1600, 2000]);
const runningExportStates = new Set(["queued", "building", "cancelling"]);
const finishedExportStates = new Set(["ready", "failed", "cancelled"]);
const exportModeLabels = Object.freeze({ preview: "Converted previews", pdf: "Optimized PDFs" });

// `closes` counts the times the user closed the dialog: a render that started before a close leaves
// the dialog alone, so a late refresh never reopens or repaints what the user closed. `requests`
// counts the renders asked for, by whoever asked.
const exportsDialogState = { closes: 0, requests: 0 };
// Functions run after every render of the dialog, also one that stood down.
const exportRenderHooks = [];

const decimalMB = (bytes) => (Number(bytes) / 1e6).toFixed(2);
const orUnknown = (value) => (value === undefined || value === null || value === "" ? "unknown" : value);

function localDateTime(value) {
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? String(value ?? "") : date.toLocaleString();
}

// Archives download only from the page's own server.
function sameOriginDownload(url) {
  try {
    const address = new URL(String(url), location.href);
    return address.origin === location.origin ? address.href : null;
  } catch {
    return null;
  }
}

function stagingOffered() {
  if (!studioUser) return false;
  const studio = studioUser.studio;
  return studio === undefined || studio === null || studio === false;
}

function needsReview(item) {
  if (item.missing) return true;
  const artists = Array.isArray(item.artists) ? item.artists : [];
  return artists.length === 0 || item.status !== "Approved" || item.sourceState === "changed";
}

function preflightLine(item) {
  const name = item.title || item.id;
  const source = item.sourceState ? ` · ${item.sourceState}` : "";
  if (item.missing) return `${name}: unavailable${source}`;
  const artists = Array.isArray(item.artists) && item.artists.length ? item.artists.join(", ") : "No recorded artist";
  return `${name}: ${artists} · ${item.status || "Unreviewed"}${source}`;
}

function basketListMarkup(entries) {
  if (!entries.length) return `<div class="export-basket-list"><p class="muted">Select images in the library and click Add to basket.</p></div>`;
  const rows = entries.map(([id, title]) => {
    const shown = title !== "" ? title : id;
    return `<div><span>${esc(shown)}</span><button type="button" data-remove-basket="${esc(id)}" aria-label="${esc(`Remove ${shown} from basket`)}">×</button></div>`;
  });
  return `<div class="export-basket-list">${rows.join("")}</div>`;
}

function preflightMarkup(items) {
  const lines = items.map((item) => `<p>${esc(preflightLine(item))}</p>`).join("");
  return `<details><summary>Selection check · ${items.filter(needsReview).length} records need review</summary>${lines}`
    + `<p class="muted">Approval and recorded credits are visible context, not a publication-rights clearance.</p></details>`
    + `<button id="copy-export-paths" type="button"${items.length ? "" : " disabled"}>Copy original paths as text</button>`
    + `<p class="muted">Text paths are references for machines with the same storage access; they do not put file attachments on the clipboard.</p>`;
}

function exportOptionsMarkup() {
  const choice = (value, text, current) => `<option value="${esc(value)}"${String(value) === String(current) ? " selected" : ""}>${esc(text)}</option>`;
  const formats = exportFormats.map((f) => choice(f, f.toUpperCase(), exportSettings.format)).join("");
  const edges = exportEdges.map((e) => choice(e, `${e} pixels`, exportSettings.maxEdge)).join("");
  return `<label><input id="export-contact-sheet" type="checkbox"> Include JPEG contact sheets with preview exports</label>`
    + `<div class="export-controls">`
    + `<label>Preview format <select id="export-format">${formats}</select></label>`
    + `<label>Longest edge <select id="export-edge">${edges}</select></label>`
    + `<label>Target MB per image <input id="export-target" type="number" min="0.1" max="10" step="0.1" value="${esc(exportSettings.targetMB)}"></label>`
    + `</div>`;
}

// Which of the dialog's basket actions the number of entries allows.
function basketActionLimits(n) {
  return {
    clear: n >= 1,
    preview: n >= 1 && n <= exportLimits.images,
    original: n >= 1 && n <= exportLimits.images,
    pdf: n >= 1 && n <= exportLimits.pdfs,
    saveSelection: n >= 1 && n <= exportLimits.images,
  };
}

function exportActionsMarkup(n) {
  const allowed = basketActionLimits(n);
  const off = (ok) => (ok ? "" : " disabled");
  return `<div class="service-actions">`
    + `<button id="clear-basket" type="button"${off(allowed.clear)}>Clear basket</button>`
    + `<button id="make-preview-export" type="button" class="primary"${off(allowed.preview)}>Create preview ZIP</button>`
    + `<button id="make-original-export" type="button"${off(allowed.original)}>Create originals ZIP</button>`
    + `<button id="make-pdf-export" type="button"${off(allowed.pdf)}>Optimize PDFs into ZIP</button>`
    + `</div>`
    + `<p class="muted">Up to 100 images / 2 GiB per export. Preview conversions use an already flattened cached image; PNG / WebP cannot recover master transparency or layers. Size targets may reduce dimensions or quality; the receipt reports actual bytes and dimensions. PDF optimization preserves text/vector pages and retains the original if recompression does not help; no fixed target is guaranteed. PDF limits: 10 documents, 64 MiB and 500 pages each. For layers or master detail, use originals for full resolution, layers, transparency or video. Recorded credits accompany each ZIP. A tag is not a rights clearance.</p>`;
}

function selectionMarkup(selection) {
  const id = esc(selection.id);
  const count = Array.isArray(selection.items) ? selection.items.length : 0;
  const buttons = selection.deleted
    ? `<button type="button" data-restore-set="${id}">Restore</button>`
    : `<button type="button" data-open-set="${id}">Add to basket</button><button type="button" data-rename-set="${id}">Rename</button><button type="button" data-archive-set="${id}">Archive</button>`;
  return `<section><strong>${esc(selection.name)}</strong> · ${count} images${selection.deleted ? " · archived" : ""}`
    + `<div class="service-actions">${buttons}</div></section>`;
}

function namedSelectionsMarkup(selections, n) {
  const shown = selections.filter((s) => showArchivedSets || !s.deleted);
  const list = shown.length ? shown.map(selectionMarkup).join("") : `<p class="muted">No saved selections.</p>`;
  return `<details class="legacy-named-sets"><summary>Named selection tools</summary>`
    + `<h3>Named selections</h3>`
    + `<p>Save membership without copying source files. Reopening uses current catalog metadata and reports changed records; delivered revisions are pinned in each export receipt.</p>`
    + `<form id="save-selection-form" class="save-selection-form">`
    + `<label>Selection name <input id="selection-name" type="text" required maxlength="100" placeholder="e.g. Hollowfen pitch picks"></label>`
    + `<button type="submit"${basketActionLimits(n).saveSelection ? "" : " disabled"}>Save basket as selection</button>`
    + `</form>`
    + `<label><input id="show-archived-sets" type="checkbox"${showArchivedSets ? " checked" : ""}> Show archived selections</label>`
    + `<div class="saved-selection-list">${list}</div></details>`;
}

function receiptMarkup(receipt) {
  const files = Array.isArray(receipt.files) ? receipt.files : [];
  const entries = files.map((file) => {
    const dimensions = file.exportDimensions ? ` · ${file.exportDimensions.width} × ${file.exportDimensions.height}` : "";
    const optimization = file.pdfOptimization ? ` · ${file.pdfOptimization.status}` : "";
    const facts = `Metadata version ${orUnknown(file.metadataVersion)} · file ${orUnknown(file.sourceFileId)} · SHA-256 ${orUnknown(file.sha256)}`;
    return `<div><p>${esc(`${file.name} · ${decimalMB(file.bytes)} MB${dimensions}${optimization}`)}</p><small>${esc(facts)}</small></div>`;
  });
  return `<details><summary>Delivery receipt · exact sources and output sizes</summary>${entries.join("")}</details>`;
}

function jobMarkup(job) {
  const id = esc(job.id);
  const mode = exportModeLabels[job.mode] || "Originals";
  const parts = [
    `<strong>${esc(`${job.count} images · ${mode} · ${job.state}`)}</strong>`,
    `<p>${esc(`${localDateTime(job.created)} · expires ${localDateTime(job.expires)}`)}</p>`,
  ];
  if (job.zipBytes !== undefined && job.zipBytes !== null) parts.push(`<p>ZIP: ${esc(decimalMB(job.zipBytes))} MB</p>`);
  if (job.receipt) parts.push(receiptMarkup(job.receipt));
  if (job.error) parts.push(`<p class="form-error">${esc(job.error)}</p>`);
  const actions = [];
  if (job.state === "queued" || job.state === "building") actions.push(`<button type="button" data-cancel-export="${id}">Cancel export</button>`);
  if (job.url) {
    const address = sameOriginDownload(job.url);
    if (address) actions.push(`<a href="${esc(address)}" download>Download ZIP</a>`);
    if (stagingOffered()) actions.push(`<button type="button" data-open-export="${id}">Open staging folder</button>`);
  }
  if (finishedExportStates.has(job.state)) actions.push(`<button type="button" data-delete-export="${id}">Delete staging now</button>`);
  if (actions.length) parts.push(`<div class="service-actions">${actions.join("")}</div>`);
  return `<section class="revision">${parts.join("")}</section>`;
}

function exportsMarkup(entries, jobs, selections, items) {
  const n = entries.length;
  return `<p>Collect images across searches, then download one ZIP for email attachments, Drive upload or another application. Exporting leaves source files in place.</p>`
    + `<p><strong>${imagesCount(n)} in your account’s basket</strong></p>`
    + basketListMarkup(entries)
    + preflightMarkup(items)
    + exportOptionsMarkup()
    + exportActionsMarkup(n)
    + namedSelectionsMarkup(selections, n)
    + `<h3>Your exports</h3><p class="muted">Server staging automatically expires after 24 hours. Downloaded copies are not deleted. On the host PC you can open staging, select the files, then drag or attach them to another application.</p>`
    + (jobs.length ? jobs.map(jobMarkup).join("") : `<p class="muted">No exports yet.</p>`);
}

const listOf = (answer, key) => (answer && Array.isArray(answer[key]) ? answer[key] : []);

// Renders the export dialog from the server's basket, jobs and selections, and opens it modally
// when it is closed. Every re-render of the dialog goes through this global, also the refresh.
// What the surfaces that show the dialog hook into:
// - `exportsDialogState.requests` tells a caller whether anyone asked for a render after it did;
// - `afterExportRender(hook)` runs `hook` after every render (a surface that adds to the dialog);
// - `stillWanted`, for a caller that wants the dialog on screen: when a close reported during the
//   render left the dialog closed, the dialog is rendered once more while `stillWanted()` holds.
async function showExportBasket({ stillWanted } = {}) {
  exportsDialogState.requests += 1;
  await renderExportDialog();
  if (stillWanted && !$("#exports-dialog").open && stillWanted()) await renderExportDialog();
  for (const hook of exportRenderHooks) hook();
}

function afterExportRender(hook) {
  exportRenderHooks.push(hook);
}

async function renderExportDialog() {
  const dialog = $("#exports-dialog");
  const closes = exportsDialogState.closes;
  const wasOpen = dialog.open;
  const wanted = () => closes === exportsDialogState.closes && (!wasOpen || dialog.open);

  await basketInitialized;
  await basketSavesSettled();
  if (!wanted()) return;
  const since = basketMark();
  const state = await api("/api/personal");
  if (!wanted()) return;
  await readServerBasket(state, since);
  if (!wanted()) return;
  clearTimeout(exportPoll);
  exportPoll = null;
  const ids = [...exportBasket.keys()].slice(0, exportLimits.preflight);
  const [jobsAnswer, selectionsAnswer, preflightAnswer] = await Promise.all([
    api("/api/exports"),
    api("/api/selections"),
    api(`/api/exports/preflight?ids=${encodeURIComponent(JSON.stringify(ids))}`),
  ]);
  if (!wanted()) return;
  const jobs = listOf(jobsAnswer, "jobs");
  const items = listOf(preflightAnswer, "items");
  const entries = [...exportBasket];
  const content = $("#exports-content");
  $("#exports-error").textContent = "";
  content.innerHTML = exportsMarkup(entries, jobs, listOf(selectionsAnswer, "selections"), items);
  if (!dialog.open) dialog.showModal();
  bindExportsContent(content, items);
  if (jobs.some((job) => runningExportStates.has(job.state))) queueExportPoll();
}

// Schedules the dialog's next refresh. It waits while a form field anywhere on the page has the
// focus, so a refresh never wipes what the user is typing.
function queueExportPoll() {
  clearTimeout(exportPoll);
  exportPoll = setTimeout(exportPollDue, exportLimits.pollMs);
}

function exportPollDue() {
  exportPoll = null;
  if (!$("#exports-dialog").open) return;
  const focus = document.activeElement;
  if (focus && focus.matches("input, select, textarea")) {
    queueExportPoll();
    return;
  }
  showExportBasket().catch(() => undefined);
}

function showExportsError(failure) {
  $("#exports-error").textContent = failureMessage(failure);
}

// Renders the dialog again; a failure goes into the dialog. Resolves with whether it rendered.
function rerenderExports() {
  return showExportBasket().then(() => true, (failure) => {
    showExportsError(failure);
    return false;
  });
}

// A dialog action that sends one request and re-renders; `done` is the status line's success text.
async function exportsAction(send, done) {
  try {
    await send();
    await showExportBasket();
    if (done) toast(done);
  } catch (failure) {
    showExportsError(failure);
  }
}

// Saves a basket change made in the dialog, then re-renders. A failed save has already said so in
// the status line; the dialog is still drawn again, so that it lists the basket that an export
// would take (after a conflict, the other window's).
async function changeBasketFromDialog(done) {
  let saved = true;
  try {
    await saveBasket();
  } catch {
    saved = false;
  }
  const rendered = await rerenderExports();
  if (saved && rendered && done) toast(done());
}

function readExportSettings() {
  exportSettings = {
    format: $("#export-format").value,
    maxEdge: Number($("#export-edge").value),
    targetMB: Number($("#export-target").value),
  };
}

async function createExport(mode) {
  readExportSettings();
  const buttons = { preview: $("#make-preview-export"), original: $("#make-original-export"), pdf: $("#make-pdf-export") };
  for (const button of Object.values(buttons)) button.disabled = true;
  try {
    await api("/api/exports/create", {
      ids: [...exportBasket.keys()],
      mode,
      options: { ...exportSettings },
      contactSheet: $("#export-contact-sheet").checked,
    });
    await showExportBasket();
    toast("Export queued. You can keep browsing.");
  } catch (failure) {
    showExportsError(failure);
    const allowed = basketActionLimits(exportBasket.size);
    for (const [key, button] of Object.entries(buttons)) button.disabled = !allowed[key];
  }
}

async function copyExportPaths(items) {
  const paths = items.flatMap((item) => (Array.isArray(item.paths) ? item.paths : []));
  try {
    await navigator.clipboard.writeText(paths.join("\r\n"));
    toast("Original paths copied as text.");
  } catch {
    toast("Clipboard access was unavailable.", true);
  }
}

// Puts the available items of a named selection into the basket, unsaved, and resolves with how
// many of its items changed since it was saved and how many are unavailable. The Collections panel
// adds selections through here too.
async function takeNamedSelection(id) {
  const opened = await api(`/api/selections/open?id=${encodeURIComponent(id)}`);
  const items = listOf(opened, "items");
  for (const item of items) {
    if (!item.missing) exportBasket.set(String(item.id), item.title === undefined || item.title === null ? "" : String(item.title));
  }
  return { changed: items.filter((item) => item.changed).length, missing: items.filter((item) => item.missing).length };
}

async function addNamedSelection(id) {
  let taken;
  try {
    taken = await takeNamedSelection(id);
  } catch (failure) {
    showExportsError(failure);
    return;
  }
  await changeBasketFromDialog(() => `Selection added; ${taken.changed} records changed since saving, ${taken.missing} unavailable.`);
}

function openRenameForm(button) {
  const id = button.getAttribute("data-rename-set");
  const section = button.closest("section");
  const name = section ? section.querySelector("strong").textContent : "";
  const form = document.createElement("form");
  form.setAttribute("data-rename-form", id);
  const field = document.createElement("input");
  field.type = "text";
  field.required = true;
  field.maxLength = 100;
  field.value = name;
  field.setAttribute("aria-label", "New selection name");
  const submit = document.createElement("button");
  submit.type = "submit";
  submit.textContent = "Save name";
  form.append(field, submit);
  button.parentElement.after(form);
  button.disabled = true;
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    exportsAction(() => api("/api/selections/change", { id, name: field.value }));
  });
  field.focus();
}

function exportsClicked(target, items) {
  const attr = (name) => target.getAttribute(name);
  if (target.hasAttribute("data-remove-basket")) {
    exportBasket.delete(attr("data-remove-basket"));
    changeBasketFromDialog();
  } else if (target.id === "clear-basket") {
    exportBasket.clear();
    changeBasketFromDialog();
  } else if (target.id === "make-preview-export") createExport("preview");
  else if (target.id === "make-original-export") createExport("original");
  else if (target.id === "make-pdf-export") createExport("pdf");
  else if (target.id === "copy-export-paths") copyExportPaths(items);
  else if (target.hasAttribute("data-cancel-export")) exportsAction(() => api("/api/exports/cancel", { id: attr("data-cancel-export") }));
  else if (target.hasAttribute("data-open-export")) api("/api/exports/open", { id: attr("data-open-export") }).catch(showExportsError);
  else if (target.hasAttribute("data-delete-export")) exportsAction(() => api("/api/exports/remove", { id: attr("data-delete-export") }));
  else if (target.hasAttribute("data-open-set")) addNamedSelection(attr("data-open-set"));
  else if (target.hasAttribute("data-archive-set")) exportsAction(() => api("/api/selections/change", { id: attr("data-archive-set"), restore: false }));
  else if (target.hasAttribute("data-restore-set")) exportsAction(() => api("/api/selections/change", { id: attr("data-restore-set"), restore: true }));
  else if (target.hasAttribute("data-rename-set")) openRenameForm(target);
}

function bindExportsContent(content, items) {
  content.querySelectorAll("button").forEach((button) => {
    if (button.type !== "submit") button.addEventListener("click", () => exportsClicked(button, items));
  });
  for (const id of ["#export-format", "#export-edge", "#export-target"]) content.querySelector(id).addEventListener("change", readExportSettings);
  content.querySelector("#show-archived-sets").addEventListener("change", (event) => {
    showArchivedSets = event.target.checked;
    rerenderExports();
  });
  const form = content.querySelector("#save-selection-form");
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    const name = content.querySelector("#selection-name").value;
    exportsAction(() => api("/api/selections/save", { name, ids: [...exportBasket.keys()] }), "Named selection saved.");
  });
}

function bindExportControls() {
  const dialog = $("#exports-dialog");
  dialog.addEventListener("close", () => {
    // Re-hosting the dialog closes and at once shows it again; that is no close by the user.
    if (dialog.open) return;
    exportsDialogState.closes += 1;
    clearTimeout(exportPoll);
    exportPoll = null;
  });
  $("#close-exports").addEventListener("click", () => dialog.close());
  $("#open-basket").addEventListener("click", () => {
    showExportBasket().catch((failure) => toast(failureMessage(failure), true));
  });
  $("#add-to-basket").addEventListener("click", addSelectionToBasket);
}

bindExportControls();
