// Catalogue search over the sample studio: the filter semantics of GET /api/catalog, its stable
// orders and its paging. Pure functions of the studio and the query, so tests can call them directly.
'use strict';
const { LIST_KEYS } = require('./vocabulary');
const { HttpError } = require('../core/reply');

const SCALAR_KEYS = [
  'q', 'sort', 'visual', 'preview', 'meaning', 'ai', 'tagMatch', 'starred', 'favoriteList', 'status',
  'creationOrigin', 'format', 'layered', 'minCompletion', 'quality', 'performance', 'milestoneRelation',
  'milestone', 'from', 'to', 'offset', 'limit', 'asset',
];
const KNOWN_KEYS = new Set([...LIST_KEYS, ...SCALAR_KEYS]);
const EXACT_KEYS = ['status', 'creationOrigin', 'quality', 'performance', 'milestoneRelation', 'milestone'];

const distinct = (values) => [...new Set(values.filter((v) => v !== ''))];
const lower = (text) => String(text ?? '').toLowerCase();
const basename = (path) => path.split(/[\\/]/).pop();

// The file whose format the card shows: the current revision's file that is not a flattened
// preview, else the first file.
function badgeFile(record) {
  const current = record.revisions[0]?.id;
  return record.files.find((f) => f.revision_id === current && f.role !== 'Flattened preview') || record.files[0] || null;
}

function listValues(record, key, withSuggestions) {
  const own = key === 'kind' ? [record.metadata.kind] : record.metadata[key] || [];
  if (!withSuggestions) return own;
  return [...own, ...(record.suggestions || []).filter((s) => s.field === key).map((s) => s.value)];
}

function keywords(record) {
  return LIST_KEYS.filter((k) => k !== 'kind').flatMap((k) => record.metadata[k] || []);
}

// Scores one asset against the free-text tokens: every token must match somewhere.
function textScore(record, tokens, meaning) {
  let score = 0;
  let reason = null;
  for (const token of tokens) {
    if (meaning) {
      const words = ['species', 'colors', 'styles', 'environments'].flatMap((k) => record.metadata[k]);
      if (!words.some((w) => lower(w).includes(token))) return null;
      score += 1;
      reason ??= `Looks like “${token}”`;
      continue;
    }
    if (lower(record.metadata.title).includes(token)) {
      score += 3;
      reason ??= `Title matches “${token}”`;
    } else if (record.files.some((f) => lower(basename(f.path)).includes(token))) {
      score += 2;
      reason ??= `File name matches “${token}”`;
    } else if (keywords(record).some((k) => lower(k).includes(token))) {
      score += 1;
      reason ??= `Keyword matches “${token}”`;
    } else {
      return null;
    }
  }
  return { score, reason };
}

const newest = (a, b) => (a.record.metadata.created < b.record.metadata.created ? 1 : a.record.metadata.created > b.record.metadata.created ? -1 : 0);
const byId = (a, b) => (a.record.id < b.record.id ? -1 : a.record.id > b.record.id ? 1 : 0);
const ORDERS = {
  newest,
  title: (a, b) => a.record.metadata.title.localeCompare(b.record.metadata.title, 'en'),
  completion: (a, b) => (b.record.metadata.completion ?? -1) - (a.record.metadata.completion ?? -1),
  relevance: (a, b) => b.score - a.score || newest(a, b),
};

