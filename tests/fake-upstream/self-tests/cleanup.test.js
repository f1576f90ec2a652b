// Near-duplicate pairs, their decisions and the retirement of one side; the permanent purge of
// recovery copies with its confirmation and its progress.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { withFake } = require('./helpers');

const options = { assets: 40 };
const statusAndError = (answer) => [answer.status, answer.json.error];
const naming = (pair) => ({ a: pair.a, b: pair.b, signatureA: pair.signature_a, signatureB: pair.signature_b });

test('near pairs page by twelve, decisions hide a pair from the unreviewed list, editors only', async () => {
  await withFake(options, async (fake, api) => {
    const page = async (query) => (await api.get(`/api/duplicates/near?${query}`)).json;
    const first = await page('offset=0&reviewed=false');
    assert.equal(first.pairs.length, 12);
    assert.equal(first.hasMore, true);
    assert.ok(first.compared > 0);
    assert.equal(typeof first.pairs[0].a, 'object');
    assert.deepEqual(Object.keys(first.pairs[0].left).sort(), ['artists', 'facts', 'id', 'media', 'title']);
    assert.equal((await page('offset=12&reviewed=false')).hasMore, false);
    assert.equal((await page('offset=0&reviewed=true')).pairs[1].decision, 'different');
    for (const query of ['offset=-1&reviewed=false', 'offset=0&reviewed=yes']) assert.equal((await api.get(`/api/duplicates/near?${query}`)).status, 400, query);

    const pair = first.pairs[0];
    assert.equal((await api.post('/api/duplicates/near', { ...naming(pair), decision: 'maybe' })).status, 400);
    assert.equal((await api.post('/api/duplicates/near', { ...naming(pair), a: JSON.stringify(pair.a), decision: 'a' })).status, 404);
    assert.equal((await api.post('/api/duplicates/near', { ...naming(pair), decision: 'both' })).status, 200);
    assert.ok(!(await page('offset=0&reviewed=false')).pairs.some((p) => p.signature_a === pair.signature_a));
    fake.state.near.error = 'Comparison paused while previews rebuild.';
    assert.equal((await page('offset=0&reviewed=false')).error, 'Comparison paused while previews rebuild.');
    fake.state.signInAs('viewer');
    assert.equal((await api.post('/api/duplicates/near', { ...naming(pair), decision: 'a' })).status, 403);
    fake.state.signInAs('contributor');
    assert.equal((await api.post('/api/duplicates/near', { ...naming(pair), decision: 'a' })).status, 200);
    assert.equal((await api.post('/api/duplicates/near/retire-preview', { ...naming(pair), side: 'left' })).status, 403);
  });
});

test('a retirement is planned per side, queued once with the acknowledgement, and lands in recovery storage', async () => {
  await withFake(options, async (fake, api) => {
    const [pair] = (await api.get('/api/duplicates/near?offset=0&reviewed=false')).json.pairs;
    assert.equal((await api.post('/api/duplicates/near/retire-preview', { ...naming(pair), side: 'middle' })).status, 400);
    const { json: plan } = await api.post('/api/duplicates/near/retire-preview', { ...naming(pair), side: 'right' });
    assert.equal(plan.selected.title, pair.right.title);
    assert.equal(plan.keeper.title, pair.left.title);
    assert.match(plan.selected.hash, /^[0-9a-f]{64}$/);
    assert.equal((await api.post('/api/duplicates/near/retire', { id: plan.id })).status, 400);
    assert.equal((await api.post('/api/duplicates/near/retire', { id: 'rplan-999', acknowledgeDistinct: true })).status, 404);
    const { json: queued } = await api.post('/api/duplicates/near/retire', { id: plan.id, acknowledgeDistinct: true });
    assert.equal((await api.post('/api/duplicates/near/retire', { id: plan.id, acknowledgeDistinct: true })).status, 409);
    const stateOf = async () => (await api.get('/api/duplicates/operations')).json.operations.find((o) => o.id === queued.id);
    assert.deepEqual([(await stateOf()).kind, (await stateOf()).state], ['retire', 'applying']);
    const done = await stateOf();
    assert.deepEqual([done.state, done.copies], ['completed', 1]);
    const { files } = (await api.get('/api/purge')).json;
    const retired = files.find((f) => f.source_path === plan.selected.path);
    assert.equal(retired.removal_kind, 'retire');
  });
});

