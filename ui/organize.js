/* The organize dialog: vocabulary and saved-search administration, duplicate review. */
// One dialog hosts every curation tool; each tool replaces the dialog's whole content and heading.
// The tool (or duplicate-review tab) on screen is the dialog's "view". Every tool claims a fresh view
// when it starts, which also ends the refreshes of the view it replaces, and an answer that arrives
// for an older view changes nothing: it neither paints over the new view nor reopens a closed dialog.

// ---- The dialog frame and the view on screen ------------------------------------------------------

// `opening` is the view of a tool started while the dialog was closed, until the dialog shows.
const organizeState = { view: 0, opening: 0 };
const organizeStale = Symbol("organize view left");

// Administrators and librarians curate; before the role is known nobody does.
function canCurate() {
  return isCurator(window.studioRole);
}

function organizationDialog(title) {
  $("#organize-title").textContent = title;
  $("#organize-error").textContent = "";
  const dialog = $("#organize-dialog");
  if (!dialog.open) dialog.showModal();
  organizeState.opening = 0;
}

// Starts a new view of the dialog: the refreshes of the previous view end here.
function claimOrganizeView() {
  organizeState.view += 1;
  organizeState.opening = $("#organize-dialog").open ? 0 : organizeState.view;
  stopRecoveryRefresh();
  const stopPurge = laterGlobal(() => window.stopCleanupPolling);
  if (typeof stopPurge === "function") stopPurge();
  return organizeState.view;
}

// Whether `view` is still the one on screen (and, unless `opened` is false, the dialog still open).
function organizeViewShown(view, opened = true) {
  return view === organizeState.view && (!opened || $("#organize-dialog").open);
}

// Awaits a request made for `view`: its answer (or its failure) counts only while the view is shown;
// otherwise the result is `organizeStale` and nothing is reported.
async function forOrganizeView(view, request, opened = true) {
  try {
    const answer = await request;
    return organizeViewShown(view, opened) ? answer : organizeStale;
  } catch (failure) {
    if (organizeViewShown(view, opened)) throw failure;
    return organizeStale;
  }
}

function showOrganizeError(failure) {
  $("#organize-error").textContent = failureMessage(failure);
}

// A failure of an action taken in `view` goes into the dialog's error line while that view is shown
// (and, unless `opened` is false, the dialog still open), else into the status line. Returns whether
// the view showed it.
function reportOrganizeFailure(view, failure, opened = true) {
  return reportFailure(failure, $("#organize-error"), organizeViewShown(view, opened));
}

// After a write the server accepted: draws the tool of `view` again (while it is on screen) and
// renews the catalogue. Resolves with the first failure of these reads, or null.
async function readAfterWrite(view, redraw) {
  let failure = null;
  if (organizeViewShown(view, false)) {
    try {
      await redraw();
    } catch (error) {
      failure = error;
    }
  }
  const catalogue = await refresh();
  return failure || catalogue.failure || null;
}

// A write the server accepted is reported as done, whatever happened after it: a read that failed
// afterwards is named beside it, never as the write's failure.
function reportAcceptedWrite(view, done, failure) {
  if (!failure) {
    if (done) toast(done);
    return;
  }
  const stale = "The change was applied, but the list could not be refreshed: " + failureMessage(failure);
  if (organizeViewShown(view, false)) {
    if (done) toast(done);
    $("#organize-error").textContent = stale;
  } else {
    toast(done ? done + " " + stale : stale, true);
  }
}

const organizeList = (answer, key) => (answer && Array.isArray(answer[key]) ? answer[key] : []);
const organizeText = (value) => (value === undefined || value === null ? "" : String(value));
const hasOrganizeText = (value) => value !== undefined && value !== null && value !== "";
const mebibytes = (bytes) => (Number(bytes) / 1048576).toFixed(2);
// A size in mebibytes with its unit, or "size unverified" when the server gave none.
const mebibyteSize = (bytes) => (hasOrganizeText(bytes) && Number.isFinite(Number(bytes)) ? `${mebibytes(bytes)} MiB` : "size unverified");

function organizeDateTime(value) {
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? organizeText(value) : date.toLocaleString();
}

// ---- Vocabulary tool ----------------------------------------------------------------------------------

const vocabularyIntro = "Names and aliases point to one canonical concept. Rename keeps the old name as an alias; Merge consolidates synonyms. Every affected image is audited. Conflicting later edits prevent unsafe undo.";

function vocabularyOption(term) {
  return `<option value="${esc(term.id)}">${esc(labelOf(organizeText(term.field)))} · ${esc(term.name)}</option>`;
}

function vocabularyFormMarkup(terms, curator) {
  let markup = `<form id="vocabulary-admin-form">`
    + `<label>Existing entry <select id="vocabulary-source">${terms.map(vocabularyOption).join("")}</select></label>`
    + `<p id="vocabulary-definition" class="muted"></p>`;
  if (curator) {
    markup += `<label>Action <select id="vocabulary-action">`
      + `<option value="rename">Rename · keep the same concept ID</option>`
      + `<option value="merge">Merge into an existing concept</option></select></label>`
      + `<label id="vocabulary-name-label">Canonical name <input id="vocabulary-new-name" type="text" required maxlength="150" autocomplete="off"></label>`
      + `<label id="vocabulary-target-label" hidden>Merge into <select id="vocabulary-target"></select></label>`
      + `<p id="vocabulary-impact" class="muted"></p>`
      + `<div class="service-actions"><button id="apply-vocabulary-change" class="primary" type="submit">Apply change</button></div>`;
  } else {
    markup += `<p class="muted">Library stewards manage canonical names and merges.</p>`;
  }
  return markup + `</form>`;
}

function vocabularyHistoryMarkup(changes) {
  if (!changes.length) return "";
  return `<h3>Recent vocabulary changes</h3>` + changes.map((change, index) => {
    const undone = hasOrganizeText(change.undone_at);
    const button = undone
      ? `<button type="button" data-undo-vocabulary="${esc(change.id)}" data-change-index="${index}" disabled>Undone</button>`
      : `<button type="button" data-undo-vocabulary="${esc(change.id)}" data-change-index="${index}">Undo change</button>`;
    return `<div class="revision"><span>${esc(organizeDateTime(change.at))} · ${esc(change.actor)}</span> <span class="service-actions">${button}</span></div>`;
  }).join("");
}