// Finds the matching assets of `params` (URLSearchParams) for `user`, in result order.
function searchCatalogue(studio, params, user) {
  const get = (key) => {
    const all = params.getAll(key);
    return all.length ? all[all.length - 1] : '';
  };
  const unknownKeys = distinct([...params.keys()].filter((k) => !KNOWN_KEYS.has(k)));
  if (unknownKeys.length && studio.options.strictFilters) throw new HttpError(400, `Unknown filter: ${unknownKeys[0]}`);

  const withSuggestions = get('ai') === 'true';
  const anyOf = get('tagMatch') === 'any';
  const lists = LIST_KEYS.map((key) => [key, distinct(params.getAll(key))]).filter(([, values]) => values.length);
  const formats = distinct(params.getAll('format'));
  const tokens = lower(get('q')).split(/\s+/).filter(Boolean);
  const meaning = get('meaning') === 'true';
  const stars = user ? studio.starsOf(user.id) : new Set();
  const favoriteList = get('favoriteList');
  const minCompletion = get('minCompletion');
  const from = get('from');
  const to = get('to');

  const matches = [];
  for (const entry of studio.list()) {
    const { record } = entry;
    const m = record.metadata;
    if (get('visual') === 'true' && !entry.visual) continue;
    if (get('preview') === 'ready' && !(entry.mediaFileId && studio.previewCache.has(`${entry.mediaFileId}:thumbnail`))) continue;
    if (get('starred') === 'true' && !stars.has(record.id)) continue;
    if (favoriteList === 'me' && !stars.has(record.id)) continue;
    if (favoriteList && favoriteList !== 'me' && !(favoriteList.startsWith('curation:') && m.favoritedBy.includes(favoriteList.slice(9)))) continue;
    if (EXACT_KEYS.some((key) => get(key) !== '' && m[key] !== get(key))) continue;
    if (formats.length && !formats.includes(badgeFile(record)?.format)) continue;
    if (get('layered') === 'true' && !record.files.some((f) => f.layered === 1)) continue;
    if (minCompletion !== '' && !(m.completion !== null && m.completion >= Number(minCompletion))) continue;
    if (from && String(m.created).slice(0, 10) < from) continue;
    if (to && String(m.created).slice(0, 10) > to) continue;
    const listsMatch = lists.every(([key, wanted]) => {
      const have = listValues(record, key, withSuggestions);
      return anyOf || key === 'kind' ? wanted.some((v) => have.includes(v)) : wanted.every((v) => have.includes(v));
    });
    if (!listsMatch) continue;
    const text = tokens.length ? textScore(record, tokens, meaning) : { score: 0, reason: null };
    if (!text) continue;
    matches.push({ entry, record, score: text.score, reason: text.reason });
  }

  const sort = ORDERS[get('sort')] || newest;
  matches.sort((a, b) => sort(a, b) || byId(a, b));
  return { matches, unknownKeys };
}

function facetsOf(studio, matches) {
  const facets = {};
  for (const key of LIST_KEYS) {
    const counts = new Map();
    for (const { record } of matches) {
      for (const value of new Set(listValues(record, key, false))) counts.set(value, (counts.get(value) || 0) + 1);
    }
    const ordered = [...counts].sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1));
    facets[key] = ordered.map(([value, count], i) => facetEntry(studio.options.facetForm, value, count, i));
  }
  return facets;
}

// One facet entry in the studio's answer form: a plain value, a {value, count} object, or (`mixed`)
// the forms a server may send in turn: a plain value, {value, count}, {name, count}, {key} without
// a count.
function facetEntry(form, value, count, index) {
  if (form === 'objects') return { value, count };
  if (form !== 'mixed') return value;
  return [value, { value, count }, { name: value, count }, { key: value }][index % 4];
}

function wholeNumber(text, name, fallback) {
  if (text === null || text === '') return fallback;
  if (!/^\d+$/.test(text)) throw new HttpError(400, `${name} must be a whole number`);
  return Number(text);
}

// The answer of GET /api/catalog for `params` (URLSearchParams).
function catalogPage(studio, params, user = studio.user) {
  const { matches, unknownKeys } = searchCatalogue(studio, params, user);
  const offset = wholeNumber(params.get('offset'), 'offset', 0);
  const limit = Math.min(wholeNumber(params.get('limit'), 'limit', studio.options.pageSize), studio.options.maxLimit);
  const page = matches.slice(offset, offset + limit);
  const all = studio.list();
  return {
    unknownKeys,
    answer: {
      offset,
      assets: page.map(({ entry, reason }) => {
        const view = studio.view(entry, user);
        if (reason) view.matchReason = reason;
        return view;
      }),
      hasMore: offset + page.length < matches.length,
      matched: matches.length,
      total: all.length,
      reviewCount: all.filter((e) => e.record.metadata.status === 'In review').length,
      collections: JSON.parse(JSON.stringify(studio.collections)),
      facets: facetsOf(studio, matches),
      formats: distinct(matches.map(({ record }) => badgeFile(record)?.format).filter(Boolean)).sort(),
      source: { roots: [...studio.options.sourceRoots] },
    },
  };
}

module.exports = { searchCatalogue, catalogPage, badgeFile, KNOWN_KEYS };
