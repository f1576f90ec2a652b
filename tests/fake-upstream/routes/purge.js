// The permanent purge of recovery copies (see duplicates.js for how copies get there): a plan made
// for chosen copies that have been in recovery long enough, applied only with the typed phrase and
// the backups acknowledgement, then run one file per read of the operation:
// draft -> queued -> applying (one more file purged per read) -> completed. A planned copy that left
// recovery storage meanwhile is reported as missing without journal confirmation. With the studio
// option `purgeProgress: 'manual'` operations move only through `studio.advancePurge(id)`.
// Operation records carry a `journal` member the page does not read; receipts must keep it.
'use strict';
const { HttpError } = require('../core/reply');
const { requireRole } = require('../state/roles');

const DEFAULT_RETENTION = 30;
const DAY = 24 * 60 * 60 * 1000;
const RUNNING = new Set(['queued', 'applying']);

const clone = (value) => JSON.parse(JSON.stringify(value));
const admin = (studio) => requireRole(studio, ['admin'], 'Only studio administrators purge recovery copies.');
const phrase = (n) => `DELETE ${n} ${n === 1 ? 'FILE' : 'FILES'}`;
const protectedPathOf = (path) => path.replace(/\/[^/]*$/, '/.rovov-protected$&');
const held = (studio, id) => studio.duplicates.recovery.find((r) => r.id === id);

function candidateView(item) {
  return {
    id: item.id, title: item.copy.title, source_path: item.copy.path, bytes: item.bytes, at: item.at,
    removal_kind: item.removal_kind, media: item.copy.thumbnail ? { preview: item.copy.thumbnail.replace(/thumbnail$/, 'preview'), thumbnail: item.copy.thumbnail } : {},
  };
}

function planFile(item) {
  const file = { quarantineId: item.id, path: item.trash_path, hash: item.hash, bytes: item.bytes, uniqueVariant: item.removal_kind === 'retire' };
  if (file.uniqueVariant) file.protectedPath = protectedPathOf(item.copy.path);
  file.media = candidateView(item).media;
  return file;
}

// The retained copies of the exact groups the plan's copies came from.
function keepersOf(studio, items) {
  const keepers = [];
  for (const item of items) {
    const group = studio.duplicates.groups.find((g) => g.hash === item.hash);
    const kept = group?.copies[0];
    if (kept && !keepers.some((k) => k.path === kept.path)) keepers.push({ path: kept.path, hash: group.hash });
  }
  return keepers;
}

function readPlan(studio, body) {
  const { ids, retentionDays } = body || {};
  if (!Array.isArray(ids) || !ids.every((id) => typeof id === 'string') || new Set(ids).size !== ids.length) {
    throw new HttpError(400, 'ids must be a list of distinct recovery copy ids');
  }
  if (!Number.isInteger(retentionDays) || retentionDays < 1 || retentionDays > 365) throw new HttpError(400, 'retentionDays must be a whole number from 1 to 365');
  if (!ids.length) throw new HttpError(400, 'Choose the recovery copies to purge.');
  const items = ids.map((id) => held(studio, id));
  if (items.some((item) => !item)) throw new HttpError(409, 'A chosen copy is no longer in recovery storage. Refresh the list.');
  const now = Date.parse(studio.tick());
  const young = items.find((item) => now - Date.parse(item.at) < retentionDays * DAY);
  if (young) throw new HttpError(409, `${young.copy.title} has been in recovery for fewer than ${retentionDays} days.`);
  return { items, days: retentionDays };
}

function newPlan(studio, user, { items, days }) {
  const state = studio.purge;
  const record = {
    id: `purge-${String(++state.sequence).padStart(3, '0')}`,
    state: 'draft',
    created: studio.tick(),
    actor: user.name,
    details: { days, files: items.map(planFile), keepers: keepersOf(studio, items), deleted: [], uncertainMissing: [] },
    journal: { server: 'fake-upstream', entries: [] },
  };
  state.operations.unshift({ record, seen: false });
  return record;
}