// Shows the chosen term; for a curator also its name, its merge targets and how many images use it.
async function showVocabularyTerm(view, terms, curator) {
  const source = $("#vocabulary-source");
  const chosen = source.value;
  const term = terms.find((t) => String(t.id) === chosen);
  if (!term) return;
  const aliases = Array.isArray(term.aliases) ? term.aliases.map(organizeText) : [];
  const definition = hasOrganizeText(term.definition) ? organizeText(term.definition) : "No definition yet";
  $("#vocabulary-definition").textContent = definition + (aliases.length ? " · Aliases: " + aliases.join(", ") : "");
  if (!curator) return;
  // The count shown is always the chosen term's: the previous one goes before this one is read.
  $("#vocabulary-impact").textContent = "";
  $("#vocabulary-new-name").value = organizeText(term.name);
  $("#vocabulary-target").innerHTML = terms
    .filter((t) => t !== term && t.field === term.field)
    .map((t) => `<option value="${esc(t.id)}">${esc(t.name)}</option>`)
    .join("");
  const usage = await forOrganizeView(view, api("/api/vocabulary/usage?id=" + encodeURIComponent(organizeText(term.id))), false);
  // A quicker choice of another term has taken the paragraph over.
  if (usage === organizeStale || source.value !== chosen) return;
  $("#vocabulary-impact").textContent = `This entry is linked to ${usage && usage.assets} images. A catalog snapshot is taken before applying the change.`;
}

function chooseVocabularyAction() {
  const merge = $("#vocabulary-action").value === "merge";
  // A merge keeps the target's name: the hidden name box must not hold the submit back.
  $("#vocabulary-new-name").required = !merge;
  $("#vocabulary-name-label").hidden = merge;
  $("#vocabulary-target-label").hidden = !merge;
  $("#apply-vocabulary-change").textContent = merge ? "Merge concepts" : "Rename concept";
}

async function applyVocabularyChange(event, view, terms) {
  event.preventDefault();
  const button = event.submitter || $("#apply-vocabulary-change");
  if (button.disabled) return;
  button.disabled = true;
  const term = terms.find((t) => String(t.id) === $("#vocabulary-source").value);
  const merge = $("#vocabulary-action").value === "merge";
  const typed = $("#vocabulary-new-name").value;
  // The name box is out of sight for a merge; emptied there, it stands for the term's own name.
  const name = merge && typed.trim() === "" && term ? organizeText(term.name) : typed;
  const body = { id: term ? term.id : $("#vocabulary-source").value, name };
  if (merge) {
    const target = terms.find((t) => String(t.id) === $("#vocabulary-target").value);
    body.mergeInto = target ? target.id : $("#vocabulary-target").value;
  }
  let answer;
  try {
    answer = await api("/api/vocabulary/change", body);
  } catch (failure) {
    button.disabled = false;
    reportOrganizeFailure(view, failure, false);
    return;
  }
  // Applied: the button stays disabled until the tool has been read again.
  const failure = await readAfterWrite(view, () => renderVocabulary(view));
  reportAcceptedWrite(view, `Vocabulary updated on ${answer && answer.affected} images. Undo is available in recent changes.`, failure);
}

async function undoVocabularyChange(button, view, change) {
  button.disabled = true;
  try {
    await api("/api/vocabulary/undo", { id: change.id });
  } catch (failure) {
    button.disabled = false;
    reportOrganizeFailure(view, failure, false);
    return;
  }
  const failure = await readAfterWrite(view, () => renderVocabulary(view));
  reportAcceptedWrite(view, "Vocabulary change undone.", failure);
}

function bindVocabularyTool(content, view, terms, changes, curator) {
  const source = content.querySelector("#vocabulary-source");
  if (source) {
    source.addEventListener("change", () => {
      showVocabularyTerm(view, terms, curator).catch(showOrganizeError);
    });
  }
  if (curator && source) {
    content.querySelector("#vocabulary-action").addEventListener("change", chooseVocabularyAction);
    content.querySelector("#vocabulary-admin-form").addEventListener("submit", (event) => applyVocabularyChange(event, view, terms));
  } else if (source) {
    content.querySelector("#vocabulary-admin-form").addEventListener("submit", (event) => event.preventDefault());
  }
  content.querySelectorAll("[data-undo-vocabulary]").forEach((button) => {
    const change = changes[Number(button.getAttribute("data-change-index"))];
    button.addEventListener("click", () => undoVocabularyChange(button, view, change));
  });
}

// Renders the vocabulary tool and opens the dialog only once the terms (and, for a curator, the
// history and the first term's usage) have been read.
async function manageVocabulary() {
  await renderVocabulary(claimOrganizeView());
}

// Draws the vocabulary tool in `view`: at its opening, and again after a change in the same view,
// so that a failed read leaves the content on screen answering as before.
async function renderVocabulary(view) {
  const curator = canCurate();
  const answers = await forOrganizeView(view, Promise.all([
    api("/api/taxonomy"),
    curator ? api("/api/vocabulary/history") : Promise.resolve(null),
  ]), false);
  if (answers === organizeStale) return;
  const terms = organizeList(answers[0], "terms");
  const changes = organizeList(answers[1], "changes");
  const content = $("#organize-content");
  content.innerHTML = `<p>${esc(vocabularyIntro)}</p>`
    + (terms.length ? vocabularyFormMarkup(terms, curator) : `<p class="muted">The vocabulary has no entries yet.</p>`)
    + vocabularyHistoryMarkup(changes);
  bindVocabularyTool(content, view, terms, changes, curator);
  if (terms.length) {
    await showVocabularyTerm(view, terms, curator);
    if (!organizeViewShown(view, false)) return;
  }
  organizationDialog("Vocabulary & aliases");
}

// ---- Saved-search tool -----------------------------------------------------------------------------

function savedSearchMarkup(search, index) {
  const name = organizeText(search.name);
  return `<form data-search-id="${esc(search.id)}" data-search-index="${index}">`
    + `<input type="text" value="${esc(name)}" aria-label="Name for ${esc(name)}" required maxlength="100">`
    + `<span class="service-actions"><button type="submit">Rename</button>`
    + `<button type="button" data-delete-search="${esc(search.id)}">Delete</button></span></form>`;
}

