// Metadata writes and their history: the atomic bulk edit with list modes and optimistic versions,
// metadata verification and accepting a changed source as a new revision.
'use strict';
const { HttpError } = require('../core/reply');
const { EDITORS, VERIFIERS, requireRole } = require('../state/roles');
const { LIST_KEYS, OPTIONS } = require('../state/vocabulary');

const MAX_ITEMS = 500;
const LIST_MODES = ['add', 'remove', 'replace'];
// Metadata lists; `kind` is a list key of the search only, a single text in a record.
const LIST_FIELDS = new Set(LIST_KEYS.filter((key) => key !== 'kind'));
const MAX_COUNT = 10000;
// Members of the image record beside its lists: what each must hold, or the refusal.
const RECORD_CHECKS = {
  subjects: (value) =>
    Array.isArray(value) && value.every((s) => isPlainObject(s) && typeof s.species === 'string' && s.species !== '' && Number.isInteger(s.count) && s.count >= 1 && s.count <= MAX_COUNT)
      ? null
      : `subjects must list {species, count} with whole counts from 1 to ${MAX_COUNT}`,
  creationOrigin: (value) => (OPTIONS.creationOrigin.includes(value) ? null : `creationOrigin must be one of: ${OPTIONS.creationOrigin.filter(Boolean).join(', ')} or empty`),
  kind: (value) => (typeof value === 'string' ? null : 'kind must be a text'),
  sceneSummary: (value) => (typeof value === 'string' ? null : 'sceneSummary must be a text'),
};
const clone = (value) => (value === undefined ? null : JSON.parse(JSON.stringify(value)));
const isPlainObject = (value) => Boolean(value) && typeof value === 'object' && !Array.isArray(value);

function listValue(mode, current, given) {
  const existing = Array.isArray(current) ? current : [];
  if (mode === 'add') return [...new Set([...existing, ...given])];
  if (mode === 'remove') return existing.filter((v) => !given.includes(v));
  return [...new Set(given)];
}

function readBulk(body) {
  const { items, patch, listMode = 'replace' } = body || {};
  if (!Array.isArray(items) || items.length === 0) throw new HttpError(400, 'items must list at least one asset');
  if (items.length > MAX_ITEMS) throw new HttpError(400, `At most ${MAX_ITEMS} assets can be edited at once.`);
  for (const item of items) {
    if (!isPlainObject(item) || typeof item.id !== 'string' || !Number.isInteger(item.version)) {
      throw new HttpError(400, 'Each item needs an id and a whole-number version.');
    }
  }
  if (new Set(items.map((i) => i.id)).size !== items.length) throw new HttpError(400, 'An asset is listed twice.');
  if (!isPlainObject(patch) || Object.keys(patch).length === 0) throw new HttpError(400, 'patch must name at least one field');
  if (!LIST_MODES.includes(listMode)) throw new HttpError(400, 'listMode must be add, remove or replace');
  for (const [key, value] of Object.entries(patch)) {
    if ((LIST_FIELDS.has(key) || key === 'reviewedFields') && !(Array.isArray(value) && value.every((v) => typeof v === 'string'))) {
      throw new HttpError(400, `${key} must be a list of texts`);
    }
    const refusal = RECORD_CHECKS[key] && RECORD_CHECKS[key](value);
    if (refusal) throw new HttpError(400, refusal);
  }
  return { items, patch, listMode };
}

// The record of `item` when the page edited its current version; a 409 naming the asset otherwise.
function currentEntry(studio, item) {
  const entry = studio.entry(item.id);
  if (!entry) throw new HttpError(404, `Asset not found: ${item.id}`);
  if (entry.record.version !== item.version) {
    throw new HttpError(409, `“${entry.record.metadata.title}” was changed by someone else since you opened it. Reopen it to edit the latest version.`);
  }
  return entry;
}

function routes(router) {
  router.post('/api/bulk', ({ studio, body }) => {
    const user = requireRole(studio, EDITORS, 'Viewers cannot change metadata.');
    const { items, patch, listMode } = readBulk(body);
    const entries = items.map((item) => currentEntry(studio, item)); // all checked before any write
    const versions = {};
    for (const entry of entries) {
      const metadata = entry.record.metadata;
      const after = {};
      for (const [key, value] of Object.entries(patch)) {
        after[key] = Array.isArray(value) ? listValue(listMode, metadata[key], value) : clone(value);
      }
      const before = Object.fromEntries(Object.keys(after).map((key) => [key, clone(metadata[key])]));
      // A one-asset write is journalled so that it can be undone; a bulk write cannot be.
      if (entries.length === 1) {
        studio.recordEdit(entry.record.id, after);
      } else {
        Object.assign(metadata, clone(after));
        entry.record.version += 1;
      }
      versions[entry.record.id] = entry.record.version;
      studio.addHistory(entry.record.id, { before, after: clone(after), actor: user.name });
    }
    return { ok: true, versions };
  });

  router.get('/api/history/:id', ({ studio, params }) => {
    if (!studio.entry(params.id)) throw new HttpError(404, 'Asset not found');
    return clone(studio.history.get(params.id) || []);
  });

  router.post('/api/metadata/verify', ({ studio, body }) => {
    const user = requireRole(studio, VERIFIERS, 'Only reviewers and administrators can verify metadata.');
    const entry = currentEntry(studio, { id: body?.id, version: body?.version });
    entry.record.metadataApproval = { state: 'verified', by: user.name, at: studio.tick() };
    entry.record.version += 1;
    return { ok: true, version: entry.record.version };
  });

  router.post('/api/revisions/accept', ({ studio, body }) => {
    requireRole(studio, EDITORS, 'Viewers cannot accept source revisions.');
    const entry = currentEntry(studio, { id: body?.id, version: body?.version });
    const record = entry.record;
    if (record.sourceState?.state !== 'changed') throw new HttpError(409, 'The source file has not changed since its last revision.');
    const current = record.revisions[0];
    const revision = { id: `rev-${++studio.sequence.revision}`, label: `v${record.revisions.length + 1}`, created: studio.tick(), note: studio.text('Accepted source change') };
    const copies = record.files
      .filter((f) => f.revision_id === current.id)
      .map((f) => ({ ...f, id: `f${String(++studio.sequence.file).padStart(5, '0')}`, revision_id: revision.id, generation: f.generation + 1 }));
    record.revisions.unshift(revision);
    record.files.unshift(...copies);
    record.sourceState = { state: 'queued' };
    record.version += 1;
    return { ok: true, version: record.version };
  });
}

// A few assets start with an edit in their history, so the panel has something to show.
function seed(studio) {
  studio.history = new Map(); // asset id -> [{before, after, actor, at}], oldest first
  let clock = studio.now;
  studio.tick = () => {
    clock += 60000;
    return new Date(clock).toISOString();
  };
  studio.addHistory = (id, change) => {
    if (!studio.history.has(id)) studio.history.set(id, []);
    studio.history.get(id).push({ ...change, at: studio.tick() });
  };
  studio.list().forEach((entry, i) => {
    if (i % 7 !== 3 || entry.record.demo) return;
    const status = entry.record.metadata.status;
    studio.addHistory(entry.record.id, {
      before: { status: status === 'In review' ? 'Work in progress' : 'In review', tags: [] },
      after: { status, tags: [] },
      actor: 'Kesp Varro',
    });
  });
}

module.exports = { routes, seed };
