// Scroll measurement shared by the benchmark probes (catalogue-probe.js on the program's page,
// baseline/baseline-probe.js on the plain-card page). Loaded before anything else of the page, it
// collects long tasks from the start and offers `window.benchScroll`:
//   frame()                         next animation frame
//   scrollRun(frames, step, count)  scrolls the window down and up by `step` px a frame for
//                                   `frames` frames and returns the frame gaps and long tasks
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

  async function scrollRun(frames, step, count) {
    window.scrollTo(0, 0);
    for (let i = 0; i < 10; i += 1) await frame();
    await mark("start");
    await frame();
    const from = performance.now();
    const stamps = [];
    let direction = 1;
    for (let i = 0; i < frames; i += 1) {
      const bottom = document.documentElement.scrollHeight - innerHeight;
      if (direction > 0 && scrollY >= bottom - 1) direction = -1;
      else if (direction < 0 && scrollY <= 0) direction = 1;
      window.scrollBy(0, direction * step);
      stamps.push(await frame());
    }
    const to = performance.now();
    await mark("end");
    const gaps = stamps.slice(1).map((t, i) => t - stamps[i]).sort((a, b) => a - b);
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
      pageHeight: document.documentElement.scrollHeight,
    };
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

  window.benchScroll = { frame, scrollRun, applyStyle, report };
})();