function deletedSearchMarkup(search, index) {
  return `<div class="revision" data-deleted-index="${index}"><span>${esc(search.name)}</span> `
    + `<span class="service-actions"><button type="button" data-restore-search="${esc(search.id)}">Restore</button></span></div>`;
}

function savedSearchesMarkup(searches, deleted) {
  return `<p>Renaming keeps a search’s filters. Deleted searches stay recoverable here.</p>`
    + (searches.length ? searches.map(savedSearchMarkup).join("") : `<p class="muted">No saved searches yet.</p>`)
    + `<h3>Deleted searches</h3>`
    + (deleted.length ? deleted.map(deletedSearchMarkup).join("") : `<p class="muted">No deleted searches.</p>`);
}

// The lists of the saved-search tool with an accepted change applied, for a list that could not be
// read again.
function withSavedSearchChange(searches, deleted, body) {
  const same = (search) => String(search.id) === String(body.id);
  if (body.action === "rename") return { searches: searches.map((s) => (same(s) ? { ...s, name: body.name } : s)), deleted };
  if (body.action === "delete") return { searches: searches.filter((s) => !same(s)), deleted: [...searches.filter(same), ...deleted] };
  return { searches: [...searches, ...deleted.filter(same)], deleted: deleted.filter((s) => !same(s)) };
}

// Sends one change, renews the catalogue (and with it the page's saved searches) and the deleted
// searches, then draws the tool again in the same view. Once the server has accepted the change the
// lists follow it even when a read after it fails, and that failure is named beside the change.
async function changeSavedSearch(view, body, controls, searches, deleted) {
  // A change already on its way for this search is not sent twice.
  if (controls.some((control) => control.disabled)) return;
  for (const control of controls) control.disabled = true;
  try {
    await api("/api/collections/manage", body);
  } catch (failure) {
    for (const control of controls) control.disabled = false;
    reportOrganizeFailure(view, failure);
    return;
  }
  const catalogue = await refresh();
  let failure = catalogue.failure || null;
  let trash = null;
  try {
    trash = await forOrganizeView(view, api("/api/collections/trash"));
  } catch (error) {
    failure = failure || error;
  }
  if (trash === organizeStale || !organizeViewShown(view)) return;
  const applied = withSavedSearchChange(searches, deleted, body);
  drawSavedSearches(view, catalogue.drawn ? organizeList(data, "collections") : applied.searches, trash ? organizeList(trash, "collections") : applied.deleted);
  $("#organize-error").textContent = "";
  if (failure) reportAcceptedWrite(view, "", failure);
}

function bindSavedSearches(content, view, searches, deleted) {
  const change = (body, controls) => changeSavedSearch(view, body, controls, searches, deleted);
  content.querySelectorAll("form[data-search-id]").forEach((form) => {
    const search = searches[Number(form.getAttribute("data-search-index"))];
    const buttons = [...form.querySelectorAll("button")];
    form.addEventListener("submit", (event) => {
      event.preventDefault();
      change({ id: search.id, action: "rename", name: form.querySelector("input").value }, buttons);
    });
    form.querySelector("[data-delete-search]").addEventListener("click", () => change({ id: search.id, action: "delete" }, buttons));
  });
  content.querySelectorAll("[data-deleted-index]").forEach((row) => {
    const search = deleted[Number(row.getAttribute("data-deleted-index"))];
    const restore = row.querySelector("[data-restore-search]");
    restore.addEventListener("click", () => change({ id: search.id, action: "restore" }, [restore]));
  });
}

function drawSavedSearches(view, searches, deleted) {
  const content = $("#organize-content");
  content.innerHTML = savedSearchesMarkup(searches, deleted);
  bindSavedSearches(content, view, searches, deleted);
}

async function manageSavedSearches() {
  const view = claimOrganizeView();
  organizationDialog("Saved searches");
  const content = $("#organize-content");
  if (!canCurate()) {
    content.textContent = "Library stewards manage shared saved searches. You can create a new search from the library.";
    return;
  }
  const trash = await forOrganizeView(view, api("/api/collections/trash"));
  if (trash === organizeStale) return;
  drawSavedSearches(view, organizeList(data, "collections"), organizeList(trash, "collections"));
}

// ---- Duplicate review: the tabs and their page-wide state ---------------------------------------------

var duplicateTab = "exact";
var duplicateMinimum = 3;
var duplicateScope = "visual";
var duplicateOffset = 0;
var duplicatePoll = null;

const duplicateLimits = Object.freeze({ page: 10, removeMax: 100, refreshMs: 2000 });
const runningRecoveryStates = new Set(["queued", "applying"]);
// Operations whose restore awaits its answer: their Restore button stays disabled through refreshes.
const restoresPending = new Set();

function stopRecoveryRefresh() {
  clearTimeout(duplicatePoll);
  duplicatePoll = null;
}

function duplicateNavigation() {
  const tabs = [
    ["exact", "Exact duplicates"],
    ["near", "Near duplicates"],
    ["recovery", "Recoverable removals"],
    ["relink", "Reconnect missing sources"],
  ];
  if (roleIsOneOf(window.studioRole, "admin")) tabs.push(["purge", "Permanent purge"]);
  return `<div class="service-actions duplicate-tabs">` + tabs.map(([tab, label]) =>
    `<button type="button" data-duplicate-tab="${tab}"${tab === duplicateTab ? ` aria-current="page"` : ""}>${label}</button>`,
  ).join("") + `</div>`;
}

function bindDuplicateTabs(content) {
  content.querySelectorAll("[data-duplicate-tab]").forEach((button) => {
    button.addEventListener("click", () => {
      reviewDuplicates(button.getAttribute("data-duplicate-tab")).catch(showOrganizeError);
    });
  });
}

// The renderer of a tab. Near duplicates and the purge are drawn by their own tools when the page
// has them; any other tab name is the exact tab.
function duplicateTabRenderer(tab) {
  if (tab === "purge") {
    const purge = laterGlobal(() => window.reviewPermanentPurge);
    if (typeof purge === "function") return (view) => purge(view);
  }
  if (tab === "near") {
    const near = laterGlobal(() => reviewNearDuplicates);
    if (typeof near === "function") return (view) => near(view);
  }
  if (tab === "relink") return renderRelinkTab;
  if (tab === "recovery") return renderRecoveryTab;
  return renderExactTab;
}

