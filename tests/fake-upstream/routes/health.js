// The service's health probe, which the local proxy forwards like an API path.
'use strict';

function routes(router) {
  router.any('/healthz', () => ({ ok: true, service: 'nesk-sample-studio' }));
}

module.exports = { routes };
