// The preview pipeline: one speculative catalogue page, the two-lane preview fetch scheduler with its
// bounded cache, and the surface that finds the preview slots the user can see and feeds the scheduler.

// Holds one speculative catalogue page, keyed by its query text; a new key aborts the old load.
var RovovPageBuffer = class RovovPageBuffer {
  constructor({ load, onPage } = {}) {
    this.load = load;
    this.onPage = onPage || (() => {});
    this.key = null;
    this.controller = null;
    this.promise = null;
  }

  prepare(key) {
    if (this.key === key && this.promise) return this.promise;
    this.clear();
    const controller = new AbortController();
    this.key = key;
    this.controller = controller;
    const superseded = () => new DOMException("Superseded page", "AbortError");
    const owned = () => this.key === key && this.controller === controller;
    // The load starts in a later step, so the caller holds the promise before any request exists.
    const promise = Promise.resolve()
      .then(() => {
        if (controller.signal.aborted) throw superseded();
        return this.load(key, controller.signal);
      })
      .then((page) => {
        if (controller.signal.aborted || this.key !== key) throw superseded();
        this.onPage(page);
        return page;
      })
      // A failed load, or a page the owner could not take, is forgotten: the next `prepare` of this
      // key loads again instead of handing out the same failure.
      .catch((error) => {
        if (owned()) this.promise = null;
        throw error;
      });
    this.promise = promise;
    return promise;
  }

  take(key) {
    return this.prepare(key);
  }

  clear() {
    if (this.controller) this.controller.abort();
    this.key = null;
    this.controller = null;
    this.promise = null;
    this.onPage(null);
  }
};

