// The studio service's health line.
'use strict';

function routes(router) {
  router.get('/api/status', ({ studio }) => ({ ...studio.service }));
}

function seed(studio, { text }) {
  studio.service = { offline: false, health: text(`Studio service connected · ${studio.list().length} assets indexed`) };
}

module.exports = { routes, seed };