// Only administrators get the purge, whoever asks for it and whatever tab was shown last.
const allowedDuplicateTab = (tab) => (tab === "purge" && window.studioRole !== "admin" ? "exact" : tab);

// What the review shows when it opened and its tab could not be read: the tabs and a way to try again.
function showDuplicateReadFailure(view, tab, failure) {
  const content = $("#organize-content");
  content.innerHTML = duplicateNavigation()
    + `<p class="muted">Duplicate review could not be read.</p>`
    + `<div class="service-actions"><button type="button" data-duplicate-retry>Try again</button></div>`;
  bindDuplicateTabs(content);
  content.querySelector("[data-duplicate-retry]").addEventListener("click", () => {
    reviewDuplicates(tab).catch(showOrganizeError);
  });
  showOrganizeError(failure);
}

// A tab that cannot be read leaves the content on screen, and with it the view it belongs to, so
// that content's buttons keep answering. When the dialog opened for this call there is no such
// content: the failure is shown in the dialog, with a way to try again.
async function reviewDuplicates(tab = duplicateTab) {
  tab = allowedDuplicateTab(tab);
  const previous = { view: organizeState.view, tab: duplicateTab };
  duplicateTab = tab;
  const opening = !$("#organize-dialog").open;
  const view = claimOrganizeView();
  organizationDialog("Duplicate review");
  try {
    await duplicateTabRenderer(tab)(view);
  } catch (failure) {
    if (organizeState.view !== view) throw failure;
    if (opening) {
      showDuplicateReadFailure(view, tab, failure);
      return;
    }
    organizeState.view = previous.view;
    duplicateTab = previous.tab;
    throw failure;
  }
}

// ---- Exact duplicates tab --------------------------------------------------------------------------------

const exactIntro = "Exact matches use the full file’s SHA-256 checksum, including layers and source data. Checksums continue in the background. Choose which physical paths to remove; Rovov rechecks the selected copies and retained copies before moving anything.";

const groupHasOwnPreview = (group) => Boolean(group.preview) || hasOrganizeText(group.text);

function duplicatePreviewMarkup(group) {
  const shown = group.preview || group.viewingPreview;
  if (shown && hasOrganizeText(shown.preview)) {
    const thumbnail = hasOrganizeText(shown.thumbnail) ? shown.thumbnail : shown.preview;
    let markup = `<button type="button" class="duplicate-preview" data-duplicate-preview="${esc(shown.preview)}" data-duplicate-thumbnail="${esc(thumbnail)}">`
      + previewSlotMarkup(shown, "Exact duplicate preview") + `</button>`;
    if (!group.preview) markup += `<p class="muted">Quick view of this exact file. Verified cleanup preview is still being prepared; removal remains unavailable here.</p>`;
    return markup;
  }
  if (hasOrganizeText(group.text)) return `<pre class="duplicate-text">${esc(group.text)}</pre>`;
  return `<p class="muted">Preview is still being prepared. Removal stays unavailable here until this group has a visual or text preview.</p>`;
}

function duplicateFileMarkup(file, admin) {
  const artists = Array.isArray(file.artists) && file.artists.length ? file.artists.map(organizeText).join(", ") : "Uncredited";
  const favorites = Array.isArray(file.favoritedBy) && file.favoritedBy.length ? " · ★ " + file.favoritedBy.map(organizeText).join(", ") : "";
  return `<label class="duplicate-file"><input type="checkbox" value="${esc(file.fileId)}"${admin ? "" : " disabled"}>`
    + `<span>${esc(file.path)}<small>${esc(artists + favorites)}</small></span></label>`;
}

function exactGroupMarkup(group, index, admin) {
  const files = organizeList(group, "files");
  let markup = `<form class="exact-duplicate-group" data-exact-hash="${esc(group.hash)}" data-group-index="${index}">`
    + `<h3>${esc(group.copies)} exact copies · ${mebibytes(group.bytes)} MiB each</h3>`
    + duplicatePreviewMarkup(group)
    + `<div class="duplicate-file-list">${files.map((file) => duplicateFileMarkup(file, admin)).join("")}</div>`;
  if (Number(group.copies) > files.length) {
    markup += `<p class="muted">Showing the first ${files.length} copies. Remove a batch and refresh for the remaining paths.</p>`;
  }
  if (!admin) return markup + `<p class="muted">A studio administrator can remove physical copies after review.</p></form>`;
  return markup
    + `<label>Minimum copies to retain <select class="keep-duplicates">`
    + `<option value="2" selected>Keep at least two physical paths</option><option value="1">Keep at least one physical path</option></select></label>`
    + `<p class="muted">Removing a path can affect projects that reference it. The source stays recoverable; metadata, favorites and history are retained.</p>`
    + `<p class="duplicate-selection">No copies selected.</p>`
    + `<div class="service-actions"><button type="submit" class="primary" disabled>Remove selected copies</button></div></form>`;
}

function exactTabMarkup(groups, hasMore, admin) {
  const choice = (value, current, label) => `<option value="${value}"${String(value) === String(current) ? " selected" : ""}>${label}</option>`;
  return duplicateNavigation()
    + `<p>${esc(exactIntro)}</p>`
    + `<div class="service-actions"><label>Show groups <select id="duplicate-minimum">${choice(3, duplicateMinimum, "3 or more copies")}${choice(2, duplicateMinimum, "2 or more copies")}</select></label>`
    + `<label>File types <select id="duplicate-scope">${choice("visual", duplicateScope, "Images &amp; videos")}${choice("all", duplicateScope, "All files")}</select></label></div>`
    + (groups.length
      ? groups.map((group, index) => exactGroupMarkup(group, index, admin)).join("")
      : `<p class="muted">No matching groups in the fingerprinted files yet. The checksum scan continues independently of previews.</p>`)
    + `<div class="service-actions"><button type="button" id="previous-duplicate-groups"${duplicateOffset === 0 ? " disabled" : ""}>Previous groups</button>`
    + `<button type="button" id="next-duplicate-groups"${hasMore ? "" : " disabled"}>Next groups</button></div>`;
}

const tickedCopies = (form) => [...form.querySelectorAll(".duplicate-file input")].map((box, index) => [box, index]).filter(([box]) => box.checked);

