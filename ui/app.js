// The page's core: server requests, the status line and the shared tables first, then the catalogue.
// Every later script shares this global scope. Globals that a later script may replace are declared
// with `function` or `var`, and globals of later scripts are reached only when a call needs them.

// ---- Element lookup and escaping -------------------------------------------------------------

function $(selector) {
  return document.querySelector(selector);
}

// Every text that goes into markup built as a string passes through here.
function esc(value) {
  const text = value === undefined || value === null ? "" : String(value);
  return /[&<>"']/.test(text) ? text.replace(/[&<>"']/g, escapeCharacter) : text;
}

function escapeCharacter(c) {
  return c === "&" ? "&amp;" : c === "<" ? "&lt;" : c === ">" ? "&gt;" : c === '"' ? "&quot;" : "&#39;";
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

// ---- Server requests -------------------------------------------------------------------------

// The last successful one-asset metadata write: {id, version, at}, or null.
var lastUndo = null;

// JSON request to the page's own origin. A body means a JSON POST. The answer is read as JSON before
// the status, so the local server's plain-text answers fail with the JSON reader's own error.
async function api(url, body, options) {
  const init = body === undefined
    ? { ...options }
    : { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body), ...options };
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
        await api("/api/undo", offer);
        lastUndo = null;
        toast("Edit undone.");
        if (typeof refresh === "function") refresh();
      } catch (failure) {
        toast(failure.message, true);
      } finally {
        button.disabled = false;
      }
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

// ---- Inspector -------------------------------------------------------------------------------------

// Sequence number of the latest inspect or close: answers of older ones are dropped.
var historyRequest = 0;
// The last record the panel rendered.
window.inspectedAsset = null;

// The list fields that the panel joins with ", " and the editor splits at commas.
const arrays = Object.freeze([
  "locations", "fauna", "flora", "objects", "materials", "groups", "lore", "environments", "colors", "objectives",
  "species", "characters", "artists", "studios", "projects", "products", "styles", "techniques", "platforms", "tags",
]);

const desktopOnlyMessage = "Desktop actions are only available in the Nesk Rovov app.";

const isEmptyValue = (value) => value === undefined || value === null || value === "" || (Array.isArray(value) && value.length === 0);
const sameJson = (a, b) => JSON.stringify(a) === JSON.stringify(b);
const listText = (value) => (Array.isArray(value) ? value.join(", ") : value === undefined || value === null ? "" : String(value));
const isAbort = (failure) => Boolean(failure && failure.name === "AbortError");
const failureMessage = (failure) => (failure && failure.message !== undefined ? failure.message : String(failure));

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
  if (role === "admin" || role === "reviewer") {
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

// Opens or refreshes the panel for an asset (only its id is needed). Failures are reported here.
async function inspect(asset) {
  const started = performance.now();
  const id = asset.id;
  active = id;
  const ticket = ++historyRequest;
  let record;
  try {
    record = await api("/api/assets/" + encodeURIComponent(id));
  } catch (failure) {
    if (!isAbort(failure)) toast(failureMessage(failure), true);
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

function bindInspectorControls(panel, record) {
  const button = (id) => panel.querySelector("#" + id);
  const viewer = window.studioRole === "viewer";
  for (const id of ["edit-one", "teach-one", "accept-source-revision"]) {
    if (viewer && button(id)) button(id).disabled = true;
  }
  button("close-inspector").addEventListener("click", closeInspector);
  button("expand-preview").addEventListener("click", () => showLargePreview(record));
  button("edit-one").addEventListener("click", () => openEditor([record]));
  button("teach-one").addEventListener("click", () => {
    const open = window.openImageRecord;
    if (typeof open !== "function") return;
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
  if (accept) accept.addEventListener("click", () => acceptSourceRevision(accept, record));
  bindFavoritePickers(panel);
  for (const copy of panel.querySelectorAll("[data-copy-path]")) {
    copy.addEventListener("click", () => copyText(copy.getAttribute("data-copy-path"), "File path copied.", "Copy from the file path shown below."));
  }
  for (const host of panel.querySelectorAll("[data-host-path]")) {
    host.addEventListener("click", () => desktopAction(host.getAttribute("data-host-action"), host.getAttribute("data-host-path")));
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

// Open or reveal a file through the desktop host.
async function desktopAction(action, path) {
  const bridge = window.__NESK__;
  if (!bridge || !bridge.core || typeof bridge.core.invoke !== "function") {
    toast(desktopOnlyMessage, true);
    return;
  }
  try {
    await bridge.core.invoke(action === "open" ? "open_file" : "reveal_file", { path });
  } catch (failure) {
    toast(failure && failure.message ? failure.message : String(failure), true);
  }
}

// Asks the server where the original is, then downloads it under the server's name. Only an
// address of this page's own origin is followed.
async function downloadOriginal(fileId) {
  try {
    const answer = await api("/api/original-check/" + encodeURIComponent(fileId));
    const url = new URL(String(answer && answer.url), location.href);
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

async function verifyMetadata(record) {
  try {
    await api("/api/metadata/verify", { id: record.id, version: record.version });
    toast("Current metadata verified. Favorites do not invalidate it.");
  } catch (failure) {
    toast(failureMessage(failure), true);
    return;
  }
  await inspect(record);
}

async function acceptSourceRevision(button, record) {
  button.disabled = true;
  try {
    await api("/api/revisions/accept", { id: record.id, version: record.version });
    toast("New source revision queued. Earlier protected copies and previews are retained.");
  } catch (failure) {
    toast(failureMessage(failure), true);
    button.disabled = false;
    return;
  }
  refresh();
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
    `<img data-preview-src="${esc(url)}" alt="${esc(asset.metadata.title)}" loading="eager" decoding="async">`,
    `${asset.metadata.title} · ${revision ? revision.label : ""}`,
  );
}

// ---- Metadata editor -------------------------------------------------------------------------------

// The assets in the open editor, and their {id, version} as they were when it opened.
var editing = [];
var editVersions = [];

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
    const choices = options[key]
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

function openEditor(assets) {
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
  let leading = "";
  let more = "";
  for (const key of editorKeys()) {
    const field = editorField(key, sharedValue(editing, key), bulk);
    if (editorLeadingKeys.has(key)) leading += field;
    else more += field;
  }
  $("#edit-fields").innerHTML = leading + `<details class="bulk-more"><summary>More metadata fields</summary>${more}</details>`;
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
  }
  return patch;
}

async function saveEditor(event) {
  event.preventDefault();
  const error = $("#edit-error");
  const patch = editorPatch();
  if (Object.keys(patch).length === 0) {
    error.textContent = "Choose at least one field to apply.";
    return;
  }
  const bulk = editing.length > 1;
  const submit = event.submitter || $("#edit-form").querySelector("[type=submit]");
  if (submit) submit.disabled = true;
  try {
    await api("/api/bulk", { items: editVersions, patch, listMode: bulk ? $("#bulk-list-mode").value : "replace" });
    error.textContent = "";
    $("#edit-dialog").close();
    const n = editVersions.length;
    toast(`Saved metadata for ${n} ${n === 1 ? "asset" : "assets"}.`);
    refresh();
  } catch (failure) {
    error.textContent = failureMessage(failure);
  } finally {
    if (submit) submit.disabled = false;
  }
}

// Ticking a field's box in bulk mode lets its value be applied.
function editorFieldToggled(event) {
  const box = event.target;
  if (!(box instanceof HTMLInputElement) || !box.hasAttribute("data-enable")) return;
  const label = box.closest("label");
  const control = label && label.querySelector("[name]");
  if (control) control.disabled = !box.checked;
}

function editSelected() {
  const assets = data ? data.assets.filter((asset) => selected.has(asset.id)) : [];
  if (assets.length) openEditor(assets);
}

// ---- Saved searches --------------------------------------------------------------------------------

function openSaveSearch() {
  $("#collection-error").textContent = "";
  $("#collection-dialog").showModal();
}

async function saveSearch(event) {
  event.preventDefault();
  const name = $("#collection-name");
  const submit = event.submitter || $("#collection-form").querySelector("[type=submit]");
  if (submit) submit.disabled = true;
  try {
    await api("/api/collections", { name: name.value, filters });
    $("#collection-dialog").close();
    name.value = "";
    toast("Live collection saved.");
    refresh();
  } catch (failure) {
    $("#collection-error").textContent = failureMessage(failure);
  } finally {
    if (submit) submit.disabled = false;
  }
}

function bindInspectorDialogs() {
  $("#close-preview").addEventListener("click", () => $("#preview-dialog").close());
  $("#preview-dialog").addEventListener("close", () => $("#large-preview").replaceChildren());
  $("#edit-form").addEventListener("submit", saveEditor);
  $("#edit-fields").addEventListener("change", editorFieldToggled);
  $("#cancel-edit").addEventListener("click", () => $("#edit-dialog").close());
  $("#bulk").addEventListener("click", editSelected);
  $("#save-search").addEventListener("click", openSaveSearch);
  $("#cancel-collection").addEventListener("click", () => $("#collection-dialog").close());
  $("#collection-form").addEventListener("submit", saveSearch);
  window.addEventListener("rovov-user", redrawInspectorForRole);
}

bindInspectorDialogs();
