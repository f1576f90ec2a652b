// Creating a saved search ("live collection"); every catalogue answer lists them. Names need not be
// unique: saved searches are told apart by id. Curators rename them, delete them into the trash
// (GET /api/collections/trash) and restore them from there, to the place they had.
'use strict';
const { HttpError } = require('../core/reply');
const { EDITORS, CURATORS, requireRole } = require('../state/roles');

const MAX_NAME = 100;

function readName(value) {
  const name = typeof value === 'string' ? value.trim() : '';
  if (!name) throw new HttpError(400, 'A saved search needs a name.');
  if (name.length > MAX_NAME) throw new HttpError(400, `A name has at most ${MAX_NAME} characters.`);
  return name;
}

function manage(studio, { id, action, name } = {}) {
  const live = studio.collections.findIndex((c) => c.id === id);
  const trashed = studio.collectionTrash.findIndex((t) => t.collection.id === id);
  if (!['rename', 'delete', 'restore'].includes(action)) throw new HttpError(400, 'action must be rename, delete or restore');
  if (action === 'restore') {
    if (trashed < 0) throw new HttpError(404, 'Deleted saved search not found');
    const [{ collection, index }] = studio.collectionTrash.splice(trashed, 1);
    studio.collections.splice(Math.min(index, studio.collections.length), 0, collection);
    return;
  }
  if (live < 0) throw new HttpError(404, 'Saved search not found');
  if (action === 'rename') {
    studio.collections[live].name = readName(name);
    return;
  }
  const [collection] = studio.collections.splice(live, 1);
  studio.collectionTrash.unshift({ collection, index: live });
}

function routes(router) {
  router.post('/api/collections', ({ studio, body }) => {
    requireRole(studio, EDITORS, 'Viewers cannot save searches.');
    const name = readName(body?.name);
    const filters = body.filters;
    if (!filters || typeof filters !== 'object' || Array.isArray(filters)) throw new HttpError(400, 'filters must be an object');
    const collection = { id: `col-${++studio.sequence.collection}`, name, filters: JSON.parse(JSON.stringify(filters)) };
    studio.collections.push(collection);
    return collection;
  });

  router.get('/api/collections/trash', ({ studio }) => {
    requireRole(studio, CURATORS, 'Only library stewards manage shared saved searches.');
    return { collections: studio.collectionTrash.map(({ collection }) => ({ id: collection.id, name: collection.name })) };
  });

  router.post('/api/collections/manage', ({ studio, body }) => {
    requireRole(studio, CURATORS, 'Only library stewards manage shared saved searches.');
    manage(studio, body);
    return { ok: true };
  });
}

function seed(studio) {
  studio.collectionTrash = []; // {collection, index}: newest first, with the place it had
}

module.exports = { routes, seed };