// The page's guard before a removal: 1 to 100 ticked copies, at least the chosen number of paths
// left (unlisted copies count), and a preview or text of the group's own.
function applyRemovalRule(form, group) {
  const count = tickedCopies(form).length;
  const keep = Number(form.querySelector(".keep-duplicates").value);
  const remaining = Number(group.copies) - count;
  form.querySelector(".duplicate-selection").textContent = count >= 1
    ? `${count} selected for recoverable removal; ${remaining} paths remain.`
    : "No copies selected.";
  form.querySelector('button[type="submit"]').disabled =
    !(count >= 1 && count <= duplicateLimits.removeMax && remaining >= keep && groupHasOwnPreview(group));
}

async function removeDuplicateCopies(event, form, group, view) {
  event.preventDefault();
  const button = form.querySelector('button[type="submit"]');
  if (button.disabled) return;
  button.disabled = true;
  const files = organizeList(group, "files");
  const body = {
    hash: group.hash,
    fileIds: tickedCopies(form).map(([, index]) => files[index].fileId),
    keep: Number(form.querySelector(".keep-duplicates").value),
  };
  try {
    await api("/api/duplicates/remove", body);
  } catch (failure) {
    if (reportOrganizeFailure(view, failure)) applyRemovalRule(form, group);
    return;
  }
  await showRecoveryAfter(view, "Copy removal queued. Checksums are rechecked before moving files.");
}

// After a queued removal or restore: the recovery tab, then the message. When the user has moved
// on, or the recovery tab cannot be read, the operation is queued all the same and the status line
// says so.
async function showRecoveryAfter(view, message) {
  if (organizeViewShown(view)) {
    try {
      await reviewDuplicates("recovery");
    } catch (failure) {
      showOrganizeError(failure);
    }
  }
  toast(message);
}

function showDuplicateGroupPreview(button) {
  const media = { thumbnail: button.getAttribute("data-duplicate-thumbnail"), preview: button.getAttribute("data-duplicate-preview") };
  openPreviewDialog(
    previewSlotMarkup(media, "Exact duplicate artwork", { full: true, eager: true }),
    "Exact-byte duplicate group",
  );
}

function rerenderExactTab() {
  reviewDuplicates("exact").catch(showOrganizeError);
}

function bindExactTab(content, view, groups, admin) {
  bindDuplicateTabs(content);
  content.querySelector("#duplicate-minimum").addEventListener("change", (event) => {
    duplicateMinimum = Number(event.target.value) === 2 ? 2 : 3;
    duplicateOffset = 0;
    rerenderExactTab();
  });
  content.querySelector("#duplicate-scope").addEventListener("change", (event) => {
    duplicateScope = event.target.value === "all" ? "all" : "visual";
    duplicateOffset = 0;
    rerenderExactTab();
  });
  content.querySelector("#previous-duplicate-groups").addEventListener("click", () => {
    duplicateOffset = Math.max(0, duplicateOffset - duplicateLimits.page);
    rerenderExactTab();
  });
  content.querySelector("#next-duplicate-groups").addEventListener("click", () => {
    duplicateOffset += duplicateLimits.page;
    rerenderExactTab();
  });
  content.querySelectorAll("button.duplicate-preview").forEach((button) => {
    button.addEventListener("click", () => showDuplicateGroupPreview(button));
  });
  content.querySelectorAll("form.exact-duplicate-group").forEach((form) => {
    const group = groups[Number(form.getAttribute("data-group-index"))];
    if (!admin) {
      form.addEventListener("submit", (event) => event.preventDefault());
      return;
    }
    form.addEventListener("change", () => applyRemovalRule(form, group));
    form.addEventListener("submit", (event) => removeDuplicateCopies(event, form, group, view));
  });
}

async function renderExactTab(view) {
  const query = `minimum=${duplicateMinimum}&offset=${duplicateOffset}&scope=${encodeURIComponent(duplicateScope)}`;
  const answer = await forOrganizeView(view, api("/api/duplicates/exact?" + query));
  if (answer === organizeStale) return;
  const groups = organizeList(answer, "groups");
  const admin = roleIsOneOf(window.studioRole, "admin");
  const content = $("#organize-content");
  content.innerHTML = exactTabMarkup(groups, answer.hasMore === true, admin);
  bindExactTab(content, view, groups, admin);
  observeVisiblePreviews();
}

// ---- Near duplicates tab ---------------------------------------------------------------------------------

var nearOffset = 0;
var nearReviewed = false;

const nearPageSize = 12;
const nearIntro = "Compare similar-looking previews. This is a conservative image-hash match, not proof that files are interchangeable. Crops, small changes, PSD layers, resolution and video motion can matter.";
const nearDecisions = Object.freeze([["a", "Prefer left"], ["b", "Prefer right"], ["both", "Keep both"], ["different", "Different artworks"]]);
const nearRecorded = Object.freeze({ a: "prefer left", b: "prefer right", both: "keep both" });

const nearMedia = (item) => (item && item.media) || {};
// The picture a side shows first: its thumbnail, else its preview.
const nearSource = (item) => (hasOrganizeText(nearMedia(item).thumbnail) ? nearMedia(item).thumbnail : nearMedia(item).preview);

function nearColumnMarkup(item) {
  const side = item || {};
  const artists = Array.isArray(side.artists) && side.artists.length ? side.artists.map(organizeText).join(", ") : "Uncredited";
  const media = nearMedia(side);
  return `<div><button type="button" class="duplicate-preview" data-near-preview="${esc(media.preview)}" data-near-thumbnail="${esc(nearSource(side))}">`
    + previewSlotMarkup(media, side.title) + `</button>`
    + `<h3>${esc(side.title)}</h3><p>${esc(artists)}</p>`
    + `<a href="/?asset=${esc(encodeURIComponent(organizeText(side.id)))}" target="_blank" rel="noopener noreferrer">Inspect metadata and source files</a></div>`;
}

function nearDistanceText(pair) {
  let text = `Visual hash distance: ${organizeText(pair.distance)} / 64`;
  if (hasOrganizeText(pair.decision)) {
    const recorded = Object.prototype.hasOwnProperty.call(nearRecorded, pair.decision) ? nearRecorded[pair.decision] : "different artworks";
    text += " · Recorded: " + recorded;
  }
  return text;
}

