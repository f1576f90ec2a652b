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
