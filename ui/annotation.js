/* The image record dialog, vocabulary terms and drafts. */

// The record's list fields (`listFields`) by key, with the label the record shows.
var annotationFields = Object.freeze(Object.fromEntries(listFields.map((field) => [field.key, field.label])));

// Typed text and term names are compared by this key, so full-width letters, other compatibility
// forms, letter case and doubled spaces do not keep a term from being found.
function annotationKey(text) {
  return String(text ?? "").normalize("NFKC").trim().replace(/\s+/g, " ").toLowerCase();
}

// A stored vocabulary value as the page shows it (sea_serpent reads Sea Serpent). Display only: the
// stored name is what is matched and saved.
function annotationTitleCase(value) {
  return String(value ?? "")
    .split(/[-_\s]+/)
    .filter(Boolean)
    .map((piece) => {
      const [first, ...rest] = [...piece];
      return first.toUpperCase() + rest.join("").toLowerCase();
    })
    .join(" ");
}

(function imageRecord() {
  const fieldKeys = Object.keys(annotationFields);
  const isListField = (key) => Object.prototype.hasOwnProperty.call(annotationFields, key);
  const lower = (key) => annotationFields[key].toLowerCase();
  const draftDelayMs = 250;
  const savedMessage = "Image record saved using canonical studio tags.";

  // One set per page, replaced at each opening.
  const state = {
    asset: null,
    terms: [],
    chosen: new Map(), // field -> Set of term names, in choice order
    counts: new Map(), // species -> whole number, or null for unknown
    reviewed: new Set(),
    origin: "",
    dirty: false,
    unstored: false, // changed since the draft was last written
    kindShown: "", // what the work-type select showed at opening
    opening: 0, // ticket of the latest opening: answers for older ones change nothing
    term: null, // {field} of the entry whose new term is to be chosen once saved
    termOpening: 0, // counts term-dialog openings, so a late save answer knows its dialog is gone
    lock: null, // the controls a running save disabled, while it runs
  };
  let draftTimer = null;

  const element = (id) => document.getElementById(id);
  const dialog = () => element("annotation-dialog");
  const fieldsBox = () => element("annotation-fields");
  const entryBox = (field) => fieldsBox().querySelector(`.term-search[data-search-field="${field}"]`);
  const entryRow = (field) => fieldsBox().querySelector(`.term-entry[data-search-row="${field}"]`);
  const termsOf = (field) => state.terms.filter((term) => term && term.field === field);
  const metadataOf = (asset) => (asset && asset.metadata && typeof asset.metadata === "object" ? asset.metadata : {});
  // A list field the server holds as one text is that one value, so saving another field never
  // sends it as empty.
  const listOf = (value) => {
    if (Array.isArray(value)) return value.map(String);
    return value === undefined || value === null || value === "" ? [] : [String(value)];
  };
  const textOf = (value) => (value === undefined || value === null ? "" : String(value));

  // ---- Entry resolution -----------------------------------------------------------------------

  const termKeys = (term) => [term.name, ...listOf(term.aliases)].map(annotationKey);

  // The term that typed text names in a field: an exact name or alias first, else the single term
  // that contains the text; several candidates are no match.
  function entryMatch(field, text) {
    const key = annotationKey(text);
    const terms = termsOf(field);
    const exact = terms.find((term) => termKeys(term).includes(key));
    if (exact) return exact;
    if (key === "") return null;
    const containing = terms.filter((term) => termKeys(term).some((name) => name.includes(key)));
    return containing.length === 1 ? containing[0] : null;
  }

  // The confirm button's label and the field's chips follow what is typed in the field's box.
  function updateEntry(field) {
    const box = entryBox(field);
    if (!box) return;
    const text = box.value.trim();
    const confirm = fieldsBox().querySelector(`[data-confirm-field="${field}"]`);
    const match = text ? entryMatch(field, text) : null;
    confirm.disabled = text === "";
    confirm.textContent = text === "" ? "Add" : match ? "Add " + match.name : `Create “${text}”`;
    const key = annotationKey(text);
    for (const chip of fieldsBox().querySelectorAll(`.term-options[data-options-field="${field}"] .term-choice`)) {
      chip.hidden = key !== "" && !annotationKey(chip.getAttribute("data-term-search")).includes(key);
    }
  }

  // ---- Changes and drafts ---------------------------------------------------------------------

  function draftKey(assetId) {
    const user = window.studioIdentity;
    const who = user === undefined || user === null || String(user) === "" ? "local-preview" : String(user);
    return "nesk-draft:" + who + ":" + assetId;
  }

  function readStorage(key) {
    try {
      return localStorage.getItem(key);
    } catch {
      return null;
    }
  }

  function removeDraft(assetId) {
    try {
      localStorage.removeItem(draftKey(assetId));
    } catch {
      // Storage that cannot be reached holds no draft to remove.
    }
  }

  function draftOfState() {
    const values = {};
    const queries = {};
    for (const field of fieldKeys) {
      values[field] = [...(state.chosen.get(field) || [])];
      const box = entryBox(field);
      queries[field] = box ? box.value : "";
    }
    return {
      version: state.asset.version,
      at: Date.now(),
      values,
      queries,
      counts: Object.fromEntries(state.counts),
      reviewed: [...state.reviewed],
      origin: state.origin,
      kind: element("annotation-kind").value,
      summary: element("scene-summary").value,
    };
  }

  // Stores the unsaved record. What is stored already is not written again, so a late close or
  // unload never copies it under another key. A full or unavailable storage keeps no draft.
  function writeDraft() {
    clearTimeout(draftTimer);
    draftTimer = null;
    if (!state.asset || !state.dirty || !state.unstored) return;
    try {
      localStorage.setItem(draftKey(state.asset.id), JSON.stringify(draftOfState()));
      state.unstored = false;
    } catch {
      // Drafts are a convenience; the record itself is unaffected.
    }
  }

  // A closed record wrote its draft as it closed; only an open one has edits that are not stored.
  function writeOpenDraft() {
    if (dialog().open) writeDraft();
  }

  function queueDraft() {
    clearTimeout(draftTimer);
    draftTimer = setTimeout(writeDraft, draftDelayMs);
  }

  function changed() {
    state.dirty = true;
    state.unstored = true;
    queueDraft();
  }

  // ---- Field sections -------------------------------------------------------------------------

  function chipMarkup(field, term, chosen) {
    const name = textOf(term.name);
    const on = chosen.has(name);
    const search = [name, ...listOf(term.aliases)].join(" ").toLowerCase();
    const tip = textOf(term.definition) || name;
    return `<label class="term-choice${on ? " chosen" : ""}" title="${esc(tip)}" data-term-search="${esc(search)}">`
      + `<input type="checkbox" data-term-field="${esc(field)}" value="${esc(name)}"${on ? " checked" : ""}>`
      + `${esc(annotationTitleCase(name))}</label>`;
  }

  function sectionMarkup(field) {
    const label = annotationFields[field];
    const chosen = state.chosen.get(field);
    const chips = termsOf(field).map((term) => chipMarkup(field, term, chosen)).join("");
    return `<section class="annotation-section" data-field="${field}" data-label-search="${esc(label.toLowerCase())}">`
      + `<h3>${esc(label)}</h3>`
      + `<div class="term-options" data-options-field="${field}">${chips}`
      + `<button type="button" class="term-chip-add" data-add-field="${field}" aria-label="${esc("Add new " + label.toLowerCase())}">+</button></div>`
      + `<div class="term-entry" data-search-row="${field}" hidden>`
      + `<input type="text" class="term-search" data-search-field="${field}" placeholder="${esc("Add " + label.toLowerCase())}" aria-label="${esc("Add " + label.toLowerCase())}" autocomplete="off">`
      + `<button type="button" data-confirm-field="${field}" disabled>Add</button>`
      + `<button type="button" class="term-entry-cancel" data-cancel-field="${field}" aria-label="Cancel">×</button>`
      + `</div></section>`;
  }

  const filterRowMarkup = `<div id="annotation-filter-row" class="annotation-filter-row">`
    + `<input id="annotation-filter" class="annotation-filter" type="search" placeholder="Filter tag sections…" aria-label="Filter tag sections" autocomplete="off">`
    + `</div>`;

  // Draws the sections again; what is typed in the entry boxes and the section filter survives.
  function renderSections() {
    const box = fieldsBox();
    const typed = {};
    for (const input of box.querySelectorAll(".term-search")) typed[input.getAttribute("data-search-field")] = input.value;
    const filter = element("annotation-filter");
    const filterText = filter ? filter.value : "";
    box.innerHTML = filterRowMarkup + fieldKeys.map(sectionMarkup).join("");
    for (const field of fieldKeys) {
      const text = typed[field] || "";
      entryBox(field).value = text;
      entryRow(field).hidden = text === "";
      updateEntry(field);
    }
    element("annotation-filter").value = filterText;
    applySectionFilter();
    renderSubjectCounts();
    if (filterText !== "") element("annotation-filter").focus();
  }

  function applySectionFilter() {
    const q = element("annotation-filter").value.trim().toLowerCase();
    for (const section of fieldsBox().querySelectorAll("section.annotation-section[data-field]")) {
      const byLabel = q === "" || section.getAttribute("data-label-search").includes(q);
      let shown = 0;
      for (const chip of section.querySelectorAll(".term-choice")) {
        chip.hidden = !(byLabel || chip.getAttribute("data-term-search").includes(q));
        if (!chip.hidden) shown += 1;
      }
      section.hidden = !byLabel && shown === 0;
    }
  }

  function choose(field, name) {
    if (!state.chosen.has(field)) state.chosen.set(field, new Set());
    state.chosen.get(field).add(name);
  }

  // Confirming an entry chooses the term it names, or offers to create one.
  function confirmEntry(field) {
    const box = entryBox(field);
    const text = box.value.trim();
    if (text === "") return;
    element("annotation-error").textContent = "";
    const match = entryMatch(field, text);
    if (!match) {
      openTermDialog(field, text, true);
      return;
    }
    choose(field, textOf(match.name));
    changed();
    box.value = "";
    renderSections();
    const add = fieldsBox().querySelector(`[data-add-field="${field}"]`);
    if (add && document.activeElement === document.body) add.focus();
  }

  function chipToggled(box) {
    const field = box.getAttribute("data-term-field");
    const set = state.chosen.get(field);
    if (box.checked) set.add(box.value);
    else set.delete(box.value);
    box.closest(".term-choice").classList.toggle("chosen", box.checked);
    changed();
    entryBox(field).value = "";
    updateEntry(field);
    if (field === "species") {
      if (!box.checked) state.counts.delete(box.value);
      renderSubjectCounts();
    }
  }

  function openEntry(field) {
    entryRow(field).hidden = false;
    entryBox(field).focus();
  }

  function cancelEntry(field) {
    entryRow(field).hidden = true;
    entryBox(field).value = "";
    // The draft keeps typed text, so the emptied box must reach it too.
    state.unstored = true;
    updateEntry(field);
  }

  function sectionsClicked(event) {
    if (state.lock) return;
    const target = event.target instanceof Element ? event.target : null;
    const control = target && target.closest("[data-add-field], [data-confirm-field], [data-cancel-field]");
    if (!control) return;
    if (control.hasAttribute("data-add-field")) openEntry(control.getAttribute("data-add-field"));
    else if (control.hasAttribute("data-confirm-field")) confirmEntry(control.getAttribute("data-confirm-field"));
    else cancelEntry(control.getAttribute("data-cancel-field"));
  }

  function sectionsTyped(event) {
    const target = event.target;
    if (target.id === "annotation-filter") {
      applySectionFilter();
    } else if (target.classList.contains("term-search")) {
      updateEntry(target.getAttribute("data-search-field"));
      changed();
      element("annotation-error").textContent = "";
    }
  }

  function sectionsChanged(event) {
    const target = event.target;
    if (target instanceof HTMLInputElement && target.hasAttribute("data-term-field")) chipToggled(target);
  }

  // Enter confirms an entry and goes no further: it neither saves the record nor reaches the page's
  // own keys. In the section filter it only filters.
  function sectionsKey(event) {
    if (event.key !== "Enter" || event.isComposing) return;
    const target = event.target;
    if (target.classList.contains("term-search")) {
      event.preventDefault();
      event.stopPropagation();
      confirmEntry(target.getAttribute("data-search-field"));
    } else if (target.id === "annotation-filter") {
      event.preventDefault();
    }
  }

  // ---- Subject counts, suggestions, origin ----------------------------------------------------

  function renderSubjectCounts() {
    const box = element("subject-counts");
    const species = [...(state.chosen.get("species") || [])];
    if (species.length === 0) {
      box.innerHTML = `<p class="muted">Select species above to record counts. Blank means unknown.</p>`;
      return;
    }
    box.innerHTML = species.map((name) => {
      const count = state.counts.get(name);
      const value = count === undefined || count === null ? "" : String(count);
      return `<label>${esc(name)} <input type="number" min="1" max="10000" step="1" placeholder="Unknown" data-count-species="${esc(name)}" aria-label="${esc(name + " count")}" value="${esc(value)}"></label>`;
    }).join("");
  }

  function countTyped(event) {
    const input = event.target;
    if (!(input instanceof HTMLInputElement) || !input.hasAttribute("data-count-species")) return;
    state.counts.set(input.getAttribute("data-count-species"), input.value === "" ? null : Number(input.value));
    changed();
  }

  const shownSuggestions = (asset) =>
    (Array.isArray(asset.suggestions) ? asset.suggestions : []).filter((s) => s && isListField(s.field));

  function renderSuggestions(asset) {
    element("annotation-suggestions").innerHTML = shownSuggestions(asset).map((s, i) =>
      `<button type="button" data-suggestion="${i}">${esc("+ " + annotationFields[s.field] + ": " + textOf(s.value))} <small>AI suggestion</small></button>`,
    ).join("");
  }

  function suggestionUsed(event) {
    const button = event.target instanceof Element ? event.target.closest("[data-suggestion]") : null;
    if (!button || !state.asset || state.lock) return;
    const suggestion = shownSuggestions(state.asset)[Number(button.getAttribute("data-suggestion"))];
    if (!suggestion) return;
    const term = termsOf(suggestion.field).find((t) => t.name === suggestion.value);
    if (!term) {
      toast("Add this term to the vocabulary first.", true);
      return;
    }
    choose(suggestion.field, textOf(term.name));
    changed();
    renderSections();
  }

  function renderOrigin() {
    element("annotation-origin").innerHTML = originPicker({ id: state.asset.id, metadata: { creationOrigin: state.origin } }, true);
  }

  function originChosen(event) {
    const button = event.target instanceof Element ? event.target.closest("[data-origin-value]") : null;
    if (!button || !state.asset || state.lock) return;
    const value = button.getAttribute("data-origin-value");
    const hadFocus = button.contains(document.activeElement);
    state.origin = value;
    changed();
    renderOrigin();
    // Keyboard users stay on the choice they pressed (or the first one after clearing).
    if (hadFocus) {
      const picker = element("annotation-origin");
      const same = [...picker.querySelectorAll("[data-origin-value]")].find((b) => b.getAttribute("data-origin-value") === value);
      (same || picker.querySelector("[data-origin-value]")).focus();
    }
  }

  function fillKinds(kind) {
    const select = element("annotation-kind");
    select.replaceChildren(...options.kind.map((choice) => new Option(choice, choice)));
    select.value = options.kind.includes(kind) ? kind : options.kind[0];
    return select.value;
  }

  // ---- Desktop bar ----------------------------------------------------------------------------

  function desktopFile(asset) {
    const files = Array.isArray(asset.files) ? asset.files.filter(Boolean) : [];
    return files.find((file) => textOf(file.path) !== "" && !file.quarantinePath) || files[0] || null;
  }

  function renderDesktopBar(asset) {
    const picture = element("annotation-image");
    const file = desktopFile(asset);
    let bar = element("annotation-desktop-actions");
    if (!picture || !file || textOf(file.path) === "") {
      if (bar) bar.remove();
      return;
    }
    if (!bar) {
      bar = document.createElement("div");
      bar.id = "annotation-desktop-actions";
      Object.assign(bar.style, { display: "flex", gap: "6px", marginTop: "6px" });
      picture.after(bar);
    }
    const path = textOf(file.path);
    const open = desktopActionButton("Open", "Opening…", "open_file", path);
    open.className = "primary";
    open.disabled = Boolean(file.quarantinePath);
    bar.replaceChildren(open, desktopActionButton("Reveal in Finder", "Revealing…", "reveal_file", path));
  }

  // ---- Draft notice ---------------------------------------------------------------------------

  function draftNotice() {
    let notice = element("annotation-draft-notice");
    if (!notice) {
      notice = document.createElement("div");
      notice.id = "annotation-draft-notice";
      notice.className = "annotation-draft-notice";
      element("annotation-form").querySelector(".dialog-top").after(notice);
    }
    notice.replaceChildren();
    notice.hidden = true;
    return notice;
  }

  function noticeButton(label, action) {
    const button = document.createElement("button");
    button.type = "button";
    button.textContent = label;
    button.addEventListener("click", action);
    return button;
  }

  function showDraftNotice() {
    const notice = draftNotice();
    const asset = state.asset;
    let draft;
    try {
      draft = JSON.parse(readStorage(draftKey(asset.id)));
    } catch {
      return;
    }
    if (!draft || typeof draft !== "object") return;
    const discard = noticeButton("Discard draft", () => {
      removeDraft(asset.id);
      state.unstored = true;
      notice.hidden = true;
    });
    if (String(draft.version) === String(asset.version)) {
      notice.append("You have unsaved edits from this browser. ", noticeButton("Restore edits", () => restoreDraft(draft, notice)), " ", discard);
    } else {
      notice.append("This record changed since your unsaved draft. Your draft is kept on this browser; review the latest record before re-entering it. ", discard);
    }
    notice.hidden = false;
  }

  function restoreDraft(draft, notice) {
    const values = draft.values && typeof draft.values === "object" ? draft.values : {};
    state.chosen = new Map(fieldKeys.map((field) => [field, new Set(listOf(values[field]))]));
    const counts = draft.counts && typeof draft.counts === "object" ? draft.counts : {};
    state.counts = new Map(Object.entries(counts).map(([name, count]) => [name, count === null || count === "" ? null : Number(count)]));
    state.reviewed = new Set(listOf(draft.reviewed));
    state.origin = textOf(draft.origin);
    const select = element("annotation-kind");
    const kind = draft.kind === undefined ? "Unclassified" : textOf(draft.kind);
    select.value = options.kind.includes(kind) ? kind : options.kind[0];
    element("scene-summary").value = textOf(draft.summary);
    state.dirty = true;
    state.unstored = true;
    renderOrigin();
    renderSections();
    const queries = draft.queries && typeof draft.queries === "object" ? draft.queries : {};
    for (const field of fieldKeys) {
      if (typeof queries[field] !== "string" || queries[field] === "") continue;
      entryBox(field).value = queries[field];
      entryRow(field).hidden = false;
      updateEntry(field);
    }
    notice.hidden = true;
  }

  // ---- Opening --------------------------------------------------------------------------------

  // Makes `asset` the record on screen with this vocabulary, as one step, so that a failed or
  // superseded opening leaves the previous record whole.
  function commitRecord(asset, terms) {
    writeOpenDraft();
    // A save of the record left behind may still be running; this record is not part of it.
    unlockRecord(state.lock);
    const metadata = metadataOf(asset);
    state.asset = asset;
    state.terms = terms;
    state.reviewed = new Set(listOf(metadata.reviewedFields));
    state.dirty = false;
    state.unstored = false;
    state.term = null;
    state.kindShown = fillKinds(metadata.kind);
    state.origin = textOf(metadata.creationOrigin);
    renderOrigin();
    state.chosen = new Map(fieldKeys.map((field) => [field, new Set(listOf(metadata[field]))]));
    const subjects = Array.isArray(metadata.subjects) ? metadata.subjects : [];
    state.counts = new Map(subjects.filter((s) => s && s.species !== undefined && s.species !== null).map((s) => [
      String(s.species),
      s.count === undefined || s.count === null || s.count === "" ? null : Number(s.count),
    ]));
    const title = textOf(metadata.title);
    element("annotation-title").textContent = title;
    const picture = element("annotation-image");
    const media = asset.media || {};
    previewSurface.bind(picture, media.thumbnail, media.preview);
    picture.alt = title;
    renderDesktopBar(asset);
    element("scene-summary").value = textOf(metadata.sceneSummary);
    element("annotation-error").textContent = "";
    renderSuggestions(asset);
    fieldsBox().replaceChildren();
    renderSections();
  }

  // Opens the image record of a full asset record. Rejects, with the dialog left closed, when the
  // vocabulary cannot be read; the record reports why itself, so callers only catch.
  async function openImageRecord(asset) {
    const ticket = ++state.opening;
    let answer;
    try {
      answer = await api("/api/taxonomy");
    } catch (failure) {
      if (ticket === state.opening && !isAbort(failure)) toast(failureMessage(failure) || "The vocabulary could not be read.", true);
      throw failure;
    }
    // A later opening took the dialog over: nothing of this one was shown.
    if (ticket !== state.opening) throw new DOMException("A later opening took the image record over.", "AbortError");
    commitRecord(asset, Array.isArray(answer && answer.terms) ? answer.terms : []);
    const record = dialog();
    if (!record.open) record.showModal();
    showDraftNotice();
  }

  // ---- Saving ---------------------------------------------------------------------------------

  function recordPatch() {
    const metadata = metadataOf(state.asset);
    const patch = {};
    for (const field of fieldKeys) patch[field] = [...state.chosen.get(field)];
    patch.subjects = [...state.chosen.get("species")]
      .filter((name) => state.counts.has(name) && state.counts.get(name) !== null && state.counts.get(name) !== "")
      .map((name) => ({ species: name, count: Number(state.counts.get(name)) }));
    patch.kind = element("annotation-kind").value;
    patch.reviewedFields = [...state.reviewed];
    patch.creationOrigin = state.origin;
    patch.sceneSummary = element("scene-summary").value.trim();
    for (const key of Object.keys(patch)) {
      if (sameJson(patch[key], metadata[key])) delete patch[key];
    }
    // A stored work type the list does not offer is written over only when the user chose another.
    const storedKind = textOf(metadata.kind);
    if ("kind" in patch && storedKind !== "" && !options.kind.includes(storedKind) && patch.kind === state.kindShown) delete patch.kind;
    return patch;
  }

  // The first entry box holding typed text that was neither confirmed nor cleared.
  function unconfirmedEntry() {
    return fieldKeys.find((field) => {
      const box = entryBox(field);
      return box && box.value.trim() !== "";
    });
  }

  function blockSave(field) {
    element("annotation-error").textContent = `Confirm or clear the typed ${lower(field)} entry before saving.`;
    const section = fieldsBox().querySelector(`section[data-field="${field}"]`);
    if (section && section.hidden) {
      element("annotation-filter").value = "";
      applySectionFilter();
    }
    entryRow(field).hidden = false;
    entryBox(field).focus();
  }

  // While a save runs the record is locked: no change can be made that the closing save would
  // drop, and neither save button can send the same version again. Closing, the section filter and
  // the desktop bar change nothing of the record and stay usable. A click on a disabled button still
  // reaches the listeners of its container, so those check the lock as well.
  function lockRecord() {
    const stays = (control) => control.id === "close-annotation" || control.id === "annotation-filter" || Boolean(control.closest("#annotation-desktop-actions"));
    const lock = [...element("annotation-form").elements].filter((control) => !control.disabled && !stays(control));
    // A focused control that turns disabled would still hold the keys for a moment, Escape included.
    if (lock.includes(document.activeElement)) document.activeElement.blur();
    for (const control of lock) control.disabled = true;
    state.lock = lock;
    return lock;
  }

  function unlockRecord(lock) {
    if (!lock || state.lock !== lock) return;
    for (const control of lock) control.disabled = false;
    state.lock = null;
  }

  async function saveRecord(event) {
    event.preventDefault();
    if (!state.asset || state.lock) return;
    const pending = unconfirmedEntry();
    if (pending) {
      blockSave(pending);
      return;
    }
    const button = event.submitter || element("annotation-form").querySelector("button.primary[type=submit]");
    const next = Boolean(button && button.id === "save-tag-next");
    const asset = state.asset;
    const ticket = state.opening;
    const patch = recordPatch();
    const sent = Object.keys(patch).length > 0;
    const lock = lockRecord();
    try {
      try {
        if (sent) await api("/api/bulk", { items: [{ id: asset.id, version: asset.version }], patch });
      } catch (failure) {
        unlockRecord(lock);
        saveFailed(failure, ticket, button);
        return;
      }
      saved(asset, ticket, sent);
      await refresh();
      if (ticket !== state.opening) return;
      if (next) await openNextRecord(asset.id, ticket);
      else runLoadAI();
    } finally {
      unlockRecord(lock);
    }
  }

  function saveFailed(failure, ticket, button) {
    if (!reportFailure(failure, element("annotation-error"), ticket === state.opening && dialog().open)) return;
    // The lock took the focus from the pressed button; it goes back there.
    if (button && (!document.activeElement || document.activeElement === document.body)) button.focus();
  }

  function saved(asset, ticket, sent) {
    removeDraft(asset.id);
    // A save that sent nothing has nothing to undo, whatever was written just before it.
    if (!sent) lastUndo = null;
    if (ticket === state.opening) {
      state.dirty = false;
      clearTimeout(draftTimer);
      if (dialog().open) dialog().close();
    }
    toast(savedMessage);
  }

  // "Save & next": the asset after the saved one in the reloaded results, or the first loaded asset
  // when the saved one is no longer among them.
  async function openNextRecord(savedId, ticket) {
    const assets = data && Array.isArray(data.assets) ? data.assets : [];
    const at = assets.findIndex((a) => a.id === savedId);
    const following = at < 0 ? assets[0] : assets[at + 1];
    if (!following) {
      toast("You reached the end of the loaded results.");
      return;
    }
    let record;
    try {
      record = await api("/api/assets/" + encodeURIComponent(following.id));
    } catch (failure) {
      if (!isAbort(failure)) toast(failureMessage(failure), true);
      return;
    }
    if (ticket !== state.opening) return;
    await openImageRecord(record).catch(() => {});
  }

  // Another layer may load its suggestions once a record is saved; none has to exist.
  function runLoadAI() {
    try {
      const load = window.loadAI;
      if (typeof load === "function") Promise.resolve(load(false)).catch(() => {});
    } catch {
      // Nothing visible depends on it.
    }
  }

  // ---- Term dialog ----------------------------------------------------------------------------

  const termElement = (id) => element(id);
  const termSubmit = () => termElement("term-form").querySelector("button[type=submit]");

  function renderExistingTerms() {
    const field = termElement("term-field").value;
    const query = termElement("term-name").value.trim().toLowerCase();
    const candidates = state.terms.filter((term) => term && term.field === field
      && (query === "" || [term.name, ...listOf(term.aliases)].some((name) => textOf(name).toLowerCase().includes(query))));
    const box = document.createElement("div");
    box.className = "existing-term-buttons";
    if (candidates.length === 0) {
      box.textContent = "No name or alias match. Check related concepts before creating a new term.";
    } else {
      for (const term of candidates.slice(0, 15)) {
        const button = document.createElement("button");
        button.type = "button";
        button.textContent = textOf(term.name);
        button.dataset.termId = textOf(term.id);
        button.addEventListener("click", () => {
          termElement("term-name").value = textOf(term.name);
          termElement("term-definition").value = textOf(term.definition);
          termElement("term-aliases").value = listOf(term.aliases).join(", ");
        });
        box.append(button);
      }
    }
    const heading = "Existing terms" + (candidates.length ? " — choose one to edit its definition or aliases" : "") + ": ";
    termElement("term-existing").replaceChildren(heading, box);
  }

  // Opens the term dialog for a field with a proposed name; `select` chooses the saved term in the
  // image record.
  function openTermDialog(field, name, select) {
    termElement("term-form").reset();
    const fieldSelect = termElement("term-field");
    fieldSelect.replaceChildren(...fieldKeys.map((key) => new Option(annotationFields[key], key)));
    fieldSelect.value = field;
    termElement("term-name").value = name;
    termElement("term-error").textContent = "";
    termSubmit().textContent = select ? "Save & select tag" : "Save vocabulary entry";
    termSubmit().disabled = false;
    state.term = select ? { field } : null;
    state.termOpening++;
    renderExistingTerms();
    dialog().classList.add("term-editing");
    termElement("term-dialog").showModal();
    if (select) termElement("term-definition").focus();
  }

  function termFieldChanged() {
    for (const id of ["term-name", "term-definition", "term-aliases"]) termElement(id).value = "";
    renderExistingTerms();
  }

  async function saveTerm(event) {
    event.preventDefault();
    // Only a dialog opened for one of the record's fields has a term to save.
    if (!isListField(termElement("term-field").value)) return;
    const submit = termSubmit();
    submit.disabled = true;
    const ticket = state.termOpening;
    try {
      const body = {
        field: termElement("term-field").value,
        name: termElement("term-name").value.trim(),
        definition: termElement("term-definition").value.trim(),
        aliases: termElement("term-aliases").value.split(",").map((part) => part.trim()).filter(Boolean),
      };
      const saved = await api("/api/taxonomy", body);
      const vocabulary = await api("/api/taxonomy");
      state.terms = Array.isArray(vocabulary && vocabulary.terms) ? vocabulary.terms : [];
      // Closed or opened again while the save was under way: the new vocabulary is kept, but
      // nothing is chosen for an entry the user has since cancelled or left.
      if (ticket !== state.termOpening || !termElement("term-dialog").open) {
        if (dialog().open && state.asset) renderSections();
        return;
      }
      termElement("term-dialog").close();
      // An answer that does not name the term saved it under the name that was sent.
      const name = saved && textOf(saved.name) !== "" ? textOf(saved.name) : body.name;
      const field = saved && isListField(saved.field) ? saved.field : body.field;
      const selecting = state.term !== null;
      if (dialog().open && state.asset) {
        if (selecting) {
          choose(field, name);
          changed();
          const box = entryBox(state.term.field);
          if (box) box.value = "";
        }
        renderSections();
      }
      toast(selecting ? `${name} selected. Save image record to keep this change.` : "Vocabulary saved. Aliases now resolve to the canonical term.");
      state.term = null;
    } catch (failure) {
      if (ticket === state.termOpening) termElement("term-error").textContent = failureMessage(failure);
    } finally {
      if (ticket === state.termOpening) submit.disabled = false;
    }
  }

  // ---- Wiring ---------------------------------------------------------------------------------

  function closeRecord() {
    writeDraft();
    dialog().close();
  }

  function bind() {
    const fields = fieldsBox();
    fields.addEventListener("click", sectionsClicked);
    fields.addEventListener("input", sectionsTyped);
    fields.addEventListener("change", sectionsChanged);
    fields.addEventListener("keydown", sectionsKey);
    element("subject-counts").addEventListener("input", countTyped);
    element("annotation-suggestions").addEventListener("click", suggestionUsed);
    element("annotation-origin").addEventListener("click", originChosen);
    element("annotation-kind").addEventListener("change", () => {
      if (state.asset) changed();
    });
    element("scene-summary").addEventListener("input", () => {
      if (state.asset) changed();
    });
    element("annotation-form").addEventListener("submit", saveRecord);
    element("close-annotation").addEventListener("click", closeRecord);
    dialog().addEventListener("close", () => {
      if (!dialog().open) writeDraft(); // opened again before this event arrived: its edits wait for their moment
    });
    element("open-term-form").addEventListener("click", () => openTermDialog("species", "", false));
    termElement("term-form").addEventListener("submit", saveTerm);
    termElement("term-name").addEventListener("input", renderExistingTerms);
    termElement("term-field").addEventListener("change", termFieldChanged);
    termElement("cancel-term").addEventListener("click", () => termElement("term-dialog").close());
    termElement("term-dialog").addEventListener("close", () => {
      if (!termElement("term-dialog").open) dialog().classList.remove("term-editing"); // not when opened again
    });
    window.addEventListener("beforeunload", writeOpenDraft);
  }

  bind();
  window.openImageRecord = openImageRecord;
})();
