/* The inspector overlay: open, reveal, describe and applied tags. */

// Pares the open inspector down to its top line, picture and title, and adds one block under the
// title with the desktop actions, the describe button, the main file's facts and the applied tags.
// The block reads the asset itself, so it never waits on the inspector's own request, and it is
// rebuilt whenever the inspector is redrawn, since a redraw throws it away.
(function inspectorOverlay() {
  const overlayId = "inspector-overlay";
  // The overlay's own text without the app, and its report: an alert when the page has no status line.
  const desktopTexts = Object.freeze({
    withoutApp: "Desktop actions only work in the Nesk Rovov app.",
    report: (text) => {
      if (typeof window.toast === "function") window.toast(text, true);
      else window.alert(text);
    },
  });

  // Clutter of the core inspector that the pared panel never shows, by normalised text.
  const clutterExact = new Set(["my favorite", "copy link to image", "copy link", "edit"]);
  const clutterPrefixes = ["☆ my favorite", "★ my favorite", "edit metadata"];

  const state = {
    completed: null, // asset id whose overlay was last completed
    building: false,
  };

  const inspector = () => document.getElementById("inspector");
  const isBlank = (value) => value === undefined || value === null || String(value).trim() === "";
  const textOf = (value) => (value === undefined || value === null ? "" : String(value));
  const normalised = (element) => (element.textContent || "").toLowerCase().replace(/\s+/g, " ").trim();

  function linkedAsset() {
    const id = new URLSearchParams(location.search).get("asset");
    return isBlank(id) ? null : id;
  }

  const overlayIn = (panel) => [...panel.children].find((child) => child.id === overlayId) || null;

  // ---- Formatting -----------------------------------------------------------------------------


  const dateText = (value) => new Date(value).toLocaleDateString(undefined, { year: "numeric", month: "short", day: "numeric" });

  const byteCount = (value) => (isBlank(value) ? null : Number(value));

  // ---- The record -----------------------------------------------------------------------------

  // The asset as the server has it now; any failure reads as an empty record. A plain request:
  // a refused sign-in must not move the page away from the library.
  async function readRecord(id) {
    try {
      const response = await fetch("/api/assets/" + encodeURIComponent(id));
      const answer = await response.json();
      return answer && typeof answer === "object" && !Array.isArray(answer) ? answer : {};
    } catch {
      return {};
    }
  }

  // The file the desktop actions act on: the first one still at its place, else the first one.
  function mainFile(record) {
    const files = Array.isArray(record.files) ? record.files.filter((file) => file && typeof file === "object") : [];
    return files.find((file) => !isBlank(file.path) && !file.quarantinePath) || files[0] || null;
  }

  const metadataOf = (record) => (record.metadata && typeof record.metadata === "object" ? record.metadata : {});

  function facts(record, file, path) {
    const list = [];
    const metadata = metadataOf(record);
    if (file && !isBlank(file.format)) list.push(["Format", textOf(file.format)]);
    const bytes = file ? byteCount(file.bytes) : null;
    if (bytes !== null && Number.isFinite(bytes) && bytes >= 0) list.push(["Size", binarySize(bytes)]);
    if (file && !isBlank(file.mtime)) list.push(["Modified", dateText(file.mtime)]);
    if (!isBlank(metadata.created)) list.push(["Captured", dateText(metadata.created)]);
    if (file && Number(file.width) && Number(file.height)) list.push(["Dimensions", `${file.width} × ${file.height}`]);
    if (path !== "") list.push(["Location", path]);
    return list;
  }

  // A list field's values as chips: a single string counts as one value; blank values show nothing.
  function valuesOf(value) {
    const values = Array.isArray(value) ? value : [value];
    return values.filter((item) => !isBlank(item)).map(annotationTitleCase);
  }

  function tagRows(record) {
    const metadata = metadataOf(record);
    const status = [];
    if (!isBlank(metadata.kind) && metadata.kind !== "Unclassified") status.push(annotationTitleCase(metadata.kind));
    if (!isBlank(metadata.status) && metadata.status !== "Unreviewed") status.push(annotationTitleCase(metadata.status));
    const rows = status.length ? [["Status", status]] : [];
    for (const { key, short } of listFields) {
      const values = valuesOf(metadata[key]);
      if (values.length) rows.push([short, values]);
    }
    return rows;
  }

  // ---- Markup ---------------------------------------------------------------------------------

  function actionRow(path) {
    const row = element("div", "insp-actions");
    const open = desktopActionButton("Open", "Opening…", "open_file", path, desktopTexts);
    open.classList.add("primary");
    open.setAttribute("data-insp-open", "");
    open.setAttribute("title", path);
    const reveal = desktopActionButton("Reveal in Finder", "Revealing…", "reveal_file", path, desktopTexts);
    reveal.setAttribute("data-insp-reveal", "");
    row.append(open, reveal);
    return row;
  }

  function describeButton(record) {
    const button = element("button", "primary insp-primary", "Describe / tag this image");
    button.type = "button";
    button.setAttribute("data-insp-tag", "");
    button.addEventListener("click", () => describe(record));
    return button;
  }

  function factList(list) {
    const block = element("dl", "insp-info");
    for (const [label, value] of list) block.append(element("dt", "", label), element("dd", "", value));
    return block;
  }

  function tagBlock(rows) {
    if (!rows.length) return element("p", "insp-tags-empty", "Not tagged yet.");
    const block = element("div", "insp-tags");
    block.append(element("div", "insp-section-label", "Applied tags"));
    for (const [label, values] of rows) {
      const row = element("div", "insp-tag-row");
      const chips = element("div");
      chips.append(...values.map((value) => element("span", "insp-tag-chip", value)));
      row.append(element("span", "insp-tag-field", label), chips);
      block.append(row);
    }
    return block;
  }

  function fill(overlay, record) {
    const file = mainFile(record);
    const path = file ? textOf(file.path) : "";
    const list = facts(record, file, path);
    const parts = [actionRow(path), describeButton(record)];
    if (list.length) parts.push(factList(list));
    parts.push(tagBlock(tagRows(record)));
    overlay.replaceChildren(...parts);
  }

  // ---- Actions --------------------------------------------------------------------------------

  // The core's own describe button carries the inspector's record and is disabled for viewers, so
  // pressing it keeps the role rule; the overlay's record is used only when the core has none.
  function describe(record) {
    const panel = inspector();
    const overlay = panel && overlayIn(panel);
    const core = panel && [...panel.querySelectorAll("button, a")].find((candidate) => {
      if (overlay && overlay.contains(candidate)) return false;
      const text = normalised(candidate);
      return text.includes("describe") && text.includes("tag");
    });
    if (core) {
      core.click();
      return;
    }
    const open = window.openImageRecord;
    // The record reports its own failure to open; nothing is added here.
    if (!isBlank(record.id) && typeof open === "function") Promise.resolve().then(() => open(record)).catch(() => {});
  }

  // ---- Clutter --------------------------------------------------------------------------------

  const hide = (node) => node.style.setProperty("display", "none", "important");

  function isClutter(control) {
    const text = normalised(control);
    return text !== "" && (clutterExact.has(text) || clutterPrefixes.some((prefix) => text.startsWith(prefix)));
  }

  // Looks at the inspector afresh on every pass, so content the core adds later is hidden too.
  function hideClutter() {
    const panel = inspector();
    if (!panel) return;
    for (const child of panel.children) {
      const kept = child.id === overlayId || child.tagName === "H2" || child.classList.contains("inspector-top") || child.classList.contains("art");
      if (kept) child.style.removeProperty("display");
      else hide(child);
    }
    const overlay = overlayIn(panel);
    for (const control of panel.querySelectorAll("button, a")) {
      if (!(overlay && overlay.contains(control)) && isClutter(control)) hide(control);
    }
  }

  // ---- Building -------------------------------------------------------------------------------

  function placeOverlay(panel) {
    const overlay = element("div");
    overlay.id = overlayId;
    const children = [...panel.children];
    const anchor = children.find((child) => child.tagName === "H2")
      || children.find((child) => child.classList.contains("art"))
      || children[0];
    if (anchor) anchor.after(overlay);
    else panel.prepend(overlay);
    return overlay;
  }

  async function build() {
    const panel = inspector();
    const id = linkedAsset();
    if (!panel || panel.hidden || id === null || state.building) return;
    const existing = overlayIn(panel);
    if (existing && state.completed === id) return;
    state.building = true;
    let completed = false;
    try {
      const overlay = existing || placeOverlay(panel);
      const loading = element("div", "insp-loading");
      loading.append(...spinnerLine("Loading…"));
      overlay.replaceChildren(loading);
      const record = await readRecord(id);
      if (!overlay.isConnected || overlay.parentElement !== inspector()) return;
      fill(overlay, record);
      state.completed = id;
      completed = true;
      hideClutter();
    } finally {
      state.building = false;
      // A build that ended without result may have swallowed the changes that asked for the next
      // one (a redraw, another asset), so the page is looked at once more.
      if (!completed) queueMicrotask(build);
    }
  }

  function removeOverlay() {
    const panel = inspector();
    const overlay = panel && overlayIn(panel);
    if (overlay) overlay.remove();
    state.completed = null;
  }

  function pageChanged() {
    hideClutter();
    const panel = inspector();
    if (panel && panel.hidden) removeOverlay();
    else build();
  }

  new MutationObserver(pageChanged).observe(document.body, {
    childList: true,
    subtree: true,
    attributes: true,
    attributeFilter: ["hidden", "class"],
  });
  window.addEventListener("popstate", () => {
    state.completed = null;
    build();
  });
  build();
})();
