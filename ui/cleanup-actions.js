/* Near-duplicate retirement and the permanent purge. */
// Both act inside the organize dialog as views of their own (see organize.js): an answer that arrives
// after the user moved on changes nothing. Only the three entry points go on the window.
(() => {
  // ---- Retiring one side of a near-duplicate pair ----------------------------------------------------

  const retirementIntro = "These are different source files. Similar previews do not establish identical layers, resolution, transparency or video content. This retires only the selected source file; other files and metadata remain.";

  function retirementFileMarkup(heading, file) {
    const item = file || {};
    const picture = previewSlotMarkup({ preview: item.preview }, item.title, { eager: true, className: "retirement-preview" });
    const layers = item.layered === true ? "Layered source" : "Check layers and project links";
    return `<section><h3>${esc(heading)}</h3>${picture}`
      + `<p><strong>${esc(item.title)}</strong><br><span class="file">${esc(item.path)}</span><br>`
      + `${esc(`${organizeText(item.format)} · ${mebibytes(item.bytes)} MiB · ${layers}`)}<br><small>SHA-256 ${esc(item.hash)}</small></p></section>`;
  }

  function retirementMarkup(plan) {
    return `<p>${esc(retirementIntro)}</p>`
      + `<div class="retirement-comparison">${retirementFileMarkup("Move to recoverable storage", plan.selected)}`
      + `${retirementFileMarkup("Retain in its working folder", plan.keeper)}</div>`
      + `<label class="file-link-ack"><input type="checkbox" id="retirement-reviewed"> I checked the actual source files and project links and chose this specific variant to retire.</label>`
      + `<div class="service-actions"><button type="button" id="apply-variant-retirement" class="danger-button" disabled>Retire this source into recovery</button>`
      + `<button type="button" id="cancel-variant-retirement">Back to comparison</button></div>`;
  }

  async function applyVariantRetirement(view, plan, button, acknowledged) {
    button.disabled = true;
    try {
      await api("/api/duplicates/near/retire", { id: plan.id, acknowledgeDistinct: true });
    } catch (failure) {
      if (reportOrganizeFailure(view, failure)) button.disabled = !acknowledged.checked;
      return;
    }
    await showRecoveryAfter(view, "Variant retirement queued. Its bytes remain recoverable.");
  }

  function bindRetirement(content, view, plan) {
    const acknowledged = content.querySelector("#retirement-reviewed");
    const apply = content.querySelector("#apply-variant-retirement");
    acknowledged.addEventListener("change", () => { apply.disabled = !acknowledged.checked; });
    apply.addEventListener("click", () => {
      applyVariantRetirement(view, plan, apply, acknowledged).catch(showOrganizeError);
    });
    content.querySelector("#cancel-variant-retirement").addEventListener("click", () => {
      reviewDuplicates("near").catch(showOrganizeError);
    });
  }

  // Plans the retirement of one side of `pair` and offers it for an explicit acknowledgement.
  async function previewVariantRetirement(pair, side) {
    const view = claimOrganizeView();
    organizationDialog("Review source retirement");
    const content = $("#organize-content");
    content.textContent = "Checking compared source files…";
    const plan = await forOrganizeView(view, api("/api/duplicates/near/retire-preview", {
      a: pair.a, b: pair.b, signatureA: pair.signature_a, signatureB: pair.signature_b, side,
    }));
    if (plan === organizeStale) return;
    organizationDialog("Retire a distinct source variant");
    content.innerHTML = retirementMarkup(plan || {});
    bindRetirement(content, view, plan || {});
    observeVisiblePreviews();
  }

  // ---- Permanent purge ----------------------------------------------------------------------------------

  // The purge refresh: its timer and the operation on screen (null when no operation view is shown).
  const purgeRefresh = { timer: null, current: null };
  const purgeRefreshMs = 2000;
  const runningPurgeStates = new Set(["queued", "applying"]);

  function stopCleanupPolling() {
    clearTimeout(purgeRefresh.timer);
    purgeRefresh.timer = null;
    purgeRefresh.current = null;
  }

  const purgeIntro = "Only copies already removed into Rovov recovery storage can be selected. This action cannot be undone. Exact duplicates require their retained originals to remain available and checksum-correct. A distinct retired variant gets a verified protected master before its quarantine copy is purged.";

  function purgeCandidateMarkup(file) {
    const media = file.media || {};
    const picture = hasOrganizeText(media.preview) ? previewSlotMarkup(media, file.title, { full: true }) : "";
    const variant = file.removal_kind === "retire" ? " · distinct variant, protected master required" : "";
    return `<label><input type="checkbox" data-purge-copy="${esc(file.id)}">${picture}`
      + `<span><strong>${esc(file.title)}</strong><br>${esc(file.source_path)}<br>`
      + `<small>${esc(`${mebibytes(file.bytes)} MiB · in recovery since ${organizeDateTime(file.at)}${variant}`)}</small></span></label>`;
  }

  function purgeHistoryMarkup(operation) {
    return `<div class="revision"><strong>${esc(operation.state)}</strong> <span>${esc(`${organizeDateTime(operation.created)} · ${organizeText(operation.actor)}`)}</span>`
      + (hasOrganizeText(operation.error) ? `<p class="form-error">${esc(operation.error)}</p>` : "")
      + `<span class="service-actions"><button type="button" data-purge-history="${esc(operation.id)}">View receipt</button></span></div>`;
  }

  function purgeTabMarkup(answer) {
    const files = organizeList(answer, "files");
    const history = organizeList(answer, "history");
    return duplicateNavigation()
      + `<h3>Permanently purge recovery copies</h3><p>${esc(purgeIntro)}</p>`
      + `<form id="purge-preview-form"><label>Minimum days in recovery `
      + `<input id="purge-retention" type="number" min="1" max="365" step="1" required value="${esc(answer.defaultRetentionDays)}"></label>`
      + `<p class="muted">No purge runs automatically. Choose a retention period, review independent backups and preview the exact files.</p>`
      + `<div class="purge-candidates">${files.length ? files.map(purgeCandidateMarkup).join("") : `<p class="muted">No recovery files available for purge.</p>`}</div>`
      + `<div class="service-actions"><button type="submit" class="primary"${files.length ? "" : " disabled"}>Preview permanent purge</button></div></form>`
      + `<h3>Purge history</h3>`
      + (history.length ? history.map(purgeHistoryMarkup).join("") : `<p class="muted">No permanent purge operations.</p>`);
  }

  async function previewPermanentPurge(event, view, form) {
    event.preventDefault();
    const button = event.submitter || form.querySelector('button[type="submit"]');
    if (button.disabled) return;
    button.disabled = true;
    const ids = [...form.querySelectorAll("[data-purge-copy]")].filter((box) => box.checked).map((box) => box.getAttribute("data-purge-copy"));
    const retentionDays = Number(form.querySelector("#purge-retention").value);
    let plan;
    try {
      plan = await forOrganizeView(view, api("/api/purge/preview", { ids, retentionDays }));
    } catch (failure) {
      button.disabled = false;
      showOrganizeError(failure);
      return;
    }
    if (plan !== organizeStale) showPurgeOperation(plan);
  }

  async function viewPurgeReceipt(view, id) {
    const record = await forOrganizeView(view, api("/api/purge/operation?id=" + encodeURIComponent(id)));
    if (record !== organizeStale) showPurgeOperation(record);
  }

  // Called without a view (from outside the tab strip), it opens the purge tab as a view of its own.
  async function reviewPermanentPurge(view) {
    if (view === undefined) return reviewDuplicates("purge");
    stopCleanupPolling();
    const answer = await forOrganizeView(view, api("/api/purge"));
    if (answer === organizeStale) return;
    const content = $("#organize-content");
    content.innerHTML = purgeTabMarkup(answer || {});
    bindDuplicateTabs(content);
    const form = content.querySelector("#purge-preview-form");
    form.addEventListener("submit", (event) => previewPermanentPurge(event, view, form));
    content.querySelectorAll("[data-purge-history]").forEach((button) => {
      button.addEventListener("click", () => {
        viewPurgeReceipt(view, button.getAttribute("data-purge-history")).catch(showOrganizeError);
      });
    });
    observeVisiblePreviews();
  }

  // ---- The purge operation: plan, running purge and receipt ---------------------------------------------

  const purgePhrase = (n) => `DELETE ${n} ${n === 1 ? "FILE" : "FILES"}`;
  const purgeDetails = (record) => (record && record.details && typeof record.details === "object" ? record.details : {});
  const listed = (values, id) => Array.isArray(values) && values.some((value) => value === id);

  function purgeFileRow(file, details) {
    const media = file.media || {};
    const picture = hasOrganizeText(media.preview) ? previewSlotMarkup(media, "Quarantined source preview", { full: true, className: "purge-proof-image" }) : "";
    let proof = `${mebibytes(file.bytes)} MiB<br>${file.uniqueVariant === true ? "Verified protected master required" : "Retained originals rechecked"}`;
    if (listed(details.deleted, file.quarantineId)) proof += "<br>Permanently purged";
    if (listed(details.uncertainMissing, file.quarantineId)) proof += "<br>Missing without journal confirmation — review";
    return `<tr><td>${picture}<span class="file">${esc(file.path)}</span><br><small>${esc(file.hash)}</small></td><td>${proof}</td></tr>`;
  }

  function purgeOriginalsMarkup(details, files) {
    const keepers = organizeList(details, "keepers").map((keeper) =>
      `<p><span class="file">${esc(keeper.path)}</span><br><small>SHA-256 ${esc(keeper.hash)}</small></p>`);
    const masters = files.filter((file) => file.uniqueVariant === true).map((file) =>
      `<p>Protected master: <span class="file">${esc(file.protectedPath)}</span><br><small>Verified or created before deletion; storage budgets apply.</small></p>`);
    return `<h3>Retained / protected originals</h3>` + keepers.join("") + masters.join("");
  }

  function purgeConfirmationMarkup(n) {
    return `<p class="form-error">Permanent deletion cannot be undone. Review your backups before proceeding.</p>`
      + `<label class="file-link-ack"><input type="checkbox" id="purge-backups-reviewed"> I reviewed independent backups and the retained/protected originals.</label>`
      + `<label>Type ${esc(purgePhrase(n))} <input type="text" id="purge-confirmation" autocomplete="off" autocapitalize="off" autocorrect="off" spellcheck="false"></label>`
      + `<div class="service-actions"><button type="button" id="apply-permanent-purge" class="danger-button" disabled>Permanently delete ${n} quarantine ${n === 1 ? "file" : "files"}</button></div>`;
  }

  function purgeOperationMarkup(record, draft) {
    const details = purgeDetails(record);
    const files = organizeList(details, "files");
    const n = files.length;
    return `<p><strong>${esc(record.state)}</strong> ${esc(`· ${n} quarantine ${n === 1 ? "copy" : "copies"} · minimum ${organizeText(details.days)} days in recovery`)}</p>`
      + (hasOrganizeText(record.error) ? `<p class="form-error">${esc(record.error)}</p>` : "")
      + `<div class="file-plan-table"><table><thead><tr><th>Exact quarantine file</th><th>Bytes / protection</th></tr></thead>`
      + `<tbody>${files.map((file) => purgeFileRow(file, details)).join("")}</tbody></table></div>`
      + purgeOriginalsMarkup(details, files)
      + `<p class="muted">File byte counts are logical sizes. Hard links, NAS snapshots, compression and storage deduplication affect actual reclaimed space.</p>`
      + (draft ? purgeConfirmationMarkup(n) : "")
      + `<div class="service-actions"><button type="button" id="purge-back">Back to recovery files</button>`
      + `<button type="button" id="purge-receipt-download">Download receipt</button></div>`;
  }

  // The receipt is the operation record exactly as the server sent it, members the page ignores included.
  function downloadPurgeReceipt(record) {
    const blob = new Blob([JSON.stringify(record, null, 2)], { type: "application/json" });
    const link = document.createElement("a");
    link.href = URL.createObjectURL(blob);
    link.download = `NeskRovov-purge-${organizeText(record.id)}.json`;
    link.hidden = true;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  }

  async function applyPermanentPurge(view, record, box, field, button) {
    button.disabled = true;
    let answer;
    try {
      answer = await forOrganizeView(view, api("/api/purge/apply", { id: record.id, confirmation: field.value, backupReviewed: box.checked }));
    } catch (failure) {
      showOrganizeError(failure);
      button.disabled = false;
      return;
    }
    if (answer !== organizeStale) showPurgeOperation(answer);
  }

  // Apply waits for both acts: the backups box ticked and the phrase typed exactly.
  function bindPurgeConfirmation(content, view, record, phrase) {
    const box = content.querySelector("#purge-backups-reviewed");
    const field = content.querySelector("#purge-confirmation");
    const button = content.querySelector("#apply-permanent-purge");
    const gate = () => { button.disabled = !(box.checked && field.value === phrase); };
    box.addEventListener("change", gate);
    field.addEventListener("input", gate);
    button.addEventListener("click", () => {
      if (!button.disabled) applyPermanentPurge(view, record, box, field, button);
    });
  }

  // While the purge runs, its view is read again every 2 seconds as long as it is the view on screen.
  function schedulePurgeRefresh(view, id) {
    purgeRefresh.timer = setTimeout(async () => {
      purgeRefresh.timer = null;
      if (purgeRefresh.current !== id || !organizeViewShown(view)) return;
      let record;
      try {
        record = await forOrganizeView(view, api("/api/purge/operation?id=" + encodeURIComponent(organizeText(id))));
      } catch (failure) {
        showOrganizeError(failure);
        return;
      }
      if (record !== organizeStale && purgeRefresh.current === id) showPurgeOperation(record);
    }, purgeRefreshMs);
  }

  function showPurgeOperation(record) {
    const view = claimOrganizeView();
    const operation = record || {};
    purgeRefresh.current = operation.id;
    const draft = operation.state === "draft";
    organizationDialog(draft ? "Confirm permanent purge" : "Permanent purge receipt");
    const content = $("#organize-content");
    content.innerHTML = purgeOperationMarkup(operation, draft);
    if (draft) bindPurgeConfirmation(content, view, operation, purgePhrase(organizeList(purgeDetails(operation), "files").length));
    content.querySelector("#purge-back").addEventListener("click", () => {
      reviewDuplicates("purge").catch(showOrganizeError);
    });
    content.querySelector("#purge-receipt-download").addEventListener("click", () => downloadPurgeReceipt(record));
    observeVisiblePreviews();
    if (runningPurgeStates.has(operation.state)) schedulePurgeRefresh(view, operation.id);
  }

  window.previewVariantRetirement = previewVariantRetirement;
  window.reviewPermanentPurge = reviewPermanentPurge;
  window.stopCleanupPolling = stopCleanupPolling;
})();
