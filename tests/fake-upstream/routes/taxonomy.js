// The controlled vocabulary, in the studio's order, and adding to it: a name the field already has
// edits that term's definition and aliases, any other name creates a term. One concept, one term:
// a name or alias that another term of the field already answers to is refused.
//
// Curators also rename and merge concepts (the images that carry the old value are rewritten), read
// the journal of those changes and undo one while no later change stands in the way.
'use strict';
const { HttpError } = require('../core/reply');
const { EDITORS, CURATORS, requireRole, signedIn } = require('../state/roles');
const { TERMS } = require('../state/vocabulary');

const FIELDS = new Set(Object.keys(TERMS));
const MAX_NAME = 150;
const MAX_DEFINITION = 1000;
const MAX_ALIASES = 1000;

const clone = (value) => JSON.parse(JSON.stringify(value));
// Names and aliases clash when they read the same once compatibility forms, case and spacing are set aside.
const sameWords = (text) => text.normalize('NFKC').trim().replace(/\s+/g, ' ').toLowerCase();

function readTerm(body) {
  const { field, name, definition, aliases } = body || {};
  if (typeof field !== 'string' || !FIELDS.has(field)) throw new HttpError(400, 'Choose one of the image record\'s list fields for the term.');
  if (typeof name !== 'string' || name.trim() === '') throw new HttpError(400, 'A term needs a canonical name.');
  if (name.trim().length > MAX_NAME) throw new HttpError(400, `A canonical name has at most ${MAX_NAME} characters.`);
  if (typeof definition !== 'string' || definition.trim().length < 3 || definition.trim().length > MAX_DEFINITION) {
    throw new HttpError(400, `A definition has 3 to ${MAX_DEFINITION} characters.`);
  }
  if (!Array.isArray(aliases) || !aliases.every((a) => typeof a === 'string' && a.trim() !== '')) {
    throw new HttpError(400, 'aliases must be a list of non-empty texts');
  }
  if (aliases.join(',').length > MAX_ALIASES) throw new HttpError(400, `Aliases have at most ${MAX_ALIASES} characters together.`);
  return { field, name: name.trim(), definition: definition.trim(), aliases: [...new Set(aliases.map((a) => a.trim()))] };
}

// Refuses a name or alias that another term of the field already answers to, or an alias that is
// the term's own name.
function checkClashes(studio, wanted, self) {
  const own = sameWords(wanted.name);
  for (const alias of wanted.aliases) {
    if (sameWords(alias) === own) throw new HttpError(400, `The alias “${alias}” repeats the canonical name.`);
  }
  for (const term of studio.terms) {
    if (term === self || term.field !== wanted.field) continue;
    const taken = new Set([term.name, ...term.aliases].map(sameWords));
    for (const text of [wanted.name, ...wanted.aliases]) {
      if (taken.has(sameWords(text))) throw new HttpError(409, `“${text}” already names ${term.name} in this field.`);
    }
  }
}

// ---- renames, merges and their undo ----

function findTerm(studio, id, missing = 'Vocabulary entry not found') {
  const term = typeof id === 'string' ? studio.terms.find((t) => t.id === id) : null;
  if (!term) throw new HttpError(404, missing);
  return term;
}

const linkedTo = (studio, term) => studio.list().filter((e) => (e.record.metadata[term.field] || []).includes(term.name));

// Rewrites `from` to `to` in the field of every image that carries it (no doubled values), and
// journals each image's list before and after.
function rewriteValues(studio, field, from, to) {
  const touched = [];
  for (const entry of studio.list()) {
    const values = entry.record.metadata[field];
    if (!Array.isArray(values) || !values.includes(from)) continue;
    const before = [...values];
    const after = [...new Set(values.map((v) => (v === from ? to : v)))];
    entry.record.metadata[field] = after;
    entry.record.version += 1;
    touched.push({ id: entry.record.id, before, after });
  }
  return touched;
}

function addAlias(term, alias) {
  if (sameWords(alias) === sameWords(term.name)) return;
  if (term.aliases.some((a) => sameWords(a) === sameWords(alias))) return;
  term.aliases.push(alias);
}

function readChange(studio, body) {
  const { id, name, mergeInto } = body || {};
  const term = findTerm(studio, id);
  if (typeof name !== 'string' || name.trim() === '') throw new HttpError(400, 'A concept needs a canonical name.');
  if (name.trim().length > MAX_NAME) throw new HttpError(400, `A canonical name has at most ${MAX_NAME} characters.`);
  if (mergeInto === undefined) return { term, name: name.trim(), target: null };
  const target = typeof mergeInto === 'string' ? studio.terms.find((t) => t.id === mergeInto) : null;
  if (!target || target === term || target.field !== term.field) throw new HttpError(400, 'Choose another concept of the same field to merge into.');
  return { term, name: name.trim(), target };
}

