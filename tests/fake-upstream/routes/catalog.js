// The catalogue: search with filters, paging and facets; one asset by id; the whole-catalogue export.
'use strict';
const { catalogPage } = require('../state/catalogue');
const { HttpError, bytes } = require('../core/reply');

function routes(router) {
  router.get('/api/catalog', ({ studio, query, user, entry }) => {
    const { answer, unknownKeys } = catalogPage(studio, query, user);
    if (unknownKeys.length) entry.note = `unknown catalogue keys: ${unknownKeys.join(', ')}`;
    return answer;
  });

  router.get('/api/assets/:id', ({ studio, params, user }) => {
    const entry = studio.entry(params.id);
    if (!entry) throw new HttpError(404, 'Asset not found');
    return studio.view(entry, user);
  });

  // A download: the page links to it with the download attribute.
  router.get('/api/export', ({ studio, user }) => {
    const assets = studio.list().map((entry) => studio.view(entry, user));
    const body = JSON.stringify({ exportedAt: new Date(studio.now).toISOString(), total: assets.length, assets }, null, 2);
    return bytes(200, 'application/json; charset=utf-8', body, {
      'Content-Disposition': 'attachment; filename="nesk-catalog-export.json"',
    });
  });
}

module.exports = { routes };