function nearPairMarkup(pair, index, role) {
  let markup = `<section class="near-pair"><div class="near-comparison">${nearColumnMarkup(pair.left)}${nearColumnMarkup(pair.right)}</div>`
    + `<div class="service-actions"><button type="button" data-compare-near data-near-index="${index}">Overlay and synchronized zoom</button></div>`
    + `<p>${esc(nearDistanceText(pair))}</p>`;
  if (roleKnown(role) && !roleIsOneOf(role, "viewer")) {
    markup += `<div class="service-actions">` + nearDecisions.map(([decision, label]) =>
      `<button type="button" data-near-index="${index}" data-near-decision="${decision}">${label}</button>`).join("") + `</div>`;
  }
  if (roleIsOneOf(role, "admin")) {
    markup += `<div class="service-actions">`
      + `<button type="button" data-retire-near data-near-index="${index}" data-retire-side="left">Retire left source…</button>`
      + `<button type="button" data-retire-near data-near-index="${index}" data-retire-side="right">Retire right source…</button></div>`;
  }
  return markup + `<p class="muted">Preference buttons keep both files. Retirement is a separate reviewed move into recoverable storage.</p></section>`;
}

function nearTabMarkup(answer, pairs, role) {
  return duplicateNavigation()
    + `<p>${esc(nearIntro)}</p>`
    + `<p>${esc(organizeText(answer.compared))} previews compared so far. Background comparison continues; matching is bounded within similar aspect ratios and candidate buckets.</p>`
    + (hasOrganizeText(answer.error) ? `<p>${esc(answer.error)}</p>` : "")
    + `<label><input type="checkbox" id="show-reviewed-near"${nearReviewed ? " checked" : ""}> Include reviewed pairs</label>`
    + (pairs.length
      ? pairs.map((pair, index) => nearPairMarkup(pair, index, role)).join("")
      : `<p class="muted">No unreviewed near-duplicate pairs in the previews compared so far.</p>`)
    + `<div class="service-actions"><button type="button" id="near-previous"${nearOffset === 0 ? " disabled" : ""}>Previous pairs</button>`
    + `<button type="button" id="near-next"${answer.hasMore === true ? "" : " disabled"}>Next pairs</button>`
    + `<button type="button" id="near-refresh">Refresh comparison progress</button></div>`;
}

function rerenderNearTab() {
  reviewDuplicates("near").catch(showOrganizeError);
}

// Records a decision about one pair; the pair's buttons wait for the answer.
async function decideNearPair(view, pair, decision, buttons) {
  buttons.forEach((button) => { button.disabled = true; });
  try {
    await api("/api/duplicates/near", { a: pair.a, b: pair.b, signatureA: pair.signature_a, signatureB: pair.signature_b, decision });
  } catch (failure) {
    buttons.forEach((button) => { button.disabled = false; });
    reportOrganizeFailure(view, failure);
    return;
  }
  const message = "Comparison saved. Both source files retained.";
  if (!organizeViewShown(view)) {
    toast(message);
    return;
  }
  try {
    await reviewDuplicates("near");
    toast(message);
  } catch (failure) {
    showOrganizeError(failure);
  }
}

function showNearPreview(button) {
  const full = button.getAttribute("data-near-preview");
  if (!full) return;
  openPreviewDialog(
    previewSlotMarkup({ thumbnail: button.getAttribute("data-near-thumbnail"), preview: full }, "Near duplicate artwork", { full: true, eager: true }),
    "Near-duplicate review",
  );
}

// Every button acts on the pair of the render that drew it, whatever the list holds by the time.
function bindNearPair(section, view, pair) {
  section.querySelectorAll("button.duplicate-preview").forEach((button) => {
    button.addEventListener("click", () => showNearPreview(button));
  });
  section.querySelector("[data-compare-near]").addEventListener("click", () => openNearComparison(pair));
  const decisions = [...section.querySelectorAll("[data-near-decision]")];
  decisions.forEach((button) => {
    button.addEventListener("click", () => decideNearPair(view, pair, button.getAttribute("data-near-decision"), decisions));
  });
  section.querySelectorAll("[data-retire-near]").forEach((button) => {
    button.addEventListener("click", () => {
      const retire = window.previewVariantRetirement;
      if (typeof retire === "function") retire(pair, button.getAttribute("data-retire-side")).catch(showOrganizeError);
    });
  });
}

function bindNearTab(content, view, pairs) {
  bindDuplicateTabs(content);
  content.querySelector("#show-reviewed-near").addEventListener("change", (event) => {
    nearReviewed = event.target.checked;
    nearOffset = 0;
    rerenderNearTab();
  });
  content.querySelector("#near-previous").addEventListener("click", () => {
    nearOffset = Math.max(0, nearOffset - nearPageSize);
    rerenderNearTab();
  });
  content.querySelector("#near-next").addEventListener("click", () => {
    nearOffset += nearPageSize;
    rerenderNearTab();
  });
  content.querySelector("#near-refresh").addEventListener("click", rerenderNearTab);
  content.querySelectorAll("section.near-pair").forEach((section, index) => bindNearPair(section, view, pairs[index]));
}

// Called without a view (from outside the tab strip), it opens the near tab as a view of its own.
async function reviewNearDuplicates(view) {
  if (view === undefined) return reviewDuplicates("near");
  const answer = await forOrganizeView(view, api(`/api/duplicates/near?offset=${nearOffset}&reviewed=${nearReviewed}`));
  if (answer === organizeStale) return;
  const pairs = organizeList(answer, "pairs");
  const content = $("#organize-content");
  content.innerHTML = nearTabMarkup(answer || {}, pairs, window.studioRole);
  bindNearTab(content, view, pairs);
  observeVisiblePreviews();
}

// ---- Near-duplicate comparison --------------------------------------------------------------------------

function nearFactsMarkup(item) {
  const media = nearMedia(item);
  const facts = (item && item.facts) || {};
  const format = hasOrganizeText(facts.format) ? organizeText(facts.format) : "Unknown format";
  const size = mebibyteSize(facts.bytes);
  const width = hasOrganizeText(media.width) ? organizeText(media.width) : "?";
  const height = hasOrganizeText(media.height) ? organizeText(media.height) : "?";
  const revision = hasOrganizeText(facts.revision) ? organizeText(facts.revision) : "Revision unspecified";
  const layers = facts.layered === true ? "Layered source" : "Layer information unverified";
  return `<p>${esc(`${format} · ${size} · ${width} × ${height}`)}<br>${esc(`${revision} · ${layers}`)}</p>`;
}

