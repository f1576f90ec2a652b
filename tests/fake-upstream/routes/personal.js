// The signed-in account's personal state: export basket, layout and recent searches, versioned.
'use strict';
const { HttpError } = require('../core/reply');

function personalOf(studio) {
  const user = studio.user;
  if (!user) throw new HttpError(401, 'No account is signed in');
  if (!studio.personal.has(user.id)) studio.personal.set(user.id, { version: 1, basket: [], layout: {}, recents: [] });
  return studio.personal.get(user.id);
}

function routes(router) {
  router.get('/api/personal', ({ studio }) => JSON.parse(JSON.stringify(personalOf(studio))));
}

function seed(studio) {
  studio.personal = new Map(); // member id -> PersonalState
  studio.personalOf = () => personalOf(studio);
}

module.exports = { routes, seed };
