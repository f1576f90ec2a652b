// Probe of the plain-card page: builds the planned number of cards with the pictures the plan names
// (the sample studio's thumbnails, through the same server as the program's page), waits until every
// picture has loaded, then scrolls as the catalogue probe does and reports the same figures.
(function () {
  "use strict";
  const { scrollRun, arrivalRun, applyStyle, report } = window.benchScroll;
  const grid = () => document.getElementById("grid");
  const cardCount = () => grid().querySelectorAll(".card").length;
  const escape = (text) => String(text).replace(/[&<>"]/g, (c) => `&#${c.charCodeAt(0)};`);

  function cardsHtml(variant, cards, pictures) {
    const html = [];
    for (let i = 0; i < cards; i += 1) {
      if (variant === "blank" || variant === "empty") {
        html.push('<div class="card"></div>');
        continue;
      }
      const { src, title } = pictures[i % pictures.length];
      // Each card its own address, so that every card decodes its own picture as in the program.
      const lazy = variant === "lazy" ? ' loading="lazy"' : "";
      const img = `<img src="${escape(src)}&amp;card=${i}" alt=""${lazy}>`;
      const picture = variant === "layers4" ? `<div class="frame">${img}</div>` : img;
      html.push(`<div class="card"><span class="sel"></span>${picture}<div class="t">${escape(title)}</div><div class="c">Credit line ${i}</div><span class="lab">PSD</span></div>`);
    }
    return html.join("");
  }

  async function run() {
    const result = { engine: navigator.userAgent };
    try {
      const plan = await (await fetch("/api/bench/plan")).json();
      result.plan = { ...plan, pictures: plan.pictures.length };
      const variant = plan.variant || "plain";
      document.body.classList.add(variant);
      applyStyle(plan.style);
      grid().innerHTML = cardsHtml(variant, plan.cards, plan.pictures);
      // Lazy cards load their pictures as the scroll brings them near, as the program's page does.
      const images = [...grid().querySelectorAll(variant === "lazy" ? "img:not([loading=lazy])" : "img")];
      const t0 = performance.now();
      while (images.some((img) => !img.complete)) {
        if (performance.now() - t0 > 120000) throw new Error("pictures did not load");
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      result.loadMs = performance.now() - t0;
      result.loadedPictures = images.filter((img) => img.naturalWidth > 0).length;
      result.scroll = await scrollRun(plan.frames, plan.step, cardCount);
      if (plan.arrivals) result.arrivals = await arrivalRun();
    } catch (failure) {
      result.error = String(failure && failure.stack || failure);
    }
    await report(result);
  }

  window.addEventListener("load", run, { once: true });
})();
