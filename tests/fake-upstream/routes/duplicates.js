// Duplicate clean-up: groups of byte-identical copies (by the SHA-256 of the whole file), removing
// chosen copies into recovery storage on their own source volume, the operations that moved files,
// restoring their copies, and relinking a missing record to a discovered identical copy.
//
// Operations move on by themselves, one step per listing after the one that first showed them:
// queued -> applying -> completed (or failed, when a chosen copy is gone by then). With the studio
// option `duplicateProgress: 'manual'` they move only when a test calls
// `studio.advanceDuplicateOperation(id)`. A restore never overwrites: a copy whose former path is
// taken again (another copy there, or `studio.placeFile(path)`) stays in recovery storage.
'use strict';
const crypto = require('node:crypto');
const { HttpError } = require('../core/reply');
const { CURATORS, requireRole, signedIn } = require('../state/roles');

const PAGE = 10;
const LISTED = 100; // copies listed per group; the rest show after a batch is removed
const MAX_REMOVE = 100;
const RUNNING = new Set(['queued', 'applying']);

const clone = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
const sha256 = (text) => crypto.createHash('sha256').update(text).digest('hex');
const basename = (path) => String(path).split(/[\\/]/).pop();
// The source volume a path lives on: its recovery storage sits at the volume's top.
const volumeOf = (path) => (path.startsWith('/Volumes/') ? path.split('/').slice(0, 4) : path.split('/').slice(0, 3)).join('/');
const admin = (studio) => requireRole(studio, ['admin'], 'Only studio administrators manage physical copies.');

// ---- seeding ----

// Copies beyond the first live in these folders, in this order.
const COPY_FOLDERS = ['/share/Art/Incoming', '/Volumes/Backup/Art/Projects', '/share/Art/Archive/2025', '/share/Art/Shared/Team', '/Volumes/Backup/Art/Old', '/share/Art/Exports'];

// Visual groups, in the server's order: copies, and which preview the server has prepared.
const VISUAL_GROUPS = [
  [5, 'verified'], [5, 'verified'], [3, 'quick'], [2, 'verified'],
  ...Array.from({ length: 11 }, () => [3, 'verified']),
];

function visualGroup(studio, entry, [copies, preview], n) {
  const { file } = studio.file(entry.mediaFileId);
  const media = { preview: `/api/quick-preview/${file.id}/preview`, thumbnail: `/api/quick-preview/${file.id}/thumbnail` };
  const { metadata } = entry.record;
  const list = Array.from({ length: copies }, (_, k) => ({
    fileId: k === 0 ? file.id : `${file.id}-copy${k}`,
    path: k === 0 ? file.path : `${COPY_FOLDERS[(n + k - 1) % COPY_FOLDERS.length]}/${basename(file.path)}`,
    artists: [...(metadata.artists || [])],
    favoritedBy: k === 0 ? [...(metadata.favoritedBy || [])] : [],
    title: metadata.title,
    thumbnail: media.thumbnail,
  }));
  return {
    hash: sha256(`exact-${n}-${file.id}`),
    bytes: file.bytes,
    visual: true,
    ...(preview === 'verified' ? { preview: media } : { viewingPreview: media }),
    copies: list,
  };
}

function otherGroup(studio, n, copies, text) {
  const name = `palette-notes-${n}.txt`;
  return {
    hash: sha256(`exact-other-${n}`),
    bytes: 2048 + n * 512,
    visual: false,
    ...(text ? { text: studio.text(text) } : {}),
    copies: Array.from({ length: copies }, (_, k) => ({
      fileId: `txt-${n}-${k}`,
      path: studio.text(`${COPY_FOLDERS[k % COPY_FOLDERS.length]}/${name}`),
      artists: [],
      favoritedBy: [],
      title: studio.text(name),
      thumbnail: null,
    })),
  };
}

function seedGroups(studio) {
  const pictured = studio.list().filter((e) => e.visual && e.mediaFileId && !e.record.demo);
  const groups = VISUAL_GROUPS.slice(0, pictured.length).map((shape, n) => visualGroup(studio, pictured[n], shape, n));
  if (studio.options.catalogue !== 'empty') {
    groups.push(otherGroup(studio, 1, 3, 'Palette: teal, amber, moss-green.\nLantern glow at 40% over the marsh.'));
    groups.push(otherGroup(studio, 2, 2, null));
  }
  return groups;
}