test('a purge plan needs old enough copies, then the exact phrase and the backups acknowledgement; it runs file by file', async () => {
  await withFake(options, async (fake, api) => {
    const variant = fake.state.addRecoveryCopy({ kind: 'retire', title: 'Marsh lantern, alternate' });
    const young = fake.state.addRecoveryCopy({ at: '2026-11-10T08:00:00Z' });
    const listing = (await api.get('/api/purge')).json;
    assert.equal(listing.defaultRetentionDays, 30);
    const seeded = listing.files.find((f) => f.removal_kind === 'remove' && f.id !== young);
    const refusals = [
      [{ ids: [seeded.id], retentionDays: 0 }, 400],
      [{ ids: [seeded.id], retentionDays: 366 }, 400],
      [{ ids: [seeded.id], retentionDays: 2.5 }, 400],
      [{ ids: [seeded.id], retentionDays: '30' }, 400],
      [{ ids: [], retentionDays: 30 }, 400],
      [{ ids: ['rc-999'], retentionDays: 30 }, 409],
      [{ ids: [young], retentionDays: 30 }, 409],
    ];
    for (const [body, status] of refusals) assert.equal((await api.post('/api/purge/preview', body)).status, status, JSON.stringify(body));

    const { json: plan } = await api.post('/api/purge/preview', { ids: [seeded.id, variant], retentionDays: 30 });
    assert.equal(plan.state, 'draft');
    assert.deepEqual(plan.details.files.map((f) => [f.quarantineId, f.uniqueVariant]), [[seeded.id, false], [variant, true]]);
    assert.match(plan.details.files[1].protectedPath, /\.rovov-protected\//);
    assert.equal(plan.details.keepers.length, 1);
    assert.ok(plan.journal);
    assert.deepEqual((await api.get('/api/purge')).json.history, []);

    const apply = (body) => api.post('/api/purge/apply', { id: plan.id, confirmation: 'DELETE 2 FILES', backupReviewed: true, ...body });
    assert.deepEqual(statusAndError(await apply({ confirmation: 'DELETE 2 FILES ' })), [400, 'Type DELETE 2 FILES exactly to confirm.']);
    assert.equal((await apply({ confirmation: 'delete 2 files' })).status, 400);
    assert.equal((await apply({ backupReviewed: 'yes' })).status, 400);
    fake.state.signInAs('librarian');
    assert.equal((await apply({})).status, 403);
    fake.state.signInAs('admin');
    assert.equal((await apply({})).json.state, 'queued');
    assert.equal((await apply({})).status, 409);

    const read = async () => (await api.get(`/api/purge/operation?id=${plan.id}`)).json;
    assert.equal((await read()).state, 'queued');
    assert.equal((await read()).state, 'applying');
    assert.deepEqual((await read()).details.deleted, [seeded.id]);
    const done = await read();
    assert.deepEqual([done.state, done.details.deleted], ['completed', [seeded.id, variant]]);
    assert.equal((await read()).state, 'completed');
    assert.deepEqual((await api.get('/api/purge')).json.history.map((h) => [h.id, h.state]), [[plan.id, 'completed']]);
    assert.ok(!(await api.get('/api/purge')).json.files.some((f) => f.id === seeded.id || f.id === variant));
    assert.equal((await api.get('/api/purge/operation?id=purge-999')).status, 404);
  });
});

test('a plan whose copy left recovery storage is refused; one leaving while it runs is reported missing', async () => {
  await withFake({ ...options, purgeProgress: 'manual' }, async (fake, api) => {
    const one = fake.state.addRecoveryCopy({});
    const two = fake.state.addRecoveryCopy({ path: '/share/Art/Incoming/second.psd' });
    const plan = (await api.post('/api/purge/preview', { ids: [one, two], retentionDays: 30 })).json;
    const drop = (id) => fake.state.duplicates.recovery.splice(fake.state.duplicates.recovery.findIndex((r) => r.id === id), 1);
    const [removed] = drop(two);
    assert.equal((await api.post('/api/purge/apply', { id: plan.id, confirmation: 'DELETE 2 FILES', backupReviewed: true })).status, 409);
    fake.state.duplicates.recovery.push(removed);
    assert.equal((await api.post('/api/purge/apply', { id: plan.id, confirmation: 'DELETE 2 FILES', backupReviewed: true })).status, 200);
    assert.equal((await api.get(`/api/purge/operation?id=${plan.id}`)).json.state, 'queued');
    assert.equal((await api.get(`/api/purge/operation?id=${plan.id}`)).json.state, 'queued');
    drop(two);
    for (let i = 0; i < 3; i++) fake.state.advancePurge(plan.id);
    const done = (await api.get(`/api/purge/operation?id=${plan.id}`)).json;
    assert.deepEqual([done.state, done.details.deleted, done.details.uncertainMissing], ['completed', [one], [two]]);
  });
});
