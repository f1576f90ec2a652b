// Near duplicates: pairs of different files whose previews look alike, the decisions recorded about
// them, and the retirement of one side into recovery storage as a duplicate operation of kind
// `retire` (which then moves on like every duplicate operation, see duplicates.js).
//
// A pair's `a` and `b` are objects, so a page that does not send them back unchanged is refused.
// Tests may set `studio.near.error` (a text the listing shows) or push their own pairs.
'use strict';
const crypto = require('node:crypto');
const { HttpError } = require('../core/reply');
const { EDITORS, requireRole, signedIn } = require('../state/roles');

const PAGE = 12;
const PAIRS = 16;
const DECISIONS = new Set(['a', 'b', 'both', 'different']);

const clone = (value) => JSON.parse(JSON.stringify(value));
const sha256 = (text) => crypto.createHash('sha256').update(text).digest('hex');
const same = (x, y) => JSON.stringify(x) === JSON.stringify(y);
const admin = (studio) => requireRole(studio, ['admin'], 'Only studio administrators retire source files.');

function side(studio, entry) {
  const { file } = studio.file(entry.mediaFileId);
  const { metadata } = entry.record;
  return {
    id: entry.record.id,
    title: metadata.title,
    artists: [...(metadata.artists || [])],
    media: { preview: `/api/quick-preview/${file.id}/preview`, thumbnail: `/api/quick-preview/${file.id}/thumbnail`, width: file.width, height: file.height },
    facts: { format: file.format, bytes: file.bytes, revision: `Revision ${entry.record.version}`, layered: file.layered === 1 },
    path: file.path,
    fileId: file.id,
  };
}

function seedPairs(studio) {
  const pictured = studio.list().filter((e) => e.visual && e.mediaFileId && !e.record.demo);
  if (pictured.length < 2) return [];
  return Array.from({ length: PAIRS }, (_, n) => {
    const left = side(studio, pictured[n % pictured.length]);
    const right = side(studio, pictured[(n + 1) % pictured.length]);
    return {
      a: { file: left.fileId, revision: 1 },
      b: { file: right.fileId, revision: 1 },
      signature_a: sha256(`near-a-${n}`).slice(0, 16),
      signature_b: sha256(`near-b-${n}`).slice(0, 16),
      distance: 2 + (n % 9),
      ...(n === 1 ? { decision: 'different' } : {}),
      left,
      right,
    };
  });
}

const publicSide = ({ id, title, artists, media, facts }) => clone({ id, title, artists, media, facts });

function pairView(pair) {
  const out = { a: clone(pair.a), b: clone(pair.b), signature_a: pair.signature_a, signature_b: pair.signature_b, distance: pair.distance };
  if (pair.decision) out.decision = pair.decision;
  return { ...out, left: publicSide(pair.left), right: publicSide(pair.right) };
}

// The pair a request names by its identities and the signatures it was found with.
function findPair(studio, body) {
  const { a, b, signatureA, signatureB } = body || {};
  const pair = studio.near.pairs.find((p) => same(p.a, a) && same(p.b, b) && p.signature_a === signatureA && p.signature_b === signatureB);
  if (!pair) throw new HttpError(404, 'This pair is no longer listed. Refresh the comparison.');
  return pair;
}

function planFile(studio, item) {
  return { title: item.title, path: item.path, format: item.facts.format, bytes: item.facts.bytes, layered: item.facts.layered, hash: sha256(`file-${item.fileId}`), preview: item.media.preview };
}

function readPaging(query) {
  const offset = query.get('offset') ?? '0';
  const reviewed = query.get('reviewed');
  if (!/^\d+$/.test(offset)) throw new HttpError(400, 'offset must be a whole number');
  if (!['true', 'false'].includes(reviewed)) throw new HttpError(400, 'reviewed must be true or false');
  return { offset: Number(offset), reviewed: reviewed === 'true' };
}

function routes(router) {
  router.get('/api/duplicates/near', ({ studio, query }) => {
    signedIn(studio);
    const { offset, reviewed } = readPaging(query);
    const listed = studio.near.pairs.filter((p) => reviewed || !p.decision);
    const answer = { compared: studio.near.compared, hasMore: offset + PAGE < listed.length, pairs: listed.slice(offset, offset + PAGE).map(pairView) };
    if (studio.near.error) answer.error = studio.near.error;
    return answer;
  });

  router.post('/api/duplicates/near', ({ studio, body }) => {
    requireRole(studio, EDITORS, 'Viewers cannot record comparisons.');
    const pair = findPair(studio, body);
    if (!DECISIONS.has(body.decision)) throw new HttpError(400, 'decision must be a, b, both or different');
    pair.decision = body.decision;
    return { ok: true };
  });

  router.post('/api/duplicates/near/retire-preview', ({ studio, body }) => {
    admin(studio);
    const pair = findPair(studio, body);
    if (body.side !== 'left' && body.side !== 'right') throw new HttpError(400, 'side must be left or right');
    const [selected, keeper] = body.side === 'left' ? [pair.left, pair.right] : [pair.right, pair.left];
    const plan = { id: `rplan-${String(++studio.near.sequence).padStart(3, '0')}`, selected, keeper, used: false };
    studio.near.plans.set(plan.id, plan);
    return { id: plan.id, selected: planFile(studio, selected), keeper: planFile(studio, keeper) };
  });

  router.post('/api/duplicates/near/retire', ({ studio, body }) => {
    const user = admin(studio);
    const plan = studio.near.plans.get(body?.id);
    if (!plan) throw new HttpError(404, 'Retirement plan not found');
    if (body.acknowledgeDistinct !== true) throw new HttpError(400, 'Acknowledge that this distinct variant was checked before retiring it.');
    if (plan.used) throw new HttpError(409, 'This retirement was already queued.');
    plan.used = true;
    const { selected } = plan;
    const copy = { fileId: selected.fileId, path: selected.path, title: selected.title, thumbnail: selected.media.thumbnail };
    const op = studio.newDuplicateOperation(user, 'retire', 1, { retires: { copy, hash: sha256(`file-${selected.fileId}`), bytes: selected.facts.bytes } });
    return { id: op.id, state: op.state };
  });
}

function seed(studio) {
  studio.near = { pairs: seedPairs(studio), compared: 0, error: '', plans: new Map(), sequence: 0 };
  studio.near.compared = studio.near.pairs.length * 9;
}

module.exports = { routes, seed };