// Decides which preview pictures are fetched, in which order and how many at once. Visible pictures
// come first (up to `foreground` at once); look-ahead runs one fetch at a time and only when nothing
// else runs or waits. Pictures are decoded before they are reported and kept in a bounded cache.
var RovovPreviewLoader = class RovovPreviewLoader {
  constructor(options = {}) {
    const noop = () => {};
    this.fetcher = options.fetcher || ((url, init) => fetch(url, init));
    this.promote = options.promote || noop;
    this.createURL = options.createURL || ((blob) => URL.createObjectURL(blob));
    this.revokeURL = options.revokeURL || ((objectURL) => URL.revokeObjectURL(objectURL));
    this.decode = options.decode || RovovPreviewLoader.decodeImage;
    this.onReady = options.onReady || noop;
    this.onError = options.onError || noop;
    this.onEvict = options.onEvict || noop;
    this.recover = options.recover || noop;
    this.foreground = options.foreground || 4;
    this.aheadLimit = options.aheadLimit || 18;
    this.cacheLimit = options.cacheLimit || 36;
    this.entries = new Map();
    this.active = new Set();
    this.targets = new Map();
    this.closed = false;
    this.enabled = true;
  }

  static decodeImage(objectURL) {
    const image = new Image();
    image.decoding = "async";
    image.src = objectURL;
    return image.decode();
  }

  setTargets(visible, ahead = [], enabled = true) {
    if (this.closed) return;
    this.enabled = enabled !== false;
    const targets = new Map();
    for (const url of visible || []) if (url && !targets.has(url)) targets.set(url, 0);
    if (this.enabled) {
      let taken = 0;
      for (const url of ahead || []) {
        if (taken >= this.aheadLimit) break;
        if (url && !targets.has(url)) {
          targets.set(url, 1);
          taken += 1;
        }
      }
    }
    const previous = this.targets;
    this.targets = targets;

    for (const entry of this.entries.values()) {
      const was = previous.get(entry.url);
      const now = targets.get(entry.url);
      entry.priority = now === undefined ? null : now;
      if (entry.state === "running") {
        if (now === undefined) {
          entry.controller.abort();
        } else if (now === 0 && entry.startedPriority === 1 && !entry.controller.signal.aborted) {
          entry.startedPriority = 0;
          this.promote(entry.url);
        }
      } else if (entry.state === "failed") {
        if (now === 0 && was !== 0) entry.state = "queued";
      } else if (entry.state === "queued" && now === undefined) {
        this.entries.delete(entry.url);
      }
    }

    const time = performance.now();
    for (const [url, priority] of targets) {
      let entry = this.entries.get(url);
      if (!entry) {
        const recovered = this.recover(url);
        entry = this.createEntry(url, recovered ? "ready" : "queued");
        if (recovered) entry.objectURL = recovered;
        this.entries.set(url, entry);
      }
      entry.priority = priority;
      entry.used = time;
      if (entry.state === "ready") this.onReady(url, entry.objectURL, priority, entry.timings || undefined);
    }

    if (this.visiblePending()) {
      for (const entry of this.active) if (entry.startedPriority === 1) entry.controller.abort();
    }
    this.trim();
    this.pump();
  }

  retry(url) {
    if (this.closed) return;
    const entry = this.entries.get(url);
    if (!entry || entry.state !== "failed") return;
    entry.state = "queued";
    entry.priority = 0;
    entry.used = performance.now();
    this.targets.set(url, 0);
    this.pump();
  }

  visiblePending() {
    for (const [url, priority] of this.targets) {
      if (priority !== 0) continue;
      const entry = this.entries.get(url);
      if (entry && (entry.state === "queued" || entry.state === "running")) return true;
    }
    return false;
  }

  close() {
    if (this.closed) return;
    this.closed = true;
    this.targets = new Map();
    for (const entry of this.entries.values()) {
      if (entry.controller) entry.controller.abort();
      if (entry.state === "ready" && entry.objectURL) this.revokeURL(entry.objectURL);
    }
    this.entries.clear();
  }

  createEntry(url, state) {
    return { url, priority: null, state, objectURL: null, used: 0, timings: null, startedPriority: null, controller: null, error: null };
  }

  pump() {
    if (this.closed) return;
    if (this.active.size < this.foreground) {
      for (const [url, priority] of this.targets) {
        if (this.active.size >= this.foreground) break;
        if (priority !== 0) continue;
        const entry = this.entries.get(url);
        if (entry && entry.state === "queued") this.start(entry, 0);
      }
    }
    if (this.enabled && this.active.size === 0 && !this.visiblePending()) {
      for (const entry of this.entries.values()) {
        if (entry.priority === 1 && entry.state === "queued") {
          this.start(entry, 1);
          break;
        }
      }
    }
  }

  // Drops idle entries (neither running nor targeted), least recently targeted first.
  trim() {
    if (this.entries.size <= this.cacheLimit) return;
    const idle = [];
    for (const entry of this.entries.values()) {
      if (entry.state !== "running" && !this.targets.has(entry.url)) idle.push(entry);
    }
    idle.sort((a, b) => a.used - b.used);
    for (const entry of idle) {
      if (this.entries.size <= this.cacheLimit) break;
      if (entry.objectURL && this.onEvict(entry.url, entry.objectURL) !== true) this.revokeURL(entry.objectURL);
      this.entries.delete(entry.url);
    }
  }

  start(entry, lane) {
    const controller = new AbortController();
    entry.timings = { startedAt: performance.now(), headersMs: 0, bodyMs: 0, decodeMs: 0 };
    entry.state = "running";
    entry.startedPriority = lane;
    entry.controller = controller;
    this.active.add(entry);
    const init = lane === 0
      ? { credentials: "same-origin", priority: "high", signal: controller.signal }
      : { credentials: "same-origin", priority: "low", signal: controller.signal, headers: { "X-Rovov-Preview-Priority": "prefetch" } };
    this.fetchPicture(entry, init, controller.signal).then(
      (objectURL) => this.settle(entry, objectURL, null, controller.signal),
      (error) => this.settle(entry, null, error, controller.signal),
    );
  }

  async fetchPicture(entry, init, signal) {
    const timings = entry.timings;
    const response = await this.fetcher(entry.url, init);
    const headersAt = performance.now();
    timings.headersMs = Math.round(headersAt - timings.startedAt);
    if (!response.ok) throw await RovovPreviewLoader.responseError(response);
    const blob = await response.blob();
    const bodyAt = performance.now();
    timings.bodyMs = Math.round(bodyAt - headersAt);
    if (signal.aborted) throw new Error("Cancelled");
    const objectURL = this.createURL(blob);
    try {
      await this.decode(objectURL);
      timings.decodeMs = Math.round(performance.now() - bodyAt);
      if (signal.aborted || this.closed) throw new Error("Cancelled");
    } catch (error) {
      this.revokeURL(objectURL);
      throw error;
    }
    return objectURL;
  }

  static async responseError(response) {
    let message = "";
    try {
      const answer = await response.json();
      if (answer && typeof answer.error === "string") message = answer.error;
    } catch {
      // Not JSON: the status names the failure.
    }
    const error = new Error(message || "Preview response " + response.status);
    error.status = response.status;
    return error;
  }

  settle(entry, objectURL, error, signal) {
    const url = entry.url;
    this.active.delete(entry);
    let report = null;
    if (this.closed) {
      if (objectURL) this.revokeURL(objectURL);
      if (this.entries.get(url) === entry) this.entries.delete(url);
      return;
    }
    if (objectURL) {
      entry.objectURL = objectURL;
      entry.state = "ready";
      if (this.targets.has(url)) report = () => this.onReady(url, objectURL, this.targets.get(url), entry.timings);
    } else if (signal.aborted) {
      entry.state = "queued";
      if (!this.targets.has(url) && this.entries.get(url) === entry) this.entries.delete(url);
    } else {
      entry.state = "failed";
      entry.error = error;
      if (this.targets.has(url)) report = () => this.onError(url, error);
    }
    try {
      if (report) report();
    } finally {
      this.trim();
      this.pump();
    }
  }
};