// A discovered copy of a missing record, as the fingerprint scan reports it.
function addRelinkCopy(studio, { missing, live = null, version = 1 }) {
  const entry = studio.entry(missing);
  if (!entry) throw new Error(`no asset ${missing}`);
  entry.record.sourceState = { state: 'missing' };
  const state = studio.duplicates;
  const id = `disc-${String(++state.discovered).padStart(3, '0')}`;
  const path = `/Volumes/Backup/Art/Recovered/${basename(entry.record.files[0]?.path || `${missing}.psd`)}`;
  state.relink.push({ id, title: entry.record.metadata.title, path, version, candidates: [missing, ...(live ? [live] : [])] });
  return id;
}

function seedRelink(studio) {
  const entries = studio.list().filter((e) => !e.record.demo && e.record.files.length);
  const missing = entries.filter((e) => e.record.sourceState?.state === 'missing').slice(0, 3);
  const live = entries.filter((e) => !e.record.sourceState);
  missing.forEach((entry, i) => addRelinkCopy(studio, { missing: entry.record.id, live: live[i]?.record.id || null }));
}

// ---- views ----

function groupView(group) {
  const out = { hash: group.hash, copies: group.copies.length, bytes: group.bytes };
  for (const key of ['preview', 'viewingPreview', 'text']) if (group[key] !== undefined) out[key] = clone(group[key]);
  out.files = group.copies.slice(0, LISTED).map(({ fileId, path, artists, favoritedBy }) => ({ fileId, path, artists: [...artists], favoritedBy: [...favoritedBy] }));
  return out;
}

function operationView(studio, op) {
  const out = { id: op.id, kind: op.kind, state: op.state, details: { selected: op.selected }, actor: op.actor, created: op.created, copies: recoveryOf(studio, op.id).length };
  if (op.error) out.error = op.error;
  return out;
}

function candidateView(studio, id) {
  const entry = studio.entry(id);
  if (!entry) return null;
  const { record } = entry;
  return { id: record.id, title: record.metadata.title, state: record.sourceState?.state || 'live', path: record.files[0]?.path || '', version: record.version };
}

const recoveryOf = (studio, opId) => studio.duplicates.recovery.filter((r) => r.operation === opId);

// ---- operations ----

function occupied(studio, path) {
  return studio.duplicates.placed.has(path) || studio.duplicates.groups.some((g) => g.copies.some((c) => c.path === path));
}

function newOperation(studio, user, kind, selected, extra) {
  const state = studio.duplicates;
  const op = { id: `dop-${String(++state.sequence).padStart(3, '0')}`, kind, state: 'queued', selected, actor: user.name, created: studio.tick(), seen: false, ...extra };
  state.operations.unshift(op);
  return op;
}

function applyRemoval(studio, op) {
  const group = studio.duplicates.groups.find((g) => g.hash === op.hash);
  const chosen = op.fileIds.map((id) => group.copies.find((c) => c.fileId === id));
  if (chosen.some((c) => !c) || group.copies.length - chosen.length < op.keep) {
    op.state = 'failed';
    op.error = 'A chosen or retained copy changed since review; nothing was moved.';
    return;
  }
  for (const copy of chosen) {
    group.copies.splice(group.copies.indexOf(copy), 1);
    holdInRecovery(studio, op, { hash: group.hash, copy, bytes: group.bytes, kind: 'remove' });
  }
  op.state = 'completed';
}

// Moves a file into recovery storage on its own volume; the purge later deletes it from there.
function holdInRecovery(studio, op, { hash, copy, bytes, kind, at }) {
  const state = studio.duplicates;
  const trash = `${volumeOf(copy.path)}/.rovov-recovery/${op.id}/${basename(copy.path)}`;
  const id = `rc-${String(++state.held).padStart(3, '0')}`;
  state.recovery.push({ id, operation: op.id, hash, copy, bytes, trash_path: trash, removal_kind: kind, at: at || op.heldAt || studio.tick() });
}

// A retired variant leaves its working folder for recovery storage, unless it is gone by then.
function applyRetire(studio, op) {
  const { copy } = op.retires;
  if (studio.duplicates.recovery.some((r) => r.copy.path === copy.path)) {
    op.state = 'failed';
    op.error = 'The selected source file is already in recovery storage; nothing was moved.';
    return;
  }
  holdInRecovery(studio, op, { hash: op.retires.hash, copy, bytes: op.retires.bytes, kind: 'retire' });
  op.state = 'completed';
}

