// The one codec between the search state, the page URL and the catalogue query.
// Lists travel as one repeated key per value, never joined, so values keep their commas and spaces.
(function () {
  "use strict";

  // Metadata keys that hold several values; only these decode as lists.
  const fields = Object.freeze([
    "favoritedBy", "universes", "categories", "productSlugs", "campaigns", "phases", "deliverables",
    "programs", "expansions", "components", "gameModes", "channels", "venues", "publications", "intents",
    "interviewees", "guests", "locations", "fauna", "flora", "objects", "materials", "groups", "lore",
    "species", "environments", "characters", "colors", "styles", "objectives", "artists", "studios",
    "projects", "products", "techniques", "platforms", "tags", "kind",
  ]);
  const listKeys = new Set(fields);

  function isAbsent(value) {
    return value === undefined || value === null || value === "";
  }

  // Anything to a list of distinct non-empty strings, each at the position of its first occurrence.
  function values(value) {
    if (isAbsent(value)) return [];
    const items = Array.isArray(value) ? value : [value];
    const out = [];
    for (const item of items) {
      const type = typeof item;
      if (type !== "string" && type !== "number" && type !== "boolean") continue;
      const text = String(item);
      if (text !== "" && !out.includes(text)) out.push(text);
    }
    return out;
  }

  // A query string (with or without "?") or URL parameters to a filter record.
  function parse(input) {
    const source = input instanceof URLSearchParams ? input : new URLSearchParams(isAbsent(input) ? "" : String(input));
    const record = {};
    for (const key of new Set(source.keys())) {
      const list = values(source.getAll(key));
      record[key] = listKeys.has(key) && list.length > 1 ? list : list.length ? list[list.length - 1] : "";
    }
    if (!record.tagMatch && fields.some((field) => Array.isArray(record[field]))) record.tagMatch = "all";
    return record;
  }

  // A filter record to URL parameters, in the record's own key order.
  function params(record) {
    const out = new URLSearchParams();
    if (!record) return out;
    for (const key of Object.keys(record)) {
      const value = record[key];
      if (Array.isArray(value)) {
        for (const item of values(value)) out.append(key, item);
      } else if (!isAbsent(value)) {
        out.append(key, String(value));
      }
    }
    return out;
  }

  // Adds or removes one value of one key, in place: one value stays a plain string, none deletes the key.
  function toggle(record, field, value) {
    const list = values(record[field]);
    const item = values(value)[0];
    if (item !== undefined) {
      const at = list.indexOf(item);
      if (at >= 0) list.splice(at, 1);
      else list.push(item);
    }
    if (list.length > 1) record[field] = list;
    else if (list.length === 1) record[field] = list[0];
    else delete record[field];
    return record;
  }

  Object.defineProperty(window, "RovovSearch", {
    value: Object.freeze({ fields, values, parse, params, toggle }),
    enumerable: true,
  });
})();