function nearComparisonMarkup(pair) {
  const side = (item) => `<section><div class="near-zoom-pane">${previewSlotMarkup(nearMedia(item), item && item.title, { full: true })}</div>`
    + `<h3>${esc(item && item.title)}</h3>${nearFactsMarkup(item)}</section>`;
  return `<div class="near-comparison-controls">`
    + `<label>Zoom both images <input type="range" id="near-zoom" min="100" max="300" value="100"></label>`
    + `<label><input type="checkbox" id="near-overlay-mode"> Overlay previews</label>`
    + `<label>Overlay mix <input type="range" id="near-overlay-mix" min="0" max="100" value="50"></label></div>`
    + `<div class="near-synchronized">${side(pair.left)}${side(pair.right)}</div>`
    + `<div id="near-overlay-frame" hidden>${previewSlotMarkup(nearMedia(pair.left), "Left preview", { full: true })}`
    + `<img id="near-overlay-top" alt="Right preview overlay" style="opacity: 0.5"></div>`
    + `<p class="muted">These are flattened previews, not a check of source layers, alpha, print resolution or every video frame. Inspect source files before retiring distinct variants.</p>`;
}

// Scrolling one pane scrolls the others to the same offsets. A pane remembers the offsets copied onto
// it (after the browser clamped them), and its scroll event at exactly those offsets is that copy
// arriving, whenever it comes: it is not copied back, so a shorter pane never holds a taller one back.
function synchronizeNearPanes(panes) {
  const copied = new Map();
  panes.forEach((pane) => {
    pane.addEventListener("scroll", () => {
      const echo = copied.get(pane);
      copied.delete(pane);
      if (echo && echo.top === pane.scrollTop && echo.left === pane.scrollLeft) return;
      for (const other of panes) {
        if (other === pane) continue;
        const before = { top: other.scrollTop, left: other.scrollLeft };
        other.scrollTop = pane.scrollTop;
        other.scrollLeft = pane.scrollLeft;
        const after = { top: other.scrollTop, left: other.scrollLeft };
        if (after.top !== before.top || after.left !== before.left) copied.set(other, after);
      }
    });
  });
}

function bindNearComparison(content, pair) {
  const panes = [...content.querySelectorAll(".near-zoom-pane")];
  synchronizeNearPanes(panes);
  content.querySelector("#near-zoom").addEventListener("input", (event) => {
    const width = `${Math.min(300, Math.max(100, Number(event.target.value) || 100))}%`;
    panes.forEach((pane) => pane.querySelectorAll("img").forEach((image) => { image.style.width = width; }));
  });
  content.querySelector("#near-overlay-mode").addEventListener("change", (event) => {
    content.querySelector(".near-synchronized").hidden = event.target.checked;
    content.querySelector("#near-overlay-frame").hidden = !event.target.checked;
  });
  const top = content.querySelector("#near-overlay-top");
  content.querySelector("#near-overlay-mix").addEventListener("input", (event) => {
    top.style.opacity = String(Number(event.target.value) / 100);
  });
  // The overlay's top picture loads on its own, outside the preview scheduler.
  const right = nearMedia(pair.right).preview;
  if (hasOrganizeText(right)) top.src = organizeText(right);
}

function openNearComparison(pair) {
  const content = $("#compare-content");
  content.innerHTML = nearComparisonMarkup(pair);
  bindNearComparison(content, pair);
  const dialog = $("#compare-dialog");
  if (!dialog.open) dialog.showModal();
  observeVisiblePreviews();
}

// ---- Recoverable removals tab -----------------------------------------------------------------------------

const recoveryIntro = "Removed copies stay in recoverable storage on their source volume. This clears the working folder; space is reclaimed only after an administrator’s retention / purge policy is applied. Catalog metadata and history stay intact.";
const recoveryKinds = Object.freeze({ restore: "Restore", retire: "Retire variant" });

function recoveryOperationMarkup(operation, index) {
  const kind = Object.prototype.hasOwnProperty.call(recoveryKinds, operation.kind) ? recoveryKinds[operation.kind] : "Remove copies";
  const selected = operation.details && hasOrganizeText(operation.details.selected) ? operation.details.selected : 0;
  const copies = Number(operation.copies) || 0;
  let markup = `<section class="revision" data-operation-index="${index}"><strong>${esc(kind)} · ${esc(operation.state)}</strong>`
    + `<p>${esc(selected)} selected · ${esc(operation.actor)} · ${esc(organizeDateTime(operation.created))}</p>`;
  if (hasOrganizeText(operation.error)) markup += `<p class="form-error">${esc(operation.error)}</p>`;
  if (copies) {
    markup += `<div class="service-actions"><button type="button" data-show-recovery="${esc(operation.id)}">View ${copies} recovery copies</button>`
      + `<button type="button" data-restore-copies="${esc(operation.id)}"${restoresPending.has(organizeText(operation.id)) ? " disabled" : ""}>Restore original paths</button></div>`;
  }
  return markup + `<div data-recovery-files="${esc(operation.id)}"></div></section>`;
}

function recoveryFileMarkup(file) {
  const media = file.media || {};
  const picture = previewSlotMarkup({ thumbnail: media.thumbnail }, file.title);
  return `<div class="recovery-file">${picture}<div><strong>${esc(file.title)}</strong><br>`
    + `<small><span>Original: ${esc(file.source_path)}</span><br><span>Recovery: ${esc(file.trash_path)}</span></small></div></div>`;
}

// Fills an operation's area with its recovery copies; a failed request leaves it empty.
async function showRecoveryCopies(view, operation, area) {
  let answer;
  try {
    answer = await api("/api/duplicates/recovery?id=" + encodeURIComponent(organizeText(operation.id)));
  } catch {
    return;
  }
  if (!organizeViewShown(view) || !area.isConnected) return;
  area.innerHTML = organizeList(answer, "files").map(recoveryFileMarkup).join("");
  observeVisiblePreviews();
}

