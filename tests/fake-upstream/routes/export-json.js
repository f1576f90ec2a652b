// The JSON export of one search: every matching record (up to a cap) in the catalogue's order.
// The page asks for it with a plain request and saves the answer as a file.
'use strict';
const { searchCatalogue } = require('../state/catalogue');

const DEFAULT_CAP = 20000;
// Keys of the page address that are not search filters.
const NOT_FILTERS = ['offset', 'limit', 'asset'];

function routes(router) {
  router.get('/api/export/current', ({ studio, query, user }) => {
    const params = new URLSearchParams(query);
    for (const key of NOT_FILTERS) params.delete(key);
    const { matches } = searchCatalogue(studio, params, user);
    const cap = studio.options.exportCap ?? DEFAULT_CAP;
    const kept = matches.slice(0, cap);
    return {
      exportedAt: new Date(studio.now).toISOString(),
      query: Object.fromEntries(params),
      matched: matches.length,
      returned: kept.length,
      truncated: matches.length > kept.length,
      assets: kept.map(({ entry }) => studio.view(entry, user)),
    };
  });
}

module.exports = { routes };
