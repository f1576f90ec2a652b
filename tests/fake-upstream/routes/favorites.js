// The favourites lists the signed-in account may browse: its own stars and the shared curated lists.
'use strict';
const { SHARED_LISTS } = require('../state/vocabulary');

function routes(router) {
  router.get('/api/favorites', ({ studio, user }) => {
    const assets = studio.list();
    const lists = [];
    if (user) lists.push({ id: 'me', name: 'My favorites', group: 'Mine', count: studio.starsOf(user.id).size });
    for (const name of SHARED_LISTS) {
      lists.push({
        id: `curation:${name}`,
        name: `${name}’s favorites`,
        group: 'Shared curation',
        count: assets.filter((e) => e.record.metadata.favoritedBy.includes(name)).length,
      });
    }
    return { lists };
  });
}

module.exports = { routes };