function applyRestore(studio, op) {
  const skipped = [];
  for (const item of recoveryOf(studio, op.restores)) {
    if (occupied(studio, item.copy.path)) {
      skipped.push(item.copy.path);
      continue;
    }
    // A retired variant has no duplicate group: it simply returns to its working folder.
    studio.duplicates.groups.find((g) => g.hash === item.hash)?.copies.push(item.copy);
    studio.duplicates.recovery.splice(studio.duplicates.recovery.indexOf(item), 1);
  }
  op.state = 'completed';
  if (skipped.length) op.error = `${skipped.length} ${skipped.length === 1 ? 'copy was' : 'copies were'} not restored: a file already exists at ${skipped.join(', ')}.`;
}

// Moves an operation one step on; returns its new state.
function advance(studio, op) {
  if (op.state === 'queued') op.state = 'applying';
  else if (op.state === 'applying') ({ restore: applyRestore, retire: applyRetire }[op.kind] || applyRemoval)(studio, op);
  return op.state;
}

function readRemoval(studio, body) {
  const { hash, fileIds, keep } = body || {};
  const group = typeof hash === 'string' ? studio.duplicates.groups.find((g) => g.hash === hash) : null;
  if (!group) throw new HttpError(404, 'Duplicate group not found');
  if (!Array.isArray(fileIds) || !fileIds.every((id) => typeof id === 'string') || new Set(fileIds).size !== fileIds.length) {
    throw new HttpError(400, 'fileIds must be a list of distinct file ids');
  }
  if (fileIds.length < 1 || fileIds.length > MAX_REMOVE) throw new HttpError(400, `Choose 1 to ${MAX_REMOVE} copies.`);
  if (keep !== 1 && keep !== 2) throw new HttpError(400, 'keep must be 1 or 2');
  if (!fileIds.every((id) => group.copies.some((c) => c.fileId === id))) throw new HttpError(409, 'A chosen copy is no longer in this group. Refresh the review.');
  if (!group.preview && group.text === undefined) throw new HttpError(409, 'This group has no verified preview yet; removal stays unavailable.');
  if (group.copies.length - fileIds.length < keep) throw new HttpError(409, `At least ${keep} physical ${keep === 1 ? 'path' : 'paths'} must remain.`);
  return { group, fileIds, keep };
}

function relink(studio, body) {
  const { from, to, fromVersion, toVersion } = body || {};
  const copy = studio.duplicates.relink.find((c) => c.id === from);
  if (!copy) throw new HttpError(404, 'Discovered copy not found');
  if (typeof to !== 'string' || !copy.candidates.includes(to)) throw new HttpError(400, 'The record is not a candidate of this copy.');
  if (typeof fromVersion !== 'number' || typeof toVersion !== 'number') throw new HttpError(400, 'fromVersion and toVersion must be numbers');
  const target = studio.entry(to);
  if (!target || copy.version !== fromVersion || target.record.version !== toVersion) {
    throw new HttpError(409, 'A record changed since the review was loaded. Review the copies again.');
  }
  if (copy.version !== 1) throw new HttpError(409, 'Only an untouched discovery can be reconnected.');
  if (target.record.sourceState?.state !== 'missing') throw new HttpError(409, 'Only a record whose source is missing can be reconnected.');
  delete target.record.sourceState;
  if (target.record.files[0]) target.record.files[0].path = copy.path;
  target.record.version += 1;
  studio.duplicates.relink.splice(studio.duplicates.relink.indexOf(copy), 1);
}

function readPaging(query) {
  const minimum = query.get('minimum');
  const scope = query.get('scope');
  const offset = query.get('offset') ?? '0';
  if (!['2', '3'].includes(minimum)) throw new HttpError(400, 'minimum must be 2 or 3');
  if (!['visual', 'all'].includes(scope)) throw new HttpError(400, 'scope must be visual or all');
  if (!/^\d+$/.test(offset)) throw new HttpError(400, 'offset must be a whole number');
  return { minimum: Number(minimum), scope, offset: Number(offset) };
}

