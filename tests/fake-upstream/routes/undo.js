// Undo of a one-asset metadata write, and the journal of such writes that it reads.
'use strict';
const { HttpError } = require('../core/reply');

const clone = (value) => JSON.parse(JSON.stringify(value));

function seed(studio) {
  studio.edits = []; // one-asset metadata writes, oldest first: {id, before, version, undone}

  // Applies a one-asset metadata write as the server does (merges the patch, bumps `version`) and
  // journals the metadata it replaced, so that an undo can restore it. Returns the new version.
  studio.recordEdit = (id, patch) => {
    const entry = studio.entry(id);
    if (!entry) throw new HttpError(404, 'Asset not found');
    const before = clone(entry.record.metadata);
    Object.assign(entry.record.metadata, clone(patch));
    entry.record.version += 1;
    studio.edits.push({ id, before, version: entry.record.version, undone: false });
    return entry.record.version;
  };
}

function routes(router) {
  // The page sends the offer it kept: the asset, the version its write produced and when.
  router.post('/api/undo', ({ studio, body }) => {
    const { id, version, at } = body || {};
    if (typeof id !== 'string' || !Number.isInteger(version) || typeof at !== 'number') {
      throw new HttpError(400, 'id, version and at are required');
    }
    const entry = studio.entry(id);
    if (!entry) throw new HttpError(404, 'Asset not found');
    const edit = studio.edits.findLast((e) => e.id === id && e.version === version && !e.undone);
    if (!edit) throw new HttpError(409, 'There is no edit to undo.');
    if (entry.record.version !== version) throw new HttpError(409, 'The asset changed after this edit; it can no longer be undone.');
    entry.record.metadata = clone(edit.before);
    entry.record.version += 1;
    edit.undone = true;
    return { ok: true, id, version: entry.record.version };
  });
}

module.exports = { routes, seed };
