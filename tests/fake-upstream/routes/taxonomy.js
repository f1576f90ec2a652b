// The controlled vocabulary, in the studio's order, and adding to it: a name the field already has
// edits that term's definition and aliases, any other name creates a term. One concept, one term:
// a name or alias that another term of the field already answers to is refused.
'use strict';
const { HttpError } = require('../core/reply');
const { EDITORS, requireRole } = require('../state/roles');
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

function routes(router) {
  router.get('/api/taxonomy', ({ studio }) => ({ terms: clone(studio.terms) }));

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
}

module.exports = { routes, seed };
