// Measuring probe of the catalogue benchmark. The benchmark serves a copy of the front end whose page
// loads this script first of all, so it sees the page from navigation on. It records when the first
// card appears and when every picture in view shows, then asks the benchmark for its plan, runs it
// (Load more from the buffer and cold, or scrolling a given number of loaded cards) and posts the
// figures back. It works the same in Chromium and in the desktop window's web view.
(function () {
  "use strict";
  const marks = { firstCard: null, picturesInView: null };
  const { frame, scrollRun, arrivalRun, applyStyle, report } = window.benchScroll;
  const grid = () => document.getElementById("grid");
  const cardCount = () => grid().querySelectorAll(".card").length;

  const firstCardSeen = new MutationObserver(() => {
    const g = document.getElementById("grid");
    if (g && g.querySelector(".card")) {
      marks.firstCard = performance.now();
      firstCardSeen.disconnect();
    }
  });
  firstCardSeen.observe(document.documentElement, { childList: true, subtree: true });

  // Every preview slot of a card in the viewport shows its picture (placeholders need nothing).
  let waitingFor = null;
  function picturesShowing() {
    const width = innerWidth;
    const height = innerHeight;
    let slots = 0;
    for (const card of grid().querySelectorAll(".card")) {
      const box = card.getBoundingClientRect();
      if (box.bottom <= 0 || box.top >= height || box.right <= 0 || box.left >= width) continue;
      const img = card.querySelector("img[data-preview-src]");
      if (!img) continue;
      if (img.hidden) continue; // a failed picture shows its failure box
      slots += 1;
      if (!(img.complete && img.naturalWidth > 0 && img.getAttribute("src"))) {
        waitingFor = `${img.getAttribute("data-preview-src")} (src ${img.getAttribute("src") || "none"}, in view ${img.getAttribute("data-preview-in-view")})`;
        return -1;
      }
    }
    return slots;
  }

  async function until(test, timeoutMs) {
    const end = performance.now() + timeoutMs;
    for (;;) {
      const value = test();
      if (value !== false && value !== -1 && value !== undefined) return value;
      if (performance.now() > end) throw new Error(`timed out${waitingFor ? ` waiting for ${waitingFor}` : ""}`);
      await frame();
    }
  }

  function rendered(timeoutMs = 30000) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error("no render")), timeoutMs);
      window.addEventListener("rovov-rendered", () => {
        clearTimeout(timer);
        resolve(performance.now());
      }, { once: true });
    });
  }

  // Presses Load more and times it to the append and to the next frame.
  async function pressLoadMore() {
    const button = document.getElementById("load-more");
    await frame();
    const pressed = performance.now();
    const done = rendered();
    button.click();
    const appended = await done;
    await frame();
    return {
      toAppendMs: appended - pressed,
      toFrameMs: performance.now() - pressed,
      responseMs: Number(grid().getAttribute("data-pagination-response-ms")),
      renderMs: Number(grid().getAttribute("data-pagination-render-ms")),
    };
  }

  async function loadMoreRuns() {
    // From the buffer: the speculative page has arrived before the press.
    await pageBuffer.take(nextPageQuery());
    const buffered = await pressLoadMore();
    // Cold: the buffer is emptied, so the press asks the server itself.
    await pageBuffer.take(nextPageQuery());
    pageBuffer.clear();
    const cold = await pressLoadMore();
    return { buffered, cold };
  }

  // Loads the given number of cards, then scrolls over them; `warm`: once every picture has arrived
  // (the page is stepped through a window at a time first, as the plain-card page loads them all).
  async function scrollCards(cards, frames, step, warm) {
    while (cardCount() < cards && data.hasMore) await pressLoadMore();
    if (warm) {
      for (let y = 0; y < document.documentElement.scrollHeight; y += innerHeight) {
        window.scrollTo(0, y);
        await frame();
        await until(picturesShowing, 60000);
      }
    }
    return scrollRun(frames, step, cardCount);
  }

  async function run() {
    const result = { marks, engine: navigator.userAgent };
    try {
      await until(() => marks.firstCard !== null && !document.body.classList.contains("app-loading"), 60000);
      // A layout that keeps the grid below the fold (the bare page without its style sheets) would
      // leave nothing to wait for: the grid is brought into view as a user would scroll to it.
      if (grid().querySelector(".card").getBoundingClientRect().top >= innerHeight) {
        result.scrolledToGrid = true;
        grid().scrollIntoView({ block: "start" });
      }
      result.picturesInViewCount = await until(picturesShowing, 60000);
      marks.picturesInView = performance.now();
      result.responseMs = Number(grid().getAttribute("data-response-ms"));
      result.renderMs = Number(grid().getAttribute("data-render-ms"));
      const plan = await (await fetch("/api/bench/plan")).json();
      result.plan = plan;
      if (plan.scenario === "start") result.loadMore = await loadMoreRuns();
      else if (plan.scenario === "scroll") {
        applyStyle(plan.style);
        result.scroll = await scrollCards(plan.cards, plan.frames, plan.step, plan.warm);
        if (plan.arrivals) result.arrivals = await arrivalRun();
      }
      result.shownPictures = [...grid().querySelectorAll("img[data-preview-src]")].filter((img) => img.complete && img.naturalWidth > 0).length;
    } catch (failure) {
      result.error = String(failure && failure.stack || failure);
    }
    await report(result);
  }

  window.addEventListener("load", run, { once: true });
})();
