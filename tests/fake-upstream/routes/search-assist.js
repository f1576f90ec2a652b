// Search assist: vocabulary terms that a free-text query names. A term whose name or alias stands in
// the query as whole words is an exact match (score 1) and names those words as its `text`; a query
// word of three or more letters that starts a term's name is a suggestion (score below 1).
'use strict';
const { signedIn } = require('../state/roles');

const MAX_MATCHES = 8;
const words = (text) => String(text).normalize('NFKC').toLowerCase().split(/[^\p{L}\p{M}\p{N}]+/u).filter(Boolean);

// The query's words as typed, each with its plain form and place.
function queryWords(q) {
  const found = [];
  for (const piece of String(q).matchAll(/[\p{L}\p{M}\p{N}]+/gu)) {
    found.push({ typed: piece[0], plain: words(piece[0])[0], start: piece.index, end: piece.index + piece[0].length });
  }
  return found;
}

// The query's own text from the first to the last word of the first run that reads as `phrase`.
function phraseIn(q, query, phrase) {
  if (!phrase.length) return null;
  for (let at = 0; at + phrase.length <= query.length; at += 1) {
    if (phrase.every((word, i) => query[at + i].plain === word)) {
      return String(q).slice(query[at].start, query[at + phrase.length - 1].end);
    }
  }
  return null;
}

function assist(studio, q) {
  const query = queryWords(q);
  const matches = [];
  for (const term of studio.terms) {
    const names = [term.name, ...(term.aliases || [])];
    const exact = names.map((name) => phraseIn(q, query, words(name))).find((text) => text !== null);
    if (exact !== undefined) {
      matches.push({ field: term.field, value: term.name, score: 1, text: exact });
      continue;
    }
    const first = words(term.name)[0] || '';
    const start = query.find((w) => w.plain.length >= 3 && first.startsWith(w.plain));
    if (start) matches.push({ field: term.field, value: term.name, score: 0.6, text: start.typed });
  }
  matches.sort((a, b) => b.score - a.score);
  return matches.slice(0, MAX_MATCHES);
}

function routes(router) {
  router.get('/api/search/assist', ({ studio, query }) => {
    signedIn(studio);
    return { matches: assist(studio, query.get('q') || '') };
  });
}

module.exports = { routes, assist };
