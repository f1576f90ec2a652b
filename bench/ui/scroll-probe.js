// Scroll measurement shared by the benchmark probes (catalogue-probe.js on the program's page,
// baseline/baseline-probe.js on the plain-card page). Loaded before anything else of the page, it
// collects long tasks from the start and offers `window.benchScroll`:
//   frame()                         next animation frame
//   scrollRun(frames, step, count)  scrolls the window down and up by `step` px a frame for
//                                   `frames` frames and returns the frame gaps and long tasks,
//                                   and the frames after pictures arrived, by how they arrived
//   arrivalRun(options)             on a still page, has pictures in view arrive a row at a time
//                                   and returns the longest frame after each row
//   applyStyle(css)                 adds a style block after every sheet of the page (experiments)
//   report(body)                    posts the figures to the benchmark
(function () {
  "use strict";
  const longTasks = [];
  // WebKit has no long-task entries; there the frame gaps tell the story.
  const longTasksObserved = typeof PerformanceObserver === "function"
    && (PerformanceObserver.supportedEntryTypes || []).includes("longtask");
  if (longTasksObserved) {
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) longTasks.push({ start: entry.startTime, duration: entry.duration });
    }).observe({ type: "longtask", buffered: true });
  }

  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));

  function quantile(sorted, q) {
    if (!sorted.length) return 0;
    return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  }

  // Tells the benchmark where the measured scroll starts and ends (it reads the engine's processor time).
  async function mark(phase) {
    await fetch("/api/bench/mark", { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ phase }) });
  }

  // Counts, from one frame to the next, the pictures that arrived in the two ways a page has: a
  // picture the engine loaded itself finished loading (an http(s) address), or the page wrote a
  // picture it fetched itself (a blob: address).
  function watchArrivals() {
    const seen = { engine: 0, page: 0 };
    const stop = new AbortController();
    document.addEventListener("load", (event) => {
      if (event.target instanceof HTMLImageElement && /^https?:/.test(event.target.src)) seen.engine += 1;
    }, { capture: true, signal: stop.signal });
    const countWrites = (records) => {
      for (const record of records) if ((record.target.getAttribute("src") || "").startsWith("blob:")) seen.page += 1;
    };
    const writes = new MutationObserver(countWrites);
    writes.observe(document.body, { subtree: true, attributes: true, attributeFilter: ["src"] });
    return {
      take() {
        countWrites(writes.takeRecords());
        const kind = seen.engine ? "engineLoad" : seen.page ? "pageWrite" : "neither";
        seen.engine = 0;
        seen.page = 0;
        return kind;
      },
      stop() {
        stop.abort();
        writes.disconnect();
      },
    };
  }

  async function scrollRun(frames, step, count) {
    window.scrollTo(0, 0);
    for (let i = 0; i < 10; i += 1) await frame();
    await mark("start");
    await frame();
    const from = performance.now();
    const stamps = [];
    const arrivals = watchArrivals();
    const kinds = [];
    let direction = 1;
    for (let i = 0; i < frames; i += 1) {
      const bottom = document.documentElement.scrollHeight - innerHeight;
      if (direction > 0 && scrollY >= bottom - 1) direction = -1;
      else if (direction < 0 && scrollY <= 0) direction = 1;
      window.scrollBy(0, direction * step);
      stamps.push(await frame());
      kinds.push(arrivals.take());
    }
    arrivals.stop();
    const to = performance.now();
    await mark("end");
    const inOrder = stamps.slice(1).map((t, i) => t - stamps[i]);
    // Each gap is the frame that followed what arrived before it began.
    const framesAfter = {};
    for (const kind of ["engineLoad", "pageWrite", "neither"]) {
      const mine = inOrder.filter((_, i) => kinds[i] === kind);
      framesAfter[kind] = { count: mine.length, meanMs: mine.reduce((sum, g) => sum + g, 0) / Math.max(1, mine.length) };
    }
    const gaps = [...inOrder].sort((a, b) => a - b);
    const tasks = longTasks.filter((t) => t.start >= from && t.start <= to);
    return {
      loadedCards: count(),
      longTasksObserved,
      longTasks: tasks.length,
      longTaskMs: tasks.reduce((sum, t) => sum + t.duration, 0),
      blockingMs: tasks.reduce((sum, t) => sum + Math.max(0, t.duration - 50), 0),
      longestTaskMs: tasks.reduce((max, t) => Math.max(max, t.duration), 0),
      frameMeanMs: gaps.reduce((sum, g) => sum + g, 0) / Math.max(1, gaps.length),
      frameP95Ms: quantile(gaps, 0.95),
      frameMaxMs: gaps.length ? gaps[gaps.length - 1] : 0,
      framesOver50Ms: gaps.filter((g) => g > 50).length,
      framesAfter,
      pageHeight: document.documentElement.scrollHeight,
      series: inOrder.map((gap, i) => [Math.round(gap * 10) / 10, kinds[i]]),
    };
  }

  // Pictures arriving while the page stands still, a row at a time, as they do once a scroll stops.
  // Scrolls to `offset`; then, `groups` times, `size` pictures in view arrive at once and the figure
  // is the longest of the next `watch` frames. A picture the engine loads itself arrives as a new
  // address of the same picture (loaded, decoded and drawn again); one the page wrote from its own
  // fetch (a blob: address) is taken away, and after `wait` frames written back as the page writes it.
  async function arrivalRun({ groups = 12, size = 4, offset = 3000, watch = 10, wait = 3 } = {}) {
    window.scrollTo(0, offset);
    for (let i = 0; i < 20; i += 1) await frame();
    const inView = [...document.querySelectorAll(".card img[src]")].filter((img) => {
      const box = img.getBoundingClientRect();
      return box.width > 0 && box.bottom > 0 && box.top < innerHeight;
    });
    if (inView.length < size) throw new Error(`only ${inView.length} pictures in view`);
    const longest = [];
    let loaded = 0;
    let written = 0;
    for (let k = 0; k < groups; k += 1) {
      const first = (k * size) % (inView.length - size + 1);
      const row = inView.slice(first, first + size).map((img) => ({ img, src: img.getAttribute("src") }));
      const own = row.filter(({ src }) => src.startsWith("blob:"));
      for (const { img } of own) img.removeAttribute("src");
      for (let i = 0; i < wait; i += 1) await frame();
      let last = await frame();
      for (const { img, src } of row) {
        if (src.startsWith("blob:")) {
          img.src = src;
          continue;
        }
        const address = new URL(img.src);
        address.searchParams.set("arrival", String(k));
        img.src = address.href;
      }
      let worst = 0;
      for (let i = 0; i < watch; i += 1) {
        const now = await frame();
        worst = Math.max(worst, now - last);
        last = now;
      }
      loaded += row.filter(({ img }) => img.complete && img.naturalWidth > 0).length;
      written += own.length;
      longest.push(worst);
    }
    return { longestFrameMs: longest, loaded, pictures: groups * size, written };
  }

  function applyStyle(css) {
    if (!css) return;
    const style = document.createElement("style");
    style.textContent = css;
    document.head.append(style);
  }

  async function report(body) {
    await fetch("/api/bench/report", { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });
  }

  window.benchScroll = { frame, scrollRun, arrivalRun, applyStyle, report };
})();