// One step of a running purge: queued starts applying; applying purges the next file.
function advance(studio, op) {
  const { record } = op;
  if (record.state === 'queued') {
    record.state = 'applying';
    return record.state;
  }
  if (record.state !== 'applying') return record.state;
  const { details } = record;
  const next = details.files.find((f) => !details.deleted.includes(f.quarantineId) && !details.uncertainMissing.includes(f.quarantineId));
  if (next) {
    const item = held(studio, next.quarantineId);
    if (item) {
      studio.duplicates.recovery.splice(studio.duplicates.recovery.indexOf(item), 1);
      details.deleted.push(next.quarantineId);
      record.journal.entries.push({ deleted: next.quarantineId, path: next.path });
    } else {
      details.uncertainMissing.push(next.quarantineId);
    }
  }
  if (details.files.every((f) => details.deleted.includes(f.quarantineId) || details.uncertainMissing.includes(f.quarantineId))) {
    record.state = 'completed';
    if (details.uncertainMissing.length) record.error = `${details.uncertainMissing.length} planned file(s) were missing without journal confirmation.`;
  }
  return record.state;
}

function operation(studio, id) {
  const op = studio.purge.operations.find((o) => o.record.id === id);
  if (!op) throw new HttpError(404, 'Purge operation not found');
  return op;
}

function apply(studio, body) {
  const op = operation(studio, body?.id);
  const { record } = op;
  if (record.state !== 'draft') throw new HttpError(409, 'This purge plan was already applied.');
  if (body.backupReviewed !== true) throw new HttpError(400, 'Confirm that independent backups were reviewed.');
  const n = record.details.files.length;
  if (body.confirmation !== phrase(n)) throw new HttpError(400, `Type ${phrase(n)} exactly to confirm.`);
  if (!record.details.files.every((f) => held(studio, f.quarantineId))) {
    throw new HttpError(409, 'A planned copy is no longer in recovery storage. Preview the purge again.');
  }
  record.state = 'queued';
  op.seen = false;
  return record;
}

function routes(router) {
  router.get('/api/purge', ({ studio }) => {
    admin(studio);
    const history = studio.purge.operations.filter((o) => o.record.state !== 'draft').map(({ record }) => {
      const out = { id: record.id, state: record.state, created: record.created, actor: record.actor };
      if (record.error) out.error = record.error;
      return out;
    });
    return { defaultRetentionDays: DEFAULT_RETENTION, files: studio.duplicates.recovery.map(candidateView), history };
  });

  router.post('/api/purge/preview', ({ studio, body }) => clone(newPlan(studio, admin(studio), readPlan(studio, body))));

  router.get('/api/purge/operation', ({ studio, query }) => {
    admin(studio);
    const op = operation(studio, query.get('id'));
    if (studio.options.purgeProgress !== 'manual' && op.seen && RUNNING.has(op.record.state)) advance(studio, op);
    op.seen = true;
    return clone(op.record);
  });

  router.post('/api/purge/apply', ({ studio, body }) => {
    admin(studio);
    return clone(apply(studio, body));
  });
}

function seed(studio) {
  studio.purge = { operations: [], sequence: 0 };
  studio.advancePurge = (id) => advance(studio, operation(studio, id));
  // A completed operation of `kind` ('remove' or 'retire') holding one more copy in recovery storage
  // since `at`; returns the copy's id.
  studio.addRecoveryCopy = ({ kind = 'remove', at = '2026-09-01T08:00:00Z', title = 'Recovered sketch', path = '/share/Art/Incoming/recovered-sketch.psd', bytes = 3145728, thumbnail = null } = {}) => {
    const op = studio.newDuplicateOperation(studio.members[0], kind, 1, { heldAt: at, created: at });
    op.state = 'completed';
    op.seen = true;
    studio.holdInRecovery(op, { hash: `hash-${path}`, copy: { fileId: `held-${op.id}`, path, title, thumbnail }, bytes, kind });
    return studio.duplicates.recovery.at(-1).id;
  };
}

module.exports = { routes, seed };
