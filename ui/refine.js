/* The refine strip: facet chips over the catalogue's facet counts. It keeps no filter state of its
   own: the chosen values are read from the page URL and changed through the core's filter form, so
   the active-filter chips, saved searches and history keep working unchanged. */
(function () {
  "use strict";

  const SECTIONS = [
    ["File", [["format", "File type"]]],
    ["Where it lives", [["universes", "Universe"], ["categories", "Category"], ["productSlugs", "Product / Project"], ["phases", "Phase"]]],
    ["Campaign & program", [
      ["campaigns", "Campaign"], ["programs", "Program"], ["expansions", "Expansion / Variant"], ["deliverables", "Deliverable kind"],
      ["components", "Component"], ["gameModes", "Game mode"], ["channels", "Channel"], ["venues", "Venue"], ["publications", "Publication"],
    ]],
    ["Content", [
      ["intents", "Intent"], ["species", "Species"], ["characters", "Named characters"], ["environments", "Environment"],
      ["locations", "Named places"], ["objects", "Objects"], ["materials", "Materials"], ["fauna", "Fauna"], ["flora", "Flora"],
      ["groups", "Groups"], ["lore", "Lore"], ["colors", "Colors"], ["styles", "Style"], ["techniques", "Technique"], ["objectives", "Purpose"],
    ]],
    ["People", [["artists", "Artists"], ["studios", "Studios"], ["interviewees", "Interviewee"], ["guests", "Guest"]]],
  ];

  const FORMATS = [
    "PSD", "PSB", "AI", "EPS", "INDD", "PDF", "SVG", "PNG", "JPG", "JPEG", "WEBP", "GIF",
    "TIFF", "TIF", "HEIC", "AVIF", "BMP", "ICO", "TGA", "MP4", "MOV", "MKV", "WEBM", "AVI",
  ];
  const FORMAT_LABELS = { INDD: "InDesign", WEBP: "WebP", WEBM: "WebM", TIF: "TIFF" };

  const timing = Object.freeze({ refreshAfterChangeMs: 50, clearStepMs: 80, urlWatchMs: 600 });
  // A facet with more known values than this offers its own search box.
  const SEARCH_BOX_ABOVE = 6;

  const facets = new Map(); // field → { field, label, known: Set, counts: Map(value → number|null), search }
  const sections = SECTIONS.map(([title, list]) => ({
    title,
    fields: list.map(([field, label]) => {
      facets.set(field, { field, label, known: new Set(), counts: new Map(), search: "" });
      return field;
    }),
  }));

  let globalSearch = "";
  let open = false;
  let lastBuilt = null;
  let composing = false;
  // Only the answer to the latest facet request is applied; an older one that lands last is dropped.
  let facetRequest = 0;
  let facetController = null;
  // The page search the latest facet refresh read; the URL watch compares against it, so a search
  // that changed and changed back before the watch looked still gets facets of its own.
  let facetSearch = null;
  // Clear steps still to come, by field and value, so that a later choice of the same value wins.
  const pendingSteps = new Map();

  const collator = new Intl.Collator(undefined, { sensitivity: "base" });
  const lower = (text) => String(text).toLowerCase();
  const stepKey = (field, value) => field + "\u0000" + value;

  function searchIcon(size) {
    const ns = "http://www.w3.org/2000/svg";
    const svg = document.createElementNS(ns, "svg");
    for (const [name, value] of [["width", size], ["height", size], ["viewBox", "0 0 24 24"], ["fill", "none"], ["stroke", "currentColor"],
      ["stroke-width", "1.8"], ["stroke-linecap", "round"], ["aria-hidden", "true"]]) svg.setAttribute(name, String(value));
    const circle = document.createElementNS(ns, "circle");
    circle.setAttribute("cx", "11");
    circle.setAttribute("cy", "11");
    circle.setAttribute("r", "6.5");
    const path = document.createElementNS(ns, "path");
    path.setAttribute("d", "m16 16 4.5 4.5");
    svg.append(circle, path);
    return svg;
  }

  // ---- Values ----------------------------------------------------------------------------------

  function displayText(field, value) {
    if (field === "format") {
      const upper = String(value).toUpperCase();
      return FORMAT_LABELS[upper] || upper;
    }
    return String(value)
      .split(/[-_\s]+/)
      .filter(Boolean)
      .map((part) => part.charAt(0).toUpperCase() + part.slice(1).toLowerCase())
      .join(" ");
  }

  // The chosen values of a field, as the page URL holds them (formats compared upper case).
  function chosenIn(record, field) {
    const list = RovovSearch.values(record[field]);
    return field === "format" ? RovovSearch.values(list.map((v) => v.toUpperCase())) : list;
  }

  function urlRecord() {
    return RovovSearch.parse(location.search);
  }

  // The live filters of the core, which the form's change handling toggles.
  function liveChosen(field) {
    const live = typeof filters === "object" && filters ? filters : {};
    return chosenIn(live, field);
  }

  function addKnown(field, value) {
    const facet = facets.get(field);
    if (!facet || value === undefined || value === null) return null;
    const text = String(value);
    if (text === "") return null;
    const stored = field === "format" ? text.toUpperCase() : text;
    facet.known.add(stored);
    return stored;
  }

  // ---- Requests --------------------------------------------------------------------------------

  async function readJson(path, signal) {
    const response = await fetch(path, { signal, credentials: "same-origin", headers: { Accept: "application/json" } });
    if (!response.ok) return null;
    return response.json();
  }

  async function loadVocabulary() {
    let answer;
    try {
      answer = await readJson("/api/taxonomy");
    } catch {
      return;
    }
    const terms = answer && Array.isArray(answer.terms) ? answer.terms : [];
    for (const term of terms) {
      if (!term || typeof term !== "object" || !facets.has(term.field)) continue;
      const name = typeof term.name === "string" && term.name !== "" ? term.name : term.key;
      if (typeof name === "string") addKnown(term.field, name);
    }
  }

  function entryOf(item) {
    if (typeof item === "string") return { value: item, count: null };
    if (!item || typeof item !== "object") return null;
    const value = [item.value, item.name, item.key].find((v) => (typeof v === "string" || typeof v === "number") && String(v) !== "");
    if (value === undefined) return null;
    const count = typeof item.count === "number" && Number.isFinite(item.count) ? item.count : null;
    return { value: String(value), count };
  }

  function applyFacets(answer) {
    const lists = answer.facets && typeof answer.facets === "object" ? answer.facets : {};
    for (const facet of facets.values()) {
      if (facet.field === "format") continue;
      facet.counts = new Map();
      const list = Array.isArray(lists[facet.field]) ? lists[facet.field] : [];
      for (const item of list) {
        const entry = entryOf(item);
        if (!entry) continue;
        addKnown(facet.field, entry.value);
        facet.counts.set(entry.value, entry.count);
      }
    }
    const format = facets.get("format");
    format.counts = new Map();
    for (const item of Array.isArray(answer.formats) ? answer.formats : []) {
      if (typeof item !== "string") continue;
      const upper = item.toUpperCase();
      if (FORMATS.includes(upper)) format.counts.set(upper, null);
    }
  }

  // Reads the facet values of the search in the page URL. Failures keep what the strip has.
  async function refreshFacets() {
    const id = ++facetRequest;
    if (facetController) facetController.abort();
    const controller = new AbortController();
    facetController = controller;
    facetSearch = location.search;
    const params = new URLSearchParams(facetSearch);
    params.set("limit", "0");
    let answer;
    try {
      answer = await readJson("/api/catalog?" + params.toString(), controller.signal);
    } catch {
      answer = null;
    }
    if (facetController === controller) facetController = null;
    if (id !== facetRequest) return false;
    if (answer && typeof answer === "object") applyFacets(answer);
    return true;
  }

  // A superseded refresh builds nothing: the latest one will.
  async function refreshAndBuild() {
    if (await refreshFacets()) build();
  }

  // ---- Changing filters through the core's form ---------------------------------------------------

  function fire(control) {
    control.dispatchEvent(new Event("input", { bubbles: true }));
    control.dispatchEvent(new Event("change", { bubbles: true }));
  }

  // The file type is one choice: the form's select holds it.
  function setFormat(form, value, wanted) {
    const current = liveChosen("format");
    if (wanted ? current.length === 1 && current[0] === value : !current.includes(value)) return;
    let select = form.querySelector('select[name="format"]');
    if (!select) {
      select = element("select");
      select.name = "format";
      select.append(new Option("Any", ""));
      form.append(select);
    }
    if (wanted && ![...select.options].some((option) => option.value === value)) select.append(new Option(value, value));
    select.value = wanted ? value : "";
    fire(select);
  }

  function setListValue(form, field, value, wanted) {
    const chosen = liveChosen(field).includes(value);
    let box = [...form.querySelectorAll("input[type=checkbox][data-filter-multi]")]
      .find((input) => input.getAttribute("data-filter-multi") === field && input.value === value);
    if (!box) {
      box = element("input");
      box.type = "checkbox";
      box.setAttribute("data-filter-multi", field);
      box.value = value;
      // A value the search holds starts ticked, so that clearing it is a real change.
      box.checked = chosen;
      form.append(box);
    }
    box.checked = wanted;
    // The form's change handling toggles the value, so it runs only when the wish differs.
    if (chosen !== wanted) fire(box);
  }

  function setChosen(field, value, wanted) {
    const form = document.getElementById("filters");
    if (!form) return;
    if (field === "format") setFormat(form, String(value).toUpperCase(), wanted);
    else setListValue(form, field, value, wanted);
  }

  function cancelStep(field, value) {
    const key = stepKey(field, value);
    if (pendingSteps.has(key)) {
      clearTimeout(pendingSteps.get(key));
      pendingSteps.delete(key);
    }
  }

  function chipPressed(field, value) {
    cancelStep(field, value);
    const chosen = chosenIn(urlRecord(), field).includes(field === "format" ? value.toUpperCase() : value);
    setChosen(field, value, !chosen);
  }

  // Clears a facet's values one at a time, each step a separate change of the search.
  function clearFacet(field) {
    chosenIn(urlRecord(), field).forEach((value, index) => {
      cancelStep(field, value);
      if (index === 0) {
        setChosen(field, value, false);
        return;
      }
      const key = stepKey(field, value);
      pendingSteps.set(key, setTimeout(() => {
        pendingSteps.delete(key);
        setChosen(field, value, false);
      }, index * timing.clearStepMs));
    });
  }

  // ---- Building --------------------------------------------------------------------------------

  function keepFormAway(form) {
    const style = form.style;
    if (style.position !== "absolute") {
      Object.assign(style, { position: "absolute", left: "-10000px", top: "0", width: "1px", height: "1px", overflow: "hidden" });
    }
    if (form.getAttribute("aria-hidden") !== "true") form.setAttribute("aria-hidden", "true");
    // Off screen is not enough: its boxes must not take the focus either.
    if (!form.inert) form.inert = true;
  }

  function hidePanel() {
    const panel = document.getElementById("refine-panel");
    if (panel && !panel.classList.contains("nv-hidden-refine")) panel.classList.add("nv-hidden-refine");
    return panel;
  }

  // Puts the strip in the library columns before the gallery, else after the search bar.
  function mount() {
    const columns = document.querySelector(".library-columns");
    const searchbar = document.querySelector(".searchbar");
    if (!columns && !searchbar) return null;
    let host = document.getElementById("refine-host");
    if (!host) {
      host = element("section", "refine-host");
      host.id = "refine-host";
      host.setAttribute("aria-label", "Filter results by tags");
      host.hidden = true;
    }
    if (columns) {
      const gallery = document.getElementById("gallery-panel");
      if (gallery && gallery.parentElement === columns) {
        if (host.nextElementSibling !== gallery) columns.insertBefore(host, gallery);
      } else if (host.parentElement !== columns) {
        columns.append(host);
      }
    } else if (searchbar.nextElementSibling !== host) {
      searchbar.after(host);
    }
    return host;
  }

  function facetView(facet, record) {
    const chosen = chosenIn(record, facet.field);
    if (facet.known.size === 0 && chosen.length === 0) return null;
    const label = lower(facet.label);
    const labelMatches = globalSearch !== "" && label.includes(globalSearch);
    const contains = (value, text) => lower(value).includes(text) || lower(displayText(facet.field, value)).includes(text);
    const known = [...facet.known];
    if (globalSearch !== "" && !labelMatches && chosen.length === 0 && !known.some((value) => contains(value, globalSearch))) return null;
    const facetText = lower(facet.search);
    const chosenSet = new Set(chosen);
    const listed = known.filter((value) => !chosenSet.has(value)
      && (facetText === "" || contains(value, facetText))
      && (globalSearch === "" || labelMatches || contains(value, globalSearch)));
    const counted = (value) => (facet.counts.get(value) || 0) > 0;
    const byName = (a, b) => collator.compare(a, b);
    const ordered = [...listed.filter(counted).sort(byName), ...listed.filter((v) => !counted(v)).sort(byName)];
    return {
      field: facet.field,
      label: facet.label,
      chosen,
      values: [...chosen, ...ordered].map((value) => ({ value, count: facet.counts.has(value) ? facet.counts.get(value) : null })),
      searchable: facet.known.size > SEARCH_BOX_ABOVE,
      search: facet.search,
    };
  }

  function stripView() {
    const record = urlRecord();
    let total = 0;
    const shown = [];
    for (const section of sections) {
      const list = [];
      for (const field of section.fields) {
        const facet = facets.get(field);
        total += chosenIn(record, field).length;
        const view = facetView(facet, record);
        if (view) list.push(view);
      }
      if (list.length) shown.push({ title: section.title, facets: list });
    }
    // What decides a rebuild: the searches, and per facet its known values, counts and chosen values.
    const state = JSON.stringify([
      globalSearch,
      [...facets.values()].map((facet) => [facet.field, [...facet.known].map((v) => [v, facet.counts.get(v)]), chosenIn(record, facet.field), facet.search]),
    ]);
    return { total, sections: shown, state };
  }

  function chipElement(field, { value, count }, chosen) {
    const chip = element("button", "refine-chip" + (chosen ? " chosen" : ""));
    chip.type = "button";
    chip.dataset.field = field;
    chip.dataset.value = value;
    chip.setAttribute("aria-pressed", chosen ? "true" : "false");
    chip.title = value;
    chip.append(element("span", "refine-chip-label", displayText(field, value)));
    if (typeof count === "number" && count !== 0) chip.append(element("span", "refine-chip-count", count.toLocaleString()));
    return chip;
  }

  function facetElement(view) {
    const card = element("div", "refine-facet");
    card.dataset.field = view.field;
    const head = element("div", "refine-facet-label");
    head.append(element("span", "refine-facet-name", view.label));
    if (view.chosen.length) {
      head.append(element("span", "refine-count", String(view.chosen.length)));
      const clear = element("button", "refine-clear", "Clear");
      clear.type = "button";
      clear.dataset.field = view.field;
      clear.setAttribute("aria-label", "Clear " + view.label);
      head.append(clear);
    }
    card.append(head);
    if (view.searchable) {
      const row = element("label", "refine-facet-search");
      const input = element("input");
      input.type = "search";
      input.dataset.field = view.field;
      input.placeholder = "Search " + lower(view.label) + "…";
      input.setAttribute("aria-label", "Search " + lower(view.label));
      input.autocomplete = "off";
      input.value = view.search;
      row.append(searchIcon(13), input);
      card.append(row);
    }
    if (view.values.length) {
      const chips = element("div", "refine-chips");
      chips.setAttribute("role", "group");
      chips.setAttribute("aria-label", view.label);
      const chosen = new Set(view.chosen);
      view.values.forEach((entry, index) => chips.append(chipElement(view.field, entry, index < chosen.size && chosen.has(entry.value))));
      card.append(chips);
    } else {
      card.append(element("p", "refine-empty-facet", "No matches"));
    }
    return card;
  }

  function headerElement(total) {
    const header = element("div", "refine-header");
    const title = element("div", "refine-header-title");
    title.append(element("h2", "", "Filter by tags"));
    if (total > 0) title.append(element("span", "refine-total", total + " active"));
    const tools = element("div", "refine-header-tools");
    const finder = element("label", "refine-global-search");
    const input = element("input", "refine-global-filter");
    input.type = "search";
    input.placeholder = "Find a tag across every section…";
    input.setAttribute("aria-label", "Find a tag across every section");
    input.autocomplete = "off";
    input.value = globalSearch;
    finder.append(searchIcon(15), input);
    tools.append(finder);
    if (total > 0) {
      const clearAll = element("button", "refine-clear-all", "Clear all");
      clearAll.type = "button";
      tools.append(clearAll);
    }
    const close = element("button", "refine-close", "✕");
    close.type = "button";
    close.setAttribute("aria-label", "Close filter panel");
    tools.append(close);
    header.append(title, tools);
    return header;
  }

  // Which control of the strip has the focus, so that a rebuild can give it back.
  function focusedControl(host) {
    const el = document.activeElement;
    if (!el || !host.contains(el)) return null;
    const spot = { selector: null, start: null, end: null };
    if (el.classList.contains("refine-global-filter")) spot.selector = ".refine-global-filter";
    else if (el.matches(".refine-facet-search input")) spot.selector = `.refine-facet-search input[data-field="${CSS.escape(el.dataset.field)}"]`;
    else if (el.classList.contains("refine-chip")) spot.selector = `.refine-chip[data-field="${CSS.escape(el.dataset.field)}"][data-value="${CSS.escape(el.dataset.value)}"]`;
    else if (el.classList.contains("refine-clear")) spot.selector = `.refine-clear[data-field="${CSS.escape(el.dataset.field)}"]`;
    else if (el.classList.contains("refine-clear-all")) spot.selector = ".refine-clear-all";
    else if (el.classList.contains("refine-close")) spot.selector = ".refine-close";
    if (el instanceof HTMLInputElement) {
      spot.start = el.selectionStart;
      spot.end = el.selectionEnd;
    }
    return spot.selector ? spot : null;
  }

  function giveFocusBack(host, spot) {
    if (!spot) return;
    const el = host.querySelector(spot.selector);
    if (!el) return;
    el.focus({ preventScroll: true });
    if (el instanceof HTMLInputElement && spot.start !== null) el.setSelectionRange(spot.start, spot.end);
  }

  // Builds the strip when what it shows has changed, or always with `force`.
  function build(force) {
    const form = document.getElementById("filters");
    if (form) keepFormAway(form);
    hidePanel();
    const host = mount();
    if (!host) return null;
    const button = document.getElementById("toggle-refine");
    if (button) {
      button.setAttribute("aria-expanded", open ? "true" : "false");
      button.setAttribute("aria-controls", "refine-host");
    }
    if (host.classList.contains("open") !== open) host.classList.toggle("open", open);
    if (host.hidden === open) host.hidden = !open;
    if (!open) return host;
    const view = stripView();
    if (!force && view.state === lastBuilt && host.firstChild) return host;
    lastBuilt = view.state;
    const spot = focusedControl(host);
    const parts = [headerElement(view.total)];
    for (const section of view.sections) {
      const block = element("section", "refine-section");
      block.setAttribute("aria-label", section.title);
      const grid = element("div", "refine-section-grid");
      for (const facet of section.facets) grid.append(facetElement(facet));
      block.append(element("h3", "refine-section-title", section.title), grid);
      parts.push(block);
    }
    if (!view.sections.length) parts.push(element("p", "refine-empty", "No matching tags."));
    host.replaceChildren(...parts);
    giveFocusBack(host, spot);
    return host;
  }

  // ---- Wiring ----------------------------------------------------------------------------------

  function setOpen(value) {
    const host = document.getElementById("refine-host");
    const hadFocus = Boolean(host && host.contains(document.activeElement));
    open = value;
    build();
    if (!open && hadFocus) {
      const button = document.getElementById("toggle-refine");
      if (button) button.focus({ preventScroll: true });
    }
  }

  function stripClicked(event) {
    const target = event.target instanceof Element ? event.target : null;
    const button = target && target.closest("button");
    if (!button || !event.currentTarget.contains(button)) return;
    if (button.classList.contains("refine-chip")) chipPressed(button.dataset.field, button.dataset.value);
    else if (button.classList.contains("refine-clear")) clearFacet(button.dataset.field);
    else if (button.classList.contains("refine-clear-all")) for (const field of facets.keys()) clearFacet(field);
    else if (button.classList.contains("refine-close")) setOpen(false);
  }

  function caretToEnd(host, selector) {
    const input = host.querySelector(selector);
    if (!input) return;
    input.focus({ preventScroll: true });
    input.setSelectionRange(input.value.length, input.value.length);
  }

  function stripTyped(event) {
    const input = event.target;
    if (!(input instanceof HTMLInputElement)) return;
    const host = event.currentTarget;
    let selector;
    if (input.classList.contains("refine-global-filter")) {
      globalSearch = input.value.toLowerCase();
      selector = ".refine-global-filter";
    } else if (input.matches(".refine-facet-search input") && facets.has(input.dataset.field)) {
      facets.get(input.dataset.field).search = input.value;
      selector = `.refine-facet-search input[data-field="${CSS.escape(input.dataset.field)}"]`;
    } else {
      return;
    }
    // A word still being composed is built once it is complete.
    if (composing || event.isComposing) return;
    build(true);
    caretToEnd(host, selector);
  }

  function bindHost(host) {
    if (host.dataset.bound) return;
    host.dataset.bound = "true";
    host.addEventListener("click", stripClicked);
    host.addEventListener("input", stripTyped);
    host.addEventListener("compositionstart", () => { composing = true; });
    host.addEventListener("compositionend", (event) => {
      composing = false;
      stripTyped(event);
    });
  }

  // The Refine button belongs to the strip: no other handler of it runs.
  function refineClicked(event) {
    const target = event.target instanceof Element ? event.target : null;
    if (!target || !target.closest("#toggle-refine")) return;
    event.stopImmediatePropagation();
    event.preventDefault();
    hidePanel();
    setOpen(!open);
  }

  function watch() {
    document.addEventListener("click", refineClicked, true);

    const form = document.getElementById("filters");
    if (form) {
      new MutationObserver(() => build()).observe(form, { childList: true, subtree: true, attributes: true, attributeFilter: ["checked"] });
    }
    document.addEventListener("change", (event) => {
      const target = event.target instanceof Element ? event.target : null;
      if (target && target.closest("#filters")) setTimeout(refreshAndBuild, timing.refreshAfterChangeMs);
    });

    setInterval(() => {
      if (location.search !== facetSearch) refreshAndBuild();
    }, timing.urlWatchMs);

    // The layout may rebuild the page at any time: its Refine panel stays hidden and the strip
    // stays above the gallery. Only child lists are watched, so these writes cannot loop.
    new MutationObserver(() => {
      hidePanel();
      const host = document.getElementById("refine-host");
      const columns = document.querySelector(".library-columns");
      if (host && columns && (host.parentElement !== columns || host.nextElementSibling !== document.getElementById("gallery-panel"))) mount();
    }).observe(document.documentElement, { childList: true, subtree: true });
  }

  async function start() {
    for (const format of FORMATS) addKnown("format", format);
    await loadVocabulary();
    await refreshFacets();
    const host = build();
    if (host) bindHost(host);
    else {
      // A page without a mount point yet may gain one when the layout is built.
      const later = new MutationObserver(() => {
        const built = build();
        if (built) {
          later.disconnect();
          bindHost(built);
        }
      });
      later.observe(document.documentElement, { childList: true, subtree: true });
    }
    watch();
  }

  start();
})();