function rename(studio, term, name) {
  const clash = studio.terms.find((t) => t !== term && t.field === term.field && [t.name, ...t.aliases].some((n) => sameWords(n) === sameWords(name)));
  if (clash) throw new HttpError(409, `“${name}” already names ${clash.name} in this field.`);
  const old = term.name;
  term.name = name;
  term.aliases = term.aliases.filter((a) => sameWords(a) !== sameWords(name));
  if (old !== name) addAlias(term, old);
  return old === name ? [] : rewriteValues(studio, term.field, old, name);
}

// Folds the term into the target: its names become the target's aliases, its images the target's.
function merge(studio, term, name, target) {
  for (const alias of [term.name, name, ...term.aliases]) addAlias(target, alias);
  studio.terms.splice(studio.terms.indexOf(term), 1);
  return rewriteValues(studio, term.field, term.name, target.name);
}

function applyChange(studio, user, body) {
  const { term, name, target } = readChange(studio, body);
  const terms = clone(studio.terms);
  const touched = target ? merge(studio, term, name, target) : rename(studio, term, name);
  const change = {
    id: `vc-${String(++studio.sequence.vocabularyChange).padStart(3, '0')}`,
    at: studio.tick(),
    actor: user.name,
    undone_at: null,
    terms: [term.id, ...(target ? [target.id] : [])],
    before: terms,
    field: term.field,
    images: touched,
  };
  studio.vocabularyChanges.unshift(change);
  return { affected: touched.length };
}

// An undo puts the vocabulary and the images back, unless a later change touched the same concepts
// or the images were edited since.
function undoChange(studio, id) {
  const change = typeof id === 'string' ? studio.vocabularyChanges.find((c) => c.id === id) : null;
  if (!change) throw new HttpError(404, 'Vocabulary change not found');
  if (change.undone_at) throw new HttpError(409, 'This change has already been undone.');
  const later = studio.vocabularyChanges.slice(0, studio.vocabularyChanges.indexOf(change));
  if (later.some((c) => !c.undone_at && c.terms.some((t) => change.terms.includes(t)))) {
    throw new HttpError(409, 'A later change to the same concept makes this undo unsafe. Undo the later change first.');
  }
  const edited = change.images.filter((i) => JSON.stringify(studio.entry(i.id)?.record.metadata[change.field]) !== JSON.stringify(i.after));
  if (edited.length) throw new HttpError(409, `${edited.length} affected images were edited since; undo would overwrite those edits.`);
  const restored = new Map(change.before.filter((t) => change.terms.includes(t.id)).map((t) => [t.id, t]));
  studio.terms = studio.terms.filter((t) => !restored.has(t.id));
  for (const [index, term] of change.before.entries()) {
    if (restored.has(term.id)) studio.terms.splice(Math.min(index, studio.terms.length), 0, clone(term));
  }
  for (const image of change.images) {
    const entry = studio.entry(image.id);
    entry.record.metadata[change.field] = [...image.before];
    entry.record.version += 1;
  }
  change.undone_at = studio.tick();
}

const historyView = (change) => ({ id: change.id, at: change.at, actor: change.actor, ...(change.undone_at ? { undone_at: change.undone_at } : {}) });

function routes(router) {
  router.get('/api/taxonomy', ({ studio }) => ({ terms: clone(studio.terms) }));

  router.get('/api/vocabulary/usage', ({ studio, query }) => {
    signedIn(studio);
    return { assets: linkedTo(studio, findTerm(studio, query.get('id'))).length };
  });

  router.get('/api/vocabulary/history', ({ studio }) => {
    requireRole(studio, CURATORS, 'Only library stewards read the vocabulary history.');
    return { changes: studio.vocabularyChanges.map(historyView) };
  });

  router.post('/api/vocabulary/change', ({ studio, body }) => {
    const user = requireRole(studio, CURATORS, 'Only library stewards rename or merge vocabulary.');
    return applyChange(studio, user, body);
  });

  router.post('/api/vocabulary/undo', ({ studio, body }) => {
    requireRole(studio, CURATORS, 'Only library stewards undo vocabulary changes.');
    undoChange(studio, body?.id);
    return { ok: true };
  });

  router.post('/api/taxonomy', ({ studio, body }) => {
    requireRole(studio, EDITORS, 'Viewers cannot change the vocabulary.');
    const wanted = readTerm(body);
    const existing = studio.terms.find((t) => t.field === wanted.field && t.name === wanted.name) || null;
    checkClashes(studio, wanted, existing);
    if (existing) {
      Object.assign(existing, { definition: wanted.definition, aliases: wanted.aliases });
      return clone(existing);
    }
    const { field, name, aliases, definition } = wanted;
    const term = { id: `term-${field}-new-${++studio.sequence.term}`, field, name, aliases, definition };
    studio.terms.push(term);
    return clone(term);
  });
}

function seed(studio) {
  studio.sequence.term = 0;
  studio.sequence.vocabularyChange = 0;
  studio.vocabularyChanges = []; // newest first
}

module.exports = { routes, seed };