// The button stays disabled until the tab is read again after the answer: a restore the server
// queued is not offered twice on the same reading.
async function restoreRecoveryCopies(view, operation, button) {
  const id = organizeText(operation.id);
  if (restoresPending.has(id)) return;
  restoresPending.add(id);
  button.disabled = true;
  try {
    await api("/api/duplicates/restore", { id: operation.id });
  } catch (failure) {
    restoresPending.delete(id);
    // A refresh may have drawn the button anew meanwhile.
    const shown = $(`#organize-content [data-restore-copies="${CSS.escape(id)}"]`);
    if (shown) shown.disabled = false;
    reportOrganizeFailure(view, failure);
    return;
  }
  restoresPending.delete(id);
  await showRecoveryAfter(view, "Restore queued. Existing files will not be overwritten.");
}

function bindRecoveryTab(content, view, operations) {
  bindDuplicateTabs(content);
  content.querySelectorAll("[data-operation-index]").forEach((section) => {
    const operation = operations[Number(section.getAttribute("data-operation-index"))];
    const area = section.querySelector("[data-recovery-files]");
    const show = section.querySelector("[data-show-recovery]");
    if (show) show.addEventListener("click", () => showRecoveryCopies(view, operation, area));
    const restore = section.querySelector("[data-restore-copies]");
    if (restore) restore.addEventListener("click", () => restoreRecoveryCopies(view, operation, restore));
  });
}

// While an operation runs, the tab is drawn again every 2 seconds, as long as it is still the view on
// screen; a failed refresh ends the refreshing.
function scheduleRecoveryRefresh(view) {
  stopRecoveryRefresh();
  duplicatePoll = setTimeout(() => {
    duplicatePoll = null;
    if (!organizeViewShown(view) || duplicateTab !== "recovery") return;
    renderRecoveryTab(view).catch(() => undefined);
  }, duplicateLimits.refreshMs);
}

async function renderRecoveryTab(view) {
  const content = $("#organize-content");
  if (!roleIsOneOf(window.studioRole, "admin")) {
    content.innerHTML = duplicateNavigation() + `<p class="muted">Administrators manage physical source removal and restoration.</p>`;
    bindDuplicateTabs(content);
    return;
  }
  const answer = await forOrganizeView(view, api("/api/duplicates/operations"));
  if (answer === organizeStale) return;
  const operations = organizeList(answer, "operations");
  content.innerHTML = duplicateNavigation()
    + `<p>${esc(recoveryIntro)}</p>`
    + (operations.length
      ? operations.map(recoveryOperationMarkup).join("")
      : `<p class="muted">No physical copies have been removed through Rovov.</p>`);
  bindRecoveryTab(content, view, operations);
  if (operations.some((operation) => runningRecoveryStates.has(operation.state))) scheduleRecoveryRefresh(view);
}

// ---- Reconnect missing sources tab ------------------------------------------------------------------------

const relinkIntro = "These copies have identical fingerprinted bytes. Live copies stay separate. A library steward can reconnect an untouched discovery to a missing source record; existing metadata, favorites and links follow the retained record. A catalog snapshot precedes relinking.";

function relinkCandidateMarkup(copy, candidate, copyIndex, candidateIndex, curator) {
  const offered = curator && Number(copy.version) === 1 && candidate.state === "missing";
  const button = offered
    ? `<span class="service-actions"><button type="button" data-relink-from="${esc(copy.id)}" data-relink-to="${esc(candidate.id)}"`
      + ` data-from-version="${esc(copy.version)}" data-to-version="${esc(candidate.version)}"`
      + ` data-copy-index="${copyIndex}" data-candidate-index="${candidateIndex}">Retain this missing record and reconnect its source</button></span>`
    : "";
  return `<div><span>${esc(candidate.title)} · ${esc(candidate.state)}</span><br><small>${esc(candidate.path)}</small>${button}</div>`;
}

function relinkCopyMarkup(copy, index, curator) {
  return `<section class="revision"><h3>${esc(copy.title)}</h3><small>${esc(copy.path)}</small>`
    + organizeList(copy, "candidates").map((candidate, n) => relinkCandidateMarkup(copy, candidate, index, n, curator)).join("")
    + `</section>`;
}

async function relinkMissingRecord(view, copy, candidate, button) {
  button.disabled = true;
  try {
    await api("/api/relink", { from: copy.id, to: candidate.id, fromVersion: Number(copy.version), toVersion: Number(candidate.version) });
  } catch (failure) {
    button.disabled = false;
    reportOrganizeFailure(view, failure);
    return;
  }
  await refresh();
  try {
    if (organizeViewShown(view)) await reviewDuplicates();
    toast("Source reconnected. Metadata and favorites retained.");
  } catch (failure) {
    showOrganizeError(failure);
  }
}

async function renderRelinkTab(view) {
  organizationDialog("Duplicate review");
  const answer = await forOrganizeView(view, api("/api/duplicates"));
  if (answer === organizeStale) return;
  const copies = organizeList(answer, "copies");
  const curator = canCurate();
  const content = $("#organize-content");
  content.innerHTML = `<p>${esc(relinkIntro)}</p>`
    + (copies.length
      ? copies.map((copy, index) => relinkCopyMarkup(copy, index, curator)).join("")
      : `<p class="muted">No fingerprinted duplicate copies found yet. Background fingerprinting continues.</p>`);
  content.insertAdjacentHTML("afterbegin", duplicateNavigation());
  bindDuplicateTabs(content);
  content.querySelectorAll("[data-relink-from]").forEach((button) => {
    const copy = copies[Number(button.getAttribute("data-copy-index"))];
    const candidate = copy.candidates[Number(button.getAttribute("data-candidate-index"))];
    button.addEventListener("click", () => relinkMissingRecord(view, copy, candidate, button));
  });
}

// ---- Entries and the dialog's close ----------------------------------------------------------------------

function bindOrganizeControls() {
  const dialog = $("#organize-dialog");
  dialog.addEventListener("close", () => {
    // Re-hosting the dialog as a task surface closes it and at once shows it again: no close by the user.
    if (dialog.open) return;
    // The close event comes a task after the close: a tool started in between keeps its opening.
    if (organizeState.view === organizeState.opening) return;
    claimOrganizeView();
  });
  $("#close-organize").addEventListener("click", () => dialog.close());
  const openTool = (tool) => () => {
    tool().catch((failure) => toast(failureMessage(failure), true));
  };
  $("#open-vocabulary-admin").addEventListener("click", openTool(manageVocabulary));
  $("#manage-searches").addEventListener("click", openTool(manageSavedSearches));
  $("#open-duplicates").addEventListener("click", openTool(() => reviewDuplicates()));
}

bindOrganizeControls();
