/* The folder browser and ingest: walks the server's browse roots, previews their files, opens or
   reveals them on this machine and ingests them into the catalogue. It works only through the page's
   elements and a few globals, and leaves nothing on the page for other scripts. */
(() => {
  "use strict";

  const panel = document.getElementById("folders-workspace");
  const railButton = document.getElementById("open-folders");
  if (!panel || !railButton) return;

  const breadcrumb = document.getElementById("folders-breadcrumb");
  const stats = document.getElementById("folders-stats");
  const content = document.getElementById("folders-content");
  const errorLine = document.getElementById("folders-error");
  const header = panel.querySelector(".folders-header");

  const VIEW_KEY = "folders-view";
  const BATCH_KEY = "folders-last-batch";
  const ROOTS_CRUMB = "__roots__";
  const FOLDER_GLYPH = "▣";
  const FILE_GLYPH = "·";
  const PREVIEWABLE = new Set([
    "jpg", "jpeg", "png", "webp", "gif", "bmp", "tif", "tiff", "svg", "psd", "psb", "pdf", "ai", "eps", "indd",
    "tga", "avif", "ico", "mp4", "mov", "mkv", "webm", "avi",
  ]);
  const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;

  // ---- texts and paths ----

  function formatDate(mtime) {
    if (mtime === undefined || mtime === null || mtime === "") return "";
    const date = new Date(mtime);
    if (Number.isNaN(date.getTime())) return "";
    return date.toLocaleDateString(undefined, { year: "numeric", month: "short", day: "numeric" });
  }

  function isPreviewable(name) {
    const dot = name.lastIndexOf(".");
    if (dot < 1) return false;
    return PREVIEWABLE.has(name.slice(dot + 1).toLowerCase());
  }

  // A name the page can put after its folder's path: one path segment, nothing that climbs out.
  function isSafeName(name) {
    return typeof name === "string" && name !== "" && name !== "." && name !== ".." && !/[/\\]/.test(name) && !CONTROL.test(name);
  }

  const joinPath = (folder, name) => (folder.endsWith("/") ? folder + name : `${folder}/${name}`);

  // ---- requests (plain: no sign-in redirect, the server's own text on failure) ----

  async function request(url, options = {}, { bodyTextOnly = false } = {}) {
    const answer = await fetch(url, options);
    if (!answer.ok) {
      const text = await answer.text().catch(() => "");
      throw new Error(text || (bodyTextOnly ? "" : answer.statusText || `HTTP ${answer.status}`));
    }
    return answer.json();
  }

  async function loadRoots() {
    const answer = await request("/api/fs/roots", {}, { bodyTextOnly: true });
    if (!answer || !Array.isArray(answer.roots)) throw new Error("The server's list of browse roots could not be read.");
    return answer.roots.filter((root) => root && typeof root.path === "string" && root.path !== "").map((root) => ({
      name: typeof root.name === "string" && root.name !== "" ? root.name : root.path,
      path: root.path,
    }));
  }

  // A listing as the page keeps it. Paths are built from the folder that was asked for, and entries
  // whose names could leave that folder are dropped.
  function readListing(path, answer, ms) {
    if (!answer || typeof answer !== "object" || !Array.isArray(answer.entries)) {
      throw new Error("The server's folder listing could not be read.");
    }
    const entries = [];
    for (const entry of answer.entries) {
      if (!entry || typeof entry !== "object" || !isSafeName(entry.name)) continue;
      entries.push({
        name: entry.name,
        isDir: entry.isDir === true,
        size: entry.size,
        mtime: entry.mtime,
        path: joinPath(path, entry.name),
      });
    }
    return { path, entries, ms };
  }

  // ---- state ----

  const cache = new Map(); // folder path -> listing, kept for the page's life
  const loading = new Map(); // folder path -> the request under way for it
  const ingesting = new Set(); // paths with an ingest under way
  let selection = []; // ticked files' paths, in ticking order
  let roots = null;
  let rootsLoad = null;
  let current = null; // the folder shown; null while the root list (or nothing) is shown
  let wanted = null; // the folder asked for last; it becomes current when its listing arrives
  let listing = null;
  let view = storedView();
  let navigation = 0; // bumps whenever the user goes somewhere, so late listings change nothing
  let attention = 0; // bumps whenever the user moves on, so a late single ingest opens no record
  let rowEntries = new WeakMap(); // row element -> its entry, for the rows on screen
  let pressedRow = null; // the row that took the first click of a possible double-click
  let menu = null;
  let menuPath = null;
  let entryTask = false;

  function storedView() {
    try {
      const stored = localStorage.getItem(VIEW_KEY);
      return stored === "list" || stored === "mosaic" ? stored : "mosaic";
    } catch {
      return "mosaic";
    }
  }

  function setError(text) {
    errorLine.textContent = text;
    errorLine.hidden = !text;
  }

  // ---- the page's own furniture (its looks are in the style sheets) ----

  const toolbar = element("div", "folders-toolbar");
  toolbar.setAttribute("role", "group");
  toolbar.setAttribute("aria-label", "Folder view");
  const viewButtons = ["mosaic", "list"].map((name) => {
    const button = element("button", null, name === "mosaic" ? "Mosaic" : "List");
    button.type = "button";
    button.dataset.view = name;
    button.addEventListener("click", () => chooseView(name));
    toolbar.appendChild(button);
    return button;
  });
  (header || panel).appendChild(toolbar);

  const selectionBar = element("div");
  selectionBar.id = "folders-selection-bar";
  selectionBar.hidden = true;
  const selectionCount = element("span", "count", "0 selected");
  selectionCount.setAttribute("aria-live", "polite");
  const tagSelected = element("button", "primary", "Tag selected");
  tagSelected.id = "folders-tag-selected";
  tagSelected.type = "button";
  const clearSelection = element("button", null, "Clear");
  clearSelection.id = "folders-clear-selection";
  clearSelection.type = "button";
  selectionBar.append(selectionCount, element("span", "spacer"), tagSelected, clearSelection);
  panel.insertBefore(selectionBar, content);

  function pressViewButtons() {
    for (const button of viewButtons) button.setAttribute("aria-pressed", String(button.dataset.view === view));
  }
  pressViewButtons();

  function chooseView(name) {
    view = name;
    try {
      localStorage.setItem(VIEW_KEY, name);
    } catch {
      // Storage may be unavailable; the choice then lasts for this page only.
    }
    pressViewButtons();
    if (current !== null && listing) renderListing(listing);
  }

  // ---- selection ----

  function updateSelectionBar() {
    const count = selection.length;
    selectionCount.textContent = `${count} selected`;
    selectionBar.classList.toggle("visible", count > 0);
    selectionBar.hidden = count === 0;
    content.classList.toggle("has-selection", count > 0);
  }

  function resetSelection() {
    selection = [];
    updateSelectionBar();
  }

  tagSelected.addEventListener("click", async () => {
    tagSelected.disabled = true;
    try {
      await ingest(selection.slice());
    } finally {
      tagSelected.disabled = false;
    }
  });

  clearSelection.addEventListener("click", () => {
    resetSelection();
    if (current !== null && listing) renderListing(listing);
  });

  // ---- breadcrumb ----

  function rootOf(path) {
    return (roots || []).find((root) => path === root.path || path.startsWith(root.path.endsWith("/") ? root.path : `${root.path}/`)) || null;
  }

  function crumb(label, target) {
    const button = element("button", null, label);
    button.type = "button";
    button.dataset.crumb = target;
    return button;
  }

  function renderBreadcrumb(path) {
    const crumbs = [crumb("Folders", ROOTS_CRUMB)];
    const root = path === null ? null : rootOf(path);
    if (root) {
      crumbs.push(crumb(root.name, root.path));
      const segments = path.slice(root.path.length).replace(/^\/+/, "").split("/").filter(Boolean);
      let walked = root.path;
      for (const segment of segments) {
        walked = joinPath(walked, segment);
        crumbs.push(crumb(segment, walked));
      }
    }
    const parts = [];
    crumbs.forEach((button, index) => {
      if (index > 0) parts.push(element("span", "crumb-sep", " / "));
      if (index === crumbs.length - 1) button.setAttribute("aria-current", "location");
      parts.push(button);
    });
    breadcrumb.replaceChildren(...parts);
  }

  breadcrumb.addEventListener("click", (event) => {
    const button = event.target.closest("[data-crumb]");
    if (!button || !breadcrumb.contains(button)) return;
    const target = button.dataset.crumb;
    if (target === ROOTS_CRUMB) showRoots();
    else openFolder(target);
  });

  // ---- rows ----

  function cell(className, text) {
    const node = element("span", className, text);
    node.setAttribute("role", "gridcell");
    return node;
  }

  function checkboxFor(path, name) {
    const label = element("label", "folders-select");
    label.setAttribute("role", "gridcell");
    const box = element("input");
    box.type = "checkbox";
    box.dataset.select = path;
    box.checked = selection.includes(path);
    box.setAttribute("aria-label", `Select ${name}`);
    label.appendChild(box);
    return label;
  }

  function row(classes, name) {
    const node = element("div", classes);
    node.setAttribute("role", "row");
    node.tabIndex = 0;
    node.dataset.name = name;
    return node;
  }

  function rootRow(root) {
    const node = row("folders-row folders-dir folders-root", root.name);
    node.dataset.root = root.path;
    node.dataset.dir = "1";
    node.setAttribute("aria-selected", "false");
    node.append(cell("folders-select-empty"), cell("folders-icon", FOLDER_GLYPH), cell("folders-name", root.name), cell("folders-meta", root.path));
    return node;
  }

  function entryRow(entry) {
    const selected = !entry.isDir && selection.includes(entry.path);
    const node = row(`folders-row ${entry.isDir ? "folders-dir" : "folders-file"}`, entry.name);
    node.dataset.dir = entry.isDir ? "1" : "0";
    node.setAttribute("aria-selected", String(selected));
    rowEntries.set(node, entry);
    const select = entry.isDir ? cell("folders-select-empty") : checkboxFor(entry.path, entry.name);
    if (view === "mosaic") {
      const art = element("div", "folders-art");
      art.setAttribute("aria-hidden", "true");
      if (entry.isDir) art.textContent = FOLDER_GLYPH;
      else if (isPreviewable(entry.name)) {
        art.classList.add("preview-pending");
        art.dataset.previewSrc = `/api/fs/preview?path=${encodeURIComponent(entry.path)}`;
      } else {
        art.classList.add("preview-unavailable");
        art.textContent = FILE_GLYPH;
      }
      const caption = cell("folders-caption");
      caption.appendChild(element("span", "folders-name", entry.name));
      node.append(select, art, caption);
    } else {
      const date = formatDate(entry.mtime);
      const size = binarySize(entry.size);
      const meta = entry.isDir ? date : [size, date].filter(Boolean).join(" · ");
      node.append(select, cell("folders-icon", entry.isDir ? FOLDER_GLYPH : FILE_GLYPH), cell("folders-name", entry.name), cell("folders-meta", meta));
    }
    return node;
  }

  function loadPreview(box) {
    const picture = new Image();
    picture.alt = "";
    picture.decoding = "async";
    picture.draggable = false;
    picture.addEventListener("load", () => {
      box.classList.remove("preview-pending");
      box.replaceChildren(picture);
    });
    picture.addEventListener("error", () => {
      box.classList.remove("preview-pending");
      box.classList.add("preview-unavailable");
      box.textContent = "!";
    });
    picture.src = box.dataset.previewSrc;
  }

  function showRows(rows, className) {
    content.classList.remove("view-mosaic", "view-list");
    content.classList.add(className);
    content.setAttribute("role", "grid");
    content.setAttribute("aria-label", "Folder contents");
    content.setAttribute("aria-multiselectable", "true");
    content.replaceChildren(...rows);
    content.scrollTop = 0;
  }

  function showNote(text, className) {
    content.classList.remove("view-mosaic", "view-list");
    content.removeAttribute("role");
    content.removeAttribute("aria-label");
    content.removeAttribute("aria-multiselectable");
    content.replaceChildren(element("p", className, text));
    content.scrollTop = 0;
  }

  // ---- views: the root list and a folder ----

  function showRoots() {
    navigation += 1;
    attention += 1;
    current = null;
    wanted = null;
    listing = null;
    resetSelection();
    setError("");
    const count = roots.length;
    stats.textContent = `${count} ${count === 1 ? "root" : "roots"}`;
    renderBreadcrumb(null);
    rowEntries = new WeakMap();
    showRows(roots.map(rootRow), "view-list");
  }

  function renderListing(shown) {
    listing = shown;
    rowEntries = new WeakMap();
    stats.textContent = `${shown.entries.length} items · ${shown.ms} ms`;
    renderBreadcrumb(shown.path);
    if (shown.entries.length === 0) {
      showNote("This folder is empty.", "folders-empty");
      content.classList.add(view === "list" ? "view-list" : "view-mosaic");
    } else {
      showRows(shown.entries.map(entryRow), view === "list" ? "view-list" : "view-mosaic");
    }
    content.classList.toggle("has-selection", selection.length > 0);
    for (const box of content.querySelectorAll(".folders-art.preview-pending")) loadPreview(box);
  }

  function fetchListing(path) {
    if (cache.has(path)) return Promise.resolve(cache.get(path));
    if (loading.has(path)) return loading.get(path);
    const started = performance.now();
    const pending = request(`/api/fs/list?path=${encodeURIComponent(path)}`)
      .then((answer) => {
        const kept = readListing(path, answer, Math.round(performance.now() - started));
        cache.set(path, kept);
        return kept;
      })
      .finally(() => loading.delete(path));
    loading.set(path, pending);
    return pending;
  }

  async function openFolder(path) {
    const ticket = ++navigation;
    attention += 1;
    wanted = path;
    setError("");
    let shown;
    try {
      shown = await fetchListing(path);
    } catch (failure) {
      if (ticket !== navigation) return;
      wanted = current;
      setError(`Could not open folder: ${failureMessage(failure)}`);
      return;
    }
    if (ticket !== navigation) return;
    current = path;
    resetSelection();
    renderListing(shown);
  }

  // ---- activation and leaving ----

  function pressRail() {
    for (const button of document.querySelectorAll("button[data-workspace]")) {
      button.setAttribute("aria-pressed", String(button.dataset.workspace === "folders"));
    }
  }

  async function activate() {
    // A rail click both switches the workspace and reaches this script's own click handler; the
    // second entry in the same task is the same visit.
    if (entryTask) return;
    entryTask = true;
    setTimeout(() => (entryTask = false), 0);
    panel.hidden = false;
    if (document.body.getAttribute("data-workspace") !== "folders") document.body.setAttribute("data-workspace", "folders");
    pressRail();
    setError("");
    if (!roots) {
      const ticket = navigation;
      try {
        rootsLoad = rootsLoad || loadRoots();
        roots = await rootsLoad;
      } catch (failure) {
        setError(`Folders unavailable: ${failureMessage(failure)}`);
        return;
      } finally {
        rootsLoad = null;
      }
      if (ticket !== navigation) return;
    }
    if (roots.length === 0) {
      breadcrumb.replaceChildren();
      stats.textContent = "";
      showNote("No browse roots configured. Set NESK_BROWSE_ROOTS on the server.", "folders-empty");
      return;
    }
    const again = wanted !== null ? wanted : current;
    if (again !== null) openFolder(again);
    else if (roots.length === 1) openFolder(roots[0].path);
    else showRoots();
  }

  function leave() {
    panel.hidden = true;
    attention += 1;
    hideMenu();
  }

  railButton.addEventListener("click", () => activate());

  // The panel is shown exactly while Folders is the current workspace, whoever switched it.
  new MutationObserver(() => {
    if (document.body.getAttribute("data-workspace") === "folders") {
      if (panel.hidden) activate();
    } else if (!panel.hidden) {
      leave();
    }
  }).observe(document.body, { attributes: true, attributeFilter: ["data-workspace"] });

  // ---- ingest ----

  function storeBatch(ids) {
    try {
      sessionStorage.setItem(BATCH_KEY, JSON.stringify(ids));
    } catch {
      // The batch is a convenience for later; without storage the ingest itself still stands.
    }
  }

  const assetWord = (count) => (count === 1 ? "asset" : "assets");

  async function openRecord(id, ticket) {
    if (ticket !== attention) return;
    const record = await request(`/api/assets/${encodeURIComponent(id)}`);
    if (ticket !== attention) return;
    const open = window.openImageRecord;
    if (typeof open !== "function") {
      setError("Tag dialog not available.");
      return;
    }
    // The record says itself why it could not open.
    await Promise.resolve()
      .then(() => open(record))
      .catch(() => {});
  }

  async function ingest(paths) {
    const fresh = paths.filter((path, index) => !ingesting.has(path) && paths.indexOf(path) === index);
    if (fresh.length === 0) return;
    const ticket = ++attention;
    setError("");
    for (const path of fresh) ingesting.add(path);
    try {
      const answer = await request("/api/fs/ingest", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ paths: fresh }),
      });
      if (!answer || !Array.isArray(answer.assets)) throw new Error("The server's answer to the ingest could not be read.");
      const hasId = (item) => item && (typeof item.assetId === "string" || typeof item.assetId === "number") && item.assetId !== "";
      const done = answer.assets.filter(hasId);
      const failed = answer.assets.filter((item) => !hasId(item));
      const firstError = failed.map((item) => item && item.error).find((text) => typeof text === "string" && text !== "");
      if (done.length === 0) throw new Error(firstError || "nothing ingested");
      const ids = done.map((item) => String(item.assetId));
      const missing = Math.max(failed.length, fresh.length - done.length);
      const partial = missing > 0 ? `${done.length} ${assetWord(done.length)} ingested, ${missing} failed: ${firstError || "nothing ingested"}` : "";
      if (ids.length === 1) {
        if (partial && typeof window.toast === "function") window.toast(partial, true);
        await openRecord(ids[0], ticket);
        return;
      }
      storeBatch(ids);
      if (typeof window.toast === "function") {
        window.toast(partial || `${ids.length} assets ingested. Switch to Find and bulk-edit.`, Boolean(partial));
      }
    } catch (failure) {
      if (ticket === attention || fresh.length > 1) setError(`Tag failed: ${failureMessage(failure)}`);
    } finally {
      for (const path of fresh) ingesting.delete(path);
    }
  }

  // ---- desktop actions: their failures go into the browser's own error line ----

  const desktopFileAction = (command, path) => desktopAction(command, path, { report: setError });

  function ensureMenu() {
    if (menu) return menu;
    menu = element("div");
    menu.id = "folders-context-menu";
    menu.setAttribute("role", "menu");
    menu.hidden = true;
    for (const [action, label] of [["open", "Open"], ["reveal", "Reveal in Finder"]]) {
      const button = element("button", null, label);
      button.type = "button";
      button.dataset.action = action;
      button.setAttribute("role", "menuitem");
      menu.appendChild(button);
    }
    menu.addEventListener("click", (event) => {
      const button = event.target.closest("[data-action]");
      if (!button) return;
      event.stopPropagation();
      const path = menuPath;
      hideMenu();
      desktopFileAction(button.dataset.action === "open" ? "open_file" : "reveal_file", path);
    });
    document.body.appendChild(menu);
    return menu;
  }

  function showMenu(path, x, y) {
    const shown = ensureMenu();
    menuPath = path;
    shown.hidden = false;
    const width = shown.offsetWidth;
    const height = shown.offsetHeight;
    shown.style.left = `${Math.max(0, Math.min(x, window.innerWidth - width))}px`;
    shown.style.top = `${Math.max(0, Math.min(y, window.innerHeight - height))}px`;
    const first = shown.querySelector("button");
    if (first) first.focus({ preventScroll: true });
  }

  function hideMenu() {
    if (!menu || menu.hidden) return;
    menu.hidden = true;
    menuPath = null;
  }

  document.addEventListener("click", hideMenu);
  document.addEventListener("scroll", hideMenu, true);
  window.addEventListener("blur", hideMenu);
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape" && menu && !menu.hidden) {
      event.preventDefault();
      hideMenu();
    }
  });

  // ---- pointer and keys on the rows ----

  function activateRow(node) {
    if (node.dataset.root !== undefined) {
      openFolder(node.dataset.root);
      return;
    }
    const entry = rowEntries.get(node);
    if (!entry) return;
    if (entry.isDir) openFolder(entry.path);
    else ingest([entry.path]);
  }

  const rowOf = (target) => {
    const node = target instanceof Element ? target.closest(".folders-row") : null;
    return node && content.contains(node) ? node : null;
  };
  const inCheckbox = (target) => target instanceof Element && Boolean(target.closest(".folders-select"));

  content.addEventListener("click", (event) => {
    if (inCheckbox(event.target)) return;
    const node = rowOf(event.target);
    if (!node) return;
    // Only the first click of a double-click acts; the second may land on a row of the listing the
    // first one opened.
    if (event.detail > 1) return;
    pressedRow = node;
    activateRow(node);
  });

  content.addEventListener("dblclick", (event) => {
    if (inCheckbox(event.target)) return;
    const node = rowOf(event.target);
    if (!node || node !== pressedRow) return;
    const entry = rowEntries.get(node);
    if (!entry || entry.isDir) return;
    attention += 1;
    desktopFileAction("open_file", entry.path);
  });

  content.addEventListener("contextmenu", (event) => {
    const node = rowOf(event.target);
    const entry = node && rowEntries.get(node);
    if (!entry || entry.isDir) return;
    event.preventDefault();
    showMenu(entry.path, event.clientX, event.clientY);
  });

  content.addEventListener("change", (event) => {
    const box = event.target;
    if (!(box instanceof HTMLInputElement) || box.dataset.select === undefined) return;
    const path = box.dataset.select;
    if (box.checked) {
      if (!selection.includes(path)) selection.push(path);
    } else {
      selection = selection.filter((item) => item !== path);
    }
    const node = rowOf(box);
    if (node) node.setAttribute("aria-selected", String(box.checked));
    updateSelectionBar();
  });

  content.addEventListener("keydown", (event) => {
    const node = event.target instanceof Element && event.target.classList.contains("folders-row") ? event.target : null;
    if (!node || event.altKey || event.ctrlKey || event.metaKey) return;
    if (event.key === "Enter") {
      event.preventDefault();
      activateRow(node);
    } else if (event.key === " ") {
      const box = node.querySelector("input[data-select]");
      if (!box) return;
      event.preventDefault();
      box.click();
    }
  });

  // ---- Backspace: up one folder ----

  function typingInto(target) {
    if (!(target instanceof Element)) return false;
    return Boolean(target.closest("input, textarea, select, [contenteditable]:not([contenteditable='false'])"));
  }

  document.addEventListener("keydown", (event) => {
    if (event.key !== "Backspace" || event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return;
    if (document.body.getAttribute("data-workspace") !== "folders" || current === null) return;
    if (typingInto(event.target)) return;
    // A dialog over the browser (the image record) keeps its keys to itself.
    if (document.querySelector("dialog[open]")) return;
    const cut = current.lastIndexOf("/");
    if (cut <= 0) return;
    event.preventDefault();
    const parent = current.slice(0, cut);
    if (rootOf(parent)) openFolder(parent);
    else showRoots();
  });
})();
