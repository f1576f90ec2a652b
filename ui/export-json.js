// The JSON export of the current search: the toolbar's "Export JSON" asks the server for every
// record of the search in the page address and saves the answer as a file.
(function exportCurrentSearchAsJson() {
  "use strict";

  const button = document.getElementById("export-json");
  if (!button) return;

  // The page address holds the search; the search box and the sort choice fill in what it lacks.
  function exportAddress() {
    const params = new URLSearchParams(location.search);
    const lacks = (key) => !params.getAll(key).some((value) => value !== "");
    const text = document.getElementById("search").value;
    const sort = document.getElementById("sort").value;
    if (text && lacks("q")) params.set("q", text);
    if (sort && lacks("sort")) params.set("sort", sort);
    const query = params.toString();
    return query ? `/api/export/current?${query}` : "/api/export/current";
  }

  // The current time in UTC as YYYY-MM-DDTHH-MM-SS.
  const stamp = () => new Date().toISOString().replace(/[:.]/g, "-").slice(0, 19);

  function download(value) {
    const blob = new Blob([JSON.stringify(value, null, 2)], { type: "application/json" });
    const link = document.createElement("a");
    link.href = URL.createObjectURL(blob);
    link.download = `nesk-vault-export-${stamp()}.json`;
    link.hidden = true;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  }

  // A plain request: a failure reads the answer's own text, not a JSON error member.
  async function fetchExport() {
    const response = await fetch(exportAddress());
    const body = await response.text();
    if (!response.ok) throw new Error(body || response.statusText);
    return JSON.parse(body);
  }

  async function exportJson() {
    const label = button.textContent;
    button.disabled = true;
    button.textContent = "Preparing…";
    try {
      const answer = await fetchExport();
      download(answer);
      toast(answer && answer.truncated === true
        ? `Exported ${answer.returned} of ${answer.matched} (capped at 20k).`
        : `Exported ${answer && answer.returned} assets.`);
    } catch (failure) {
      toast(`Export failed: ${failureMessage(failure)}`, true);
    } finally {
      button.disabled = false;
      button.textContent = label;
    }
  }

  button.addEventListener("click", exportJson);
})();