// Connects the page's preview slots (img elements with data-preview-src) to one loader: decides which
// slots the user can see, orders them, adds look-ahead work, writes pictures back, shows failure boxes
// with retries, and keeps decoded pictures alive while their elements are on the page.
var RovovPreviewSurface = class RovovPreviewSurface {
  constructor({ root = document, grid } = {}) {
    this.root = root;
    this.document = root.ownerDocument || root;
    this.window = this.document.defaultView;
    this.grid = grid || root.querySelector("#grid");
    this.frame = 0;
    this.stopped = false;
    this.failures = new WeakMap();
    this.mounted = new Map();
    this.retryTimers = new Set();
    this.pageAhead = [];

    this.records = [];
    this.recordOf = new WeakMap();
    this.bySrc = new Map();
    this.byFull = new Map();
    this.dirty = true;
    this.nativeHandlers = new WeakMap();
    this.timingsShown = new WeakMap();
    this.transient = new Set();
    this.near = new WeakMap();
    this.observed = new Set();
    this.gridCards = [];
    this.clips = new Map();
    this.visibleList = [];
    this.chosen = [];
    this.shown = null;
    this.aheadList = [];
    this.lastVisible = [];
    this.lastAhead = [];
    this.lastEnabled = null;
    this.changedSinceHandOver = true;
    // The page's dialogs as a live list: asking the whole page for ":modal" on every scrolled frame
    // walks every card.
    this.dialogs = this.document.getElementsByTagName("dialog");

    this.loader = new RovovPreviewLoader({
      promote: RovovPreviewSurface.promote,
      onReady: (url, objectURL, priority, timings) => this.ready(url, objectURL, priority, timings),
      onError: (url, error) => this.failed(url, error),
      onEvict: (url, objectURL) => this.keep(url, objectURL),
      recover: (url) => this.recover(url),
    });

    const schedule = () => this.schedule();
    // Only changes that add, remove or rename slots rebuild the slot index; any change schedules.
    const changed = (mutations) => {
      if (!this.dirty) {
        for (const mutation of mutations) {
          if (mutation.type === "attributes"
            ? mutation.attributeName.startsWith("data-preview-")
            : RovovPreviewSurface.holdsSlot(mutation.addedNodes) || RovovPreviewSurface.holdsSlot(mutation.removedNodes)) {
            this.dirty = true;
            break;
          }
        }
      }
      this.schedule();
    };
    this.listening = new AbortController();
    const listen = { capture: true, passive: true, signal: this.listening.signal };
    this.mutations = new MutationObserver(changed);
    this.mutations.observe(this.document.body || this.document.documentElement, {
      childList: true,
      subtree: true,
      attributes: true,
      attributeFilter: ["hidden", "open", "data-preview-src", "data-preview-full"],
    });
    this.resizes = new ResizeObserver(schedule);
    if (this.grid) this.resizes.observe(this.grid);
    // Which slot frames outside the grid come near the viewport; the band below it is at most 1800 px deep.
    this.intersections = new IntersectionObserver((changes) => {
      for (const change of changes) this.near.set(change.target, change.isIntersecting);
      this.schedule();
    }, { rootMargin: `${RovovPreviewSurface.nearAbove}px 0px ${RovovPreviewSurface.nearBelow}px 0px` });
    this.window.addEventListener("scroll", schedule, listen);
    this.window.addEventListener("resize", schedule, listen);
    for (const type of ["toggle", "close", "load"]) this.document.addEventListener(type, schedule, listen);
    this.document.addEventListener("visibilitychange", () => {
      if (this.document.hidden) {
        // Frames do not run in a hidden page; stop the work now.
        this.cancelFrame();
        this.update();
      } else {
        this.schedule();
      }
      this.reconnect();
    }, { signal: this.listening.signal });
    this.window.addEventListener("rovov-service-ready", () => this.reconnect(), { signal: this.listening.signal });
    this.schedule();
  }

  // The promotion request: a running look-ahead fetch of a quick preview of this origin became visible.
  static promote(url) {
    let target;
    try {
      target = new URL(url, location.href);
    } catch {
      return;
    }
    if (target.origin !== location.origin) return;
    const match = /^\/api\/quick-preview\/([A-Za-z0-9_-]+)\/(thumbnail|preview)$/.exec(target.pathname);
    if (!match) return;
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), 1000);
    fetch("/api/previews/promote", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ fileId: match[1], kind: match[2], generation: target.searchParams.get("v") }),
      credentials: "same-origin",
      priority: "high",
      signal: controller.signal,
    }).then(() => {}, () => {}).finally(() => clearTimeout(timer));
  }

  schedule() {
    if (this.stopped || this.frame) return;
    this.frame = this.window.requestAnimationFrame(() => {
      this.frame = 0;
      this.update();
    });
  }

  cancelFrame() {
    if (this.frame) this.window.cancelAnimationFrame(this.frame);
    this.frame = 0;
  }

  update() {
    if (this.stopped) return;
    this.index();
    const doc = this.document;
    const enabled = !doc.hidden;
    const modal = enabled ? this.modalInForce() : null;
    const inspector = doc.getElementById("inspector");
    const lookAround = enabled && !modal && (!inspector || inspector.hidden);
    const viewWidth = doc.documentElement.clientWidth;
    const viewHeight = doc.documentElement.clientHeight;
    const records = this.records;
    this.clips.clear();

    // Every geometry read happens before any write, so the frame lays the page out once. Slots far
    // from the viewport (grid cards by bisection, other frames by the intersection observer) cost
    // no read at all.
    let bandEnd = 0;
    if (lookAround) bandEnd = viewHeight + Math.min(1800, 3 * (this.firstCardHeight() || 320));
    const [firstNear, lastNear] = this.nearCards(viewHeight);
    for (const record of records) {
      record.visible = false;
      record.inBand = false;
      const far = record.card ? record.cardIndex < firstNear || record.cardIndex > lastNear : this.near.get(record.frame) === false;
      if (far && !this.failures.has(record.slot)) continue;
      record.native = record.slot.getAttribute("data-preview-native") === "true";
      record.visible = enabled && this.inViewport(record.slot, record.frame, modal, viewWidth, viewHeight);
      if (bandEnd && record.firstInCard && !record.visible && !record.native) {
        const box = record.card.getBoundingClientRect();
        record.inBand = box.top >= viewHeight && box.top < bandEnd && box.right > 0 && box.left < viewWidth;
      }
    }

    const visible = this.visibleList;
    const ahead = this.aheadList;
    visible.length = 0;
    ahead.length = 0;
    const chosen = this.chosen;
    chosen.length = 0;
    const now = performance.now();
    for (const record of records) {
      const slot = record.slot;
      if (!record.visible) {
        record.wasInView = false;
        if (record.inViewValue !== "false") this.markInView(record, "false");
        continue;
      }
      if (!record.wasInView) {
        record.wasInView = true;
        if (!this.showsPicture(slot)) slot.setAttribute("data-preview-requested-at", String(Math.round(now)));
      }
      this.markInView(record, record.native ? "false" : "true");
      if (record.native) this.watchNative(slot);
      else chosen.push(record);
      const full = slot.getAttribute("data-preview-full");
      if (full && slot.getAttribute("data-preview-detail") !== "failed" && this.thumbnailShowing(slot, record.native)) ahead.push(full);
    }
    for (let i = 0; i < chosen.length; i += 1) {
      const record = chosen[i];
      const bytes = Number(record.slot.getAttribute("data-preview-bytes")) || 0;
      record.order = i;
      record.bytes = bytes;
      record.rank = (record.slot.getAttribute("data-preview-cached") === "true" ? 0 : 2) + (bytes > 32 * 1024 * 1024 ? 1 : 0);
    }
    chosen.sort((a, b) => a.rank - b.rank || a.bytes - b.bytes || a.order - b.order);
    for (const record of chosen) visible.push(record.src);
    if (lookAround) {
      for (const record of records) if (record.inBand) ahead.push(record.src);
      for (const url of this.pageAhead) ahead.push(url);
    }
    this.handOver(visible, ahead, enabled);

    if (this.grid) {
      let ready = 0;
      for (const entry of this.loader.entries.values()) if (entry.state === "ready") ready += 1;
      RovovPreviewSurface.write(this.grid, "data-preview-buffered", String(ready));
    }
  }

  markInView(record, value) {
    record.inViewValue = value;
    if (record.slot.getAttribute("data-preview-in-view") !== value) record.slot.setAttribute("data-preview-in-view", value);
  }

  // Calls the loader only when the lists changed or the page did; it re-reports ready pictures itself.
  handOver(visible, ahead, enabled) {
    const same = !this.changedSinceHandOver && enabled === this.lastEnabled
      && RovovPreviewSurface.sameList(visible, this.lastVisible) && RovovPreviewSurface.sameList(ahead, this.lastAhead);
    if (same) return;
    this.changedSinceHandOver = false;
    this.lastEnabled = enabled;
    this.lastVisible = visible.slice();
    this.lastAhead = ahead.slice();
    this.loader.setTargets(visible, ahead, enabled);
  }

  // Rebuilds the slot list and the URL maps after the page changed, and lets go of decoded pictures
  // that no element refers to any more.
  index() {
    if (!this.dirty) return;
    this.dirty = false;
    this.changedSinceHandOver = true;
    const records = this.records;
    records.length = 0;
    this.bySrc.clear();
    this.byFull.clear();
    const frames = new Set();
    const gridCards = this.gridCards;
    gridCards.length = 0;
    let lastCard = null;
    for (const slot of this.root.querySelectorAll(RovovPreviewSurface.slots)) {
      let record = this.recordOf.get(slot);
      if (!record) {
        record = {
          slot, src: "", frame: null, card: null, firstInCard: false, native: false, visible: false, inBand: false,
          wasInView: false, inViewValue: slot.getAttribute("data-preview-in-view"), bytes: 0, rank: 0, order: 0,
        };
        this.recordOf.set(slot, record);
      }
      record.src = slot.getAttribute("data-preview-src");
      record.frame = slot.closest(RovovPreviewSurface.frames) || slot;
      const card = this.grid ? slot.closest(".card") : null;
      record.card = card && this.grid.contains(card) ? card : null;
      record.firstInCard = record.card !== null && record.card !== lastCard;
      if (record.firstInCard) gridCards.push(record.card);
      record.cardIndex = gridCards.length - 1;
      if (record.card) lastCard = record.card;
      records.push(record);
      RovovPreviewSurface.addTo(this.bySrc, record.src, slot);
      const full = slot.getAttribute("data-preview-full");
      if (full) RovovPreviewSurface.addTo(this.byFull, full, slot);
      // Grid cards are found by bisection instead: an observer over thousands of cards costs the
      // engine more on every scrolled frame than the whole update.
      if (record.card) continue;
      frames.add(record.frame);
      if (!this.observed.has(record.frame)) {
        this.observed.add(record.frame);
        this.intersections.observe(record.frame);
      }
    }
    for (const frame of this.observed) {
      if (frames.has(frame)) continue;
      this.observed.delete(frame);
      this.intersections.unobserve(frame);
      this.near.delete(frame);
    }
    for (const failure of this.transient) if (!failure.box.isConnected) this.transient.delete(failure);
    this.shown = null;
    for (const [url, objectURL] of this.mounted) {
      if (!this.referenced(url, objectURL)) {
        this.loader.revokeURL(objectURL);
        this.mounted.delete(url);
      }
    }
  }

  // Whether any slot names the URL or shows its picture.
  referenced(url, objectURL) {
    if (this.bySrc.has(url) || this.byFull.has(url)) return true;
    if (!this.shown) {
      this.shown = new Set();
      for (const record of this.records) {
        const src = record.slot.getAttribute("src");
        if (src && src.startsWith("blob:")) this.shown.add(src);
      }
    }
    return this.shown.has(objectURL);
  }

  // The first and last index of the grid's cards that come near the viewport (an empty range when
  // none does). Cards fill the grid row after row from the top, so their tops never decrease along
  // the grid and a bisection finds both ends with a few box reads; a card without a box reads as
  // being at the top and so only ever widens the range.
  nearCards(viewHeight) {
    const cards = this.gridCards;
    const above = -RovovPreviewSurface.nearAbove;
    const below = viewHeight + RovovPreviewSurface.nearBelow;
    if (!cards.length) return [0, -1];
    const grid = this.grid.getBoundingClientRect();
    if ((!grid.width && !grid.height) || grid.bottom <= above || grid.top >= below) return [0, -1];
    const top = (i) => cards[i].getBoundingClientRect().top;
    // The first card from `from` on whose top lies below `y`.
    const firstBelow = (from, y) => {
      let lo = from;
      let hi = cards.length;
      while (lo < hi) {
        const mid = (lo + hi) >>> 1;
        if (top(mid) > y) hi = mid;
        else lo = mid + 1;
      }
      return lo;
    };
    let first = firstBelow(0, above);
    // The row that starts above the near area may still reach into it: all of it counts.
    if (first > 0) {
      first -= 1;
      const rowTop = top(first);
      while (first > 0) {
        const box = cards[first - 1].getBoundingClientRect();
        if (box.top < rowTop - 0.5 && box.bottom <= above) break;
        first -= 1;
      }
    }
    return [first, firstBelow(first, below) - 1];
  }

  firstCardHeight() {
    if (!this.grid) return 0;
    for (const card of this.grid.getElementsByClassName("card")) {
      const height = card.getBoundingClientRect().height;
      if (height > 0) return height;
    }
    return 0;
  }

  // The modal dialog holding the element at the viewport's centre, else the last open modal dialog.
  modalInForce() {
    const doc = this.document;
    const open = [];
    for (const dialog of this.dialogs) {
      if (!dialog.open) continue;
      try {
        if (dialog.matches(":modal")) open.push(dialog);
      } catch {
        return null;
      }
    }
    if (!open.length) return null;
    const centre = doc.elementFromPoint(doc.documentElement.clientWidth / 2, doc.documentElement.clientHeight / 2);
    const holder = centre && centre.closest("dialog");
    for (const dialog of open) if (dialog === holder) return dialog;
    return open[open.length - 1];
  }

  // Whether a slot (or its failure box) is in view.
  visible(image, modal) {
    const record = this.recordOf.get(image);
    const frame = (record && record.slot === image && record.frame) || image.closest(RovovPreviewSurface.frames) || image;
    const doc = this.document;
    return this.inViewport(image, frame, modal || null, doc.documentElement.clientWidth, doc.documentElement.clientHeight);
  }

  inViewport(image, frame, modal, viewWidth, viewHeight) {
    const failure = this.failures.get(image);
    let element = image;
    if (failure) {
      element = failure.box;
      frame = element.closest(RovovPreviewSurface.frames) || element;
    }
    if (modal && !modal.contains(element)) return false;
    // The cheapest test first: a frame outside the viewport settles it.
    let box = frame.getBoundingClientRect();
    if ((!box.width || !box.height) && frame.parentElement) box = frame.parentElement.getBoundingClientRect();
    let left = Math.max(box.left, 0);
    let top = Math.max(box.top, 0);
    let right = Math.min(box.right, viewWidth);
    let bottom = Math.min(box.bottom, viewHeight);
    if (right <= left || bottom <= top || !RovovPreviewSurface.rendered(element)) return false;
    const body = this.document.body;
    for (let ancestor = element.parentElement; ancestor && right > left && bottom > top; ancestor = ancestor.parentElement) {
      if (ancestor === body || ancestor === this.document.documentElement) break;
      const clip = this.clipOf(ancestor);
      if (!clip) continue;
      left = Math.max(left, clip.left);
      top = Math.max(top, clip.top);
      right = Math.min(right, clip.right);
      bottom = Math.min(bottom, clip.bottom);
    }
    return right > left && bottom > top;
  }

  // The clipping rectangle of an element whose overflow is not visible; cached for one update.
  clipOf(element) {
    let clip = this.clips.get(element);
    if (clip !== undefined) return clip;
    const style = this.window.getComputedStyle(element);
    clip = RovovPreviewSurface.clips(style.overflowX) || RovovPreviewSurface.clips(style.overflowY) ? element.getBoundingClientRect() : null;
    this.clips.set(element, clip);
    return clip;
  }

  showsPicture(slot) {
    return Boolean(slot.getAttribute("src")) && !(slot.complete && slot.naturalWidth === 0);
  }

  thumbnailShowing(slot, native) {
    if (native) return slot.complete && slot.naturalWidth > 0;
    const entry = this.loader.entries.get(slot.getAttribute("data-preview-src"));
    return Boolean(entry && entry.state === "ready");
  }

  // A browser-loaded slot that fails becomes an ordinary slot, fetched by the scheduler.
  watchNative(slot) {
    if (this.nativeHandlers.has(slot)) return;
    const handler = () => {
      slot.removeEventListener("error", handler);
      this.nativeHandlers.delete(slot);
      slot.removeAttribute("data-preview-native");
      slot.setAttribute("data-preview-cached", "false");
      slot.removeAttribute("src");
      this.schedule();
    };
    this.nativeHandlers.set(slot, handler);
    slot.addEventListener("error", handler);
    if (slot.complete && slot.getAttribute("src") && slot.naturalWidth === 0) handler();
  }

  ready(url, objectURL, priority, timings) {
    this.index();
    const fulls = this.byFull.get(url);
    if (fulls) {
      for (const slot of fulls) {
        if (slot.getAttribute("src") !== objectURL) {
          slot.loading = "eager";
          slot.src = objectURL;
          if (this.shown) this.shown.add(objectURL);
          this.schedule();
        }
        RovovPreviewSurface.write(slot, "data-preview-detail", "ready");
      }
    }
    const thumbs = this.bySrc.get(url);
    if (!thumbs) return;
    for (const slot of thumbs) {
      if (fulls && fulls.includes(slot)) continue;
      if (slot.getAttribute("data-preview-detail") === "ready") continue;
      this.restore(slot);
      if (timings && this.timingsShown.get(slot) !== timings) {
        this.timingsShown.set(slot, timings);
        slot.setAttribute("data-preview-headers-ms", String(timings.headersMs));
        slot.setAttribute("data-preview-body-ms", String(timings.bodyMs));
        slot.setAttribute("data-preview-decode-ms", String(timings.decodeMs));
      }
      if (slot.getAttribute("src") !== objectURL) {
        slot.loading = "eager";
        slot.src = objectURL;
        if (this.shown) this.shown.add(objectURL);
        const requestedAt = Number(slot.getAttribute("data-preview-requested-at"));
        if (slot.hasAttribute("data-preview-requested-at") && Number.isFinite(requestedAt)) {
          slot.setAttribute("data-preview-ready-ms", String(Math.round(performance.now() - requestedAt)));
        }
        slot.setAttribute("data-preview-state", priority === 1 ? "preloaded" : "visible");
        this.schedule();
      }
    }
  }

  failed(url, error) {
    this.index();
    const fulls = this.byFull.get(url);
    if (fulls) {
      for (const slot of fulls) {
        slot.setAttribute("data-preview-detail", "failed");
        slot.title = "Showing quick preview. Full detail: " + error.message;
      }
    }
    const thumbs = this.bySrc.get(url);
    if (thumbs) for (const slot of thumbs) if (!fulls || !fulls.includes(slot)) this.fail(slot, error);
  }

  // Before the loader drops a picture that an element still refers to, the surface keeps it alive.
  keep(url, objectURL) {
    this.index();
    if (!this.referenced(url, objectURL)) return false;
    this.mounted.set(url, objectURL);
    return true;
  }

  recover(url) {
    const objectURL = this.mounted.get(url);
    if (objectURL === undefined) return undefined;
    this.mounted.delete(url);
    return objectURL;
  }

  bind(image, thumbnail, full) {
    this.dismiss(image);
    const handler = this.nativeHandlers.get(image);
    if (handler) {
      image.removeEventListener("error", handler);
      this.nativeHandlers.delete(image);
    }
    for (const name of ["src", "data-preview-native", "data-preview-detail", "data-preview-full", "data-preview-src", "data-preview-retries", "title"]) {
      image.removeAttribute(name);
    }
    const record = this.recordOf.get(image);
    if (record) record.wasInView = false;
    if (thumbnail) {
      image.setAttribute("data-preview-src", thumbnail);
      if (full && full !== thumbnail) image.setAttribute("data-preview-full", full);
    } else {
      image.alt = "Preview unavailable for this file";
    }
    this.dirty = true;
    this.schedule();
  }

  fail(image, error) {
    if (!image.isConnected || this.failures.has(image)) return;
    const message = error && error.message !== undefined ? String(error.message) : String(error);
    const status = error && error.status;
    const transient = status === 429 || status === 503 || status === 504 || /fetch|network|connection/i.test(message);
    const doc = this.document;
    const box = doc.createElement("span");
    box.className = "preview-missing";
    box.title = message;
    const label = doc.createElement("small");
    label.textContent = transient ? "Reconnecting preview…" : message;
    const button = doc.createElement("button");
    button.type = "button";
    button.textContent = "Retry preview";
    box.append(label, button);
    const failure = { image, box, transient, timer: 0, press: null, reconnect: null };
    failure.press = () => {
      const url = image.getAttribute("data-preview-src");
      this.dismiss(image);
      if (url) this.loader.retry(url);
      this.schedule();
    };
    button.addEventListener("click", (event) => {
      event.preventDefault();
      event.stopPropagation();
      failure.press();
    });
    this.failures.set(image, failure);
    image.hidden = true;
    image.after(box);
    if (!transient) return;
    failure.reconnect = () => {
      image.setAttribute("data-preview-retries", "0");
      failure.press();
    };
    this.transient.add(failure);
    const spent = Number(image.getAttribute("data-preview-retries")) || 0;
    if (!image.hasAttribute("data-preview-retries")) image.setAttribute("data-preview-retries", "0");
    if (spent >= 3) return;
    const timer = setTimeout(() => {
      this.retryTimers.delete(timer);
      if (this.stopped || !box.isConnected || doc.hidden || !this.visible(image, this.modalInForce())) return;
      image.setAttribute("data-preview-retries", String(spent + 1));
      failure.press();
    }, 1000 * 2 ** spent);
    failure.timer = timer;
    this.retryTimers.add(timer);
  }

  restore(image) {
    this.dismiss(image);
    image.removeAttribute("data-preview-retries");
  }

  // Removes a slot's failure box and shows the slot again.
  dismiss(image) {
    const failure = this.failures.get(image);
    if (!failure) return;
    this.failures.delete(image);
    this.transient.delete(failure);
    if (failure.timer) {
      clearTimeout(failure.timer);
      this.retryTimers.delete(failure.timer);
    }
    failure.box.remove();
    image.hidden = false;
  }

  // Every visible transient failure retries at once, with a fresh series.
  reconnect() {
    if (this.stopped || this.document.hidden) return;
    const modal = this.modalInForce();
    for (const failure of [...this.transient]) {
      if (failure.box.isConnected && this.visible(failure.image, modal)) failure.reconnect();
    }
  }

  suspend() {
    this.cancelFrame();
    this.lastEnabled = null;
    this.loader.setTargets([], [], false);
  }

  close() {
    if (this.stopped) return;
    this.stopped = true;
    this.cancelFrame();
    for (const timer of this.retryTimers) clearTimeout(timer);
    this.retryTimers.clear();
    for (const objectURL of this.mounted.values()) this.loader.revokeURL(objectURL);
    this.mounted.clear();
    this.mutations.disconnect();
    this.resizes.disconnect();
    this.intersections.disconnect();
    this.listening.abort();
    this.loader.close();
  }

  static holdsSlot(nodes) {
    for (const node of nodes) {
      if (node.nodeType === 1 && (node.matches(RovovPreviewSurface.slots) || node.querySelector(RovovPreviewSurface.slots))) return true;
    }
    return false;
  }

  static write(element, name, value) {
    if (element.getAttribute(name) !== value) element.setAttribute(name, value);
  }

  static addTo(map, key, value) {
    const list = map.get(key);
    if (list) list.push(value);
    else map.set(key, [value]);
  }

  static sameList(a, b) {
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i]) return false;
    return true;
  }

  static clips(overflow) {
    return overflow === "auto" || overflow === "scroll" || overflow === "hidden" || overflow === "clip";
  }

  // Laid out and not inside a hidden element or a closed disclosure.
  static rendered(element) {
    if (element.closest("[hidden]")) return false;
    if (typeof element.checkVisibility === "function") return element.checkVisibility();
    if (!element.getClientRects().length) return false;
    const closed = element.closest("details:not([open])");
    if (!closed) return true;
    const summary = element.closest("summary");
    return Boolean(summary) && summary.parentElement === closed;
  }
};

RovovPreviewSurface.slots = "img[data-preview-src]";

// What counts as a slot's frame: the picture button or viewer pane around it, whose box decides
// visibility even while the picture itself has no size yet.
RovovPreviewSurface.frames = "button, .compare-art, .near-zoom-pane, #large-preview, #teach-current-preview";

// How far above and below the viewport a slot counts as near: nearness only spares the box reads
// of the slots far from it, and the look-ahead band below the viewport is at most 1800 px deep.
RovovPreviewSurface.nearAbove = 600;
RovovPreviewSurface.nearBelow = 2400;
