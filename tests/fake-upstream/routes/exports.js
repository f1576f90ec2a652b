// Export jobs of the signed-in account.
'use strict';

function routes(router) {
  router.get('/api/exports', ({ studio, user }) => ({ jobs: JSON.parse(JSON.stringify(studio.exportJobs.get(user?.id) || [])) }));
}

function seed(studio) {
  studio.exportJobs = new Map(); // member id -> list of export jobs, newest first
}

module.exports = { routes, seed };
