// The controlled vocabulary, in the studio's order.
'use strict';

function routes(router) {
  router.get('/api/taxonomy', ({ studio }) => ({ terms: JSON.parse(JSON.stringify(studio.terms)) }));
}

module.exports = { routes };
