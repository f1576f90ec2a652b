// Creating a saved search ("live collection"); every catalogue answer lists them. Names need not be
// unique: saved searches are told apart by id.
'use strict';
const { HttpError } = require('../core/reply');
const { EDITORS, requireRole } = require('../state/roles');

const MAX_NAME = 100;

function routes(router) {
  router.post('/api/collections', ({ studio, body }) => {
    requireRole(studio, EDITORS, 'Viewers cannot save searches.');
    const name = typeof body?.name === 'string' ? body.name.trim() : '';
    if (!name) throw new HttpError(400, 'A saved search needs a name.');
    if (name.length > MAX_NAME) throw new HttpError(400, `A name has at most ${MAX_NAME} characters.`);
    const filters = body.filters;
    if (!filters || typeof filters !== 'object' || Array.isArray(filters)) throw new HttpError(400, 'filters must be an object');
    const collection = { id: `col-${++studio.sequence.collection}`, name, filters: JSON.parse(JSON.stringify(filters)) };
    studio.collections.push(collection);
    return collection;
  });
}

module.exports = { routes };