function routes(router) {
  router.get('/api/duplicates/exact', ({ studio, query }) => {
    signedIn(studio);
    const { minimum, scope, offset } = readPaging(query);
    const matching = studio.duplicates.groups.filter((g) => g.copies.length >= minimum && (scope === 'all' || g.visual));
    return { groups: matching.slice(offset, offset + PAGE).map(groupView), hasMore: offset + PAGE < matching.length };
  });

  router.post('/api/duplicates/remove', ({ studio, body }) => {
    const user = admin(studio);
    const { group, fileIds, keep } = readRemoval(studio, body);
    const op = newOperation(studio, user, 'remove', fileIds.length, { hash: group.hash, fileIds: [...fileIds], keep });
    return { id: op.id, state: op.state };
  });

  router.get('/api/duplicates/operations', ({ studio }) => {
    admin(studio);
    const operations = studio.duplicates.operations;
    if (studio.options.duplicateProgress !== 'manual') {
      for (const op of operations) if (op.seen && RUNNING.has(op.state)) advance(studio, op);
    }
    for (const op of operations) op.seen = true;
    return { operations: operations.map((op) => operationView(studio, op)) };
  });

  router.get('/api/duplicates/recovery', ({ studio, query }) => {
    admin(studio);
    const op = studio.duplicates.operations.find((o) => o.id === query.get('id'));
    if (!op) throw new HttpError(404, 'Operation not found');
    return {
      files: recoveryOf(studio, op.id).map(({ copy, trash_path }) => ({
        title: copy.title, source_path: copy.path, trash_path, media: copy.thumbnail ? { thumbnail: copy.thumbnail } : {},
      })),
    };
  });

  router.post('/api/duplicates/restore', ({ studio, body }) => {
    const user = admin(studio);
    const source = studio.duplicates.operations.find((o) => o.id === body?.id && o.kind !== 'restore');
    if (!source) throw new HttpError(404, 'Operation not found');
    const held = recoveryOf(studio, source.id).length;
    if (!held) throw new HttpError(409, 'Nothing of this operation is left in recovery storage.');
    if (studio.duplicates.operations.some((o) => o.restores === source.id && RUNNING.has(o.state))) throw new HttpError(409, 'A restore of these copies is already running.');
    const op = newOperation(studio, user, 'restore', held, { restores: source.id });
    return { id: op.id, state: op.state };
  });

  router.get('/api/duplicates', ({ studio }) => {
    signedIn(studio);
    return {
      copies: studio.duplicates.relink.map((copy) => ({
        id: copy.id, title: copy.title, path: copy.path, version: copy.version,
        candidates: copy.candidates.map((id) => candidateView(studio, id)).filter(Boolean),
      })),
    };
  });

  router.post('/api/relink', ({ studio, body }) => {
    requireRole(studio, CURATORS, 'Only library stewards reconnect missing sources.');
    relink(studio, body);
    return { ok: true };
  });
}

// Seeded history: one earlier removal whose copy is still in recovery storage (long enough for the
// purge's default retention), one that failed.
function seedOperations(studio) {
  const state = studio.duplicates;
  const group = state.groups.filter((g) => g.visual)[1];
  if (!group) return;
  const op = { id: 'dop-000', kind: 'remove', state: 'completed', selected: 1, actor: studio.members[0].name, created: '2026-10-06T15:30:00Z', heldAt: '2026-10-06T15:35:00Z', seen: true, hash: group.hash, fileIds: [group.copies[4].fileId], keep: 2 };
  state.operations.push(op);
  applyRemoval(studio, op);
  state.operations.push({ id: 'dop-failed', kind: 'remove', state: 'failed', selected: 2, actor: studio.members[0].name, created: '2026-11-15T10:00:00Z', seen: true, error: studio.text('Checksum of a retained copy changed; nothing was moved.') });
}

function seed(studio) {
  studio.duplicates = { groups: [], operations: [], recovery: [], relink: [], placed: new Set(), sequence: 0, discovered: 0, held: 0 };
  studio.duplicates.groups = seedGroups(studio);
  seedOperations(studio);
  seedRelink(studio);
  studio.advanceDuplicateOperation = (id) => {
    const op = studio.duplicates.operations.find((o) => o.id === id);
    if (!op) throw new Error(`no operation ${id}`);
    return advance(studio, op);
  };
  // Queues a removal as POST /api/duplicates/remove would (by the signed-in member); returns its id.
  studio.queueRemoval = ({ hash, fileIds, keep = 2 }) => {
    const { group } = readRemoval(studio, { hash, fileIds, keep });
    return newOperation(studio, studio.user, 'remove', fileIds.length, { hash: group.hash, fileIds: [...fileIds], keep }).id;
  };
  // Starts an operation of `kind` by `user` (near-duplicate retirement starts its own).
  studio.newDuplicateOperation = (user, kind, selected, extra) => newOperation(studio, user, kind, selected, extra);
  studio.holdInRecovery = (op, item) => holdInRecovery(studio, op, item);
  studio.addRelinkCopy = (options) => addRelinkCopy(studio, options);
  studio.placeFile = (path) => studio.duplicates.placed.add(path);
}

module.exports = { routes, seed };
