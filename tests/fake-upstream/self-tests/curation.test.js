// Curation on the fake server: vocabulary renames, merges and their undo; saved searches renamed,
// deleted and restored; exact duplicates removed into recovery storage and restored; relinking.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { withFake } = require('./helpers');

const options = { assets: 40 };
const statusAndError = (answer) => [answer.status, answer.json.error];
const valuesOf = (fake, field, name) => fake.state.list().filter((e) => e.record.metadata[field].includes(name)).map((e) => e.record.id);

test('a rename keeps the concept and its images, a merge folds one concept into another, undo puts both back', async () => {
  await withFake(options, async (fake, api) => {
    const drakes = valuesOf(fake, 'species', 'moss-drake');
    assert.deepEqual((await api.get('/api/vocabulary/usage?id=term-species-1')).json, { assets: drakes.length });
    const renamed = await api.post('/api/vocabulary/change', { id: 'term-species-1', name: ' mire-drake ' });
    assert.deepEqual(renamed.json, { affected: drakes.length });
    const term = fake.state.terms.find((t) => t.id === 'term-species-1');
    assert.deepEqual([term.name, term.aliases], ['mire-drake', ['moss drake', 'moss-drake']]);
    assert.deepEqual(valuesOf(fake, 'species', 'mire-drake'), drakes);

    const serpents = valuesOf(fake, 'species', 'sea-serpent');
    const moths = valuesOf(fake, 'species', 'lantern-moth');
    const merged = await api.post('/api/vocabulary/change', { id: 'term-species-2', name: 'sea-serpent', mergeInto: 'term-species-3' });
    assert.deepEqual(merged.json, { affected: serpents.length });
    assert.equal(fake.state.terms.some((t) => t.id === 'term-species-2'), false);
    assert.deepEqual(valuesOf(fake, 'species', 'lantern-moth').sort(), [...new Set([...moths, ...serpents])].sort());

    const { changes } = (await api.get('/api/vocabulary/history')).json;
    assert.deepEqual(changes.map((c) => [c.id, c.actor, 'undone_at' in c]), [['vc-002', 'Olvar Renn', false], ['vc-001', 'Olvar Renn', false]]);
    assert.equal((await api.post('/api/vocabulary/undo', { id: 'vc-002' })).status, 200);
    assert.deepEqual(fake.state.terms.slice(0, 40).map((t) => t.id), (await api.get('/api/taxonomy')).json.terms.slice(0, 40).map((t) => t.id));
    assert.ok(fake.state.terms.findIndex((t) => t.id === 'term-species-2') < fake.state.terms.findIndex((t) => t.id === 'term-species-3'));
    assert.deepEqual(valuesOf(fake, 'species', 'sea-serpent'), serpents);
    assert.deepEqual(statusAndError(await api.post('/api/vocabulary/undo', { id: 'vc-002' })), [409, 'This change has already been undone.']);
    assert.equal((await api.post('/api/vocabulary/undo', { id: 'vc-001' })).status, 200);
    assert.deepEqual(valuesOf(fake, 'species', 'moss-drake'), drakes);
    assert.ok((await api.get('/api/vocabulary/history')).json.changes.every((c) => c.undone_at));
  });
});

test('vocabulary changes are refused when unsafe, malformed or not a steward’s', async () => {
  await withFake(options, async (fake, api) => {
    await api.post('/api/vocabulary/change', { id: 'term-colors-1', name: 'sea-teal' });
    await api.post('/api/vocabulary/change', { id: 'term-colors-1', name: 'deep-teal' });
    assert.deepEqual(statusAndError(await api.post('/api/vocabulary/undo', { id: 'vc-001' })), [409, 'A later change to the same concept makes this undo unsafe. Undo the later change first.']);
    const [edited] = valuesOf(fake, 'colors', 'deep-teal');
    fake.state.updateAsset(edited, { colors: ['amber'] });
    assert.equal((await api.post('/api/vocabulary/undo', { id: 'vc-002' })).status, 409);
    const refusals = [
      [{ id: 'term-colors-2', name: '' }, 400, 'A concept needs a canonical name.'],
      [{ id: 'term-colors-2', name: 'x'.repeat(151) }, 400, 'A canonical name has at most 150 characters.'],
      [{ id: 'term-colors-2', name: 'Slate' }, 409, '“Slate” already names slate in this field.'],
      [{ id: 'term-colors-2', name: 'amber', mergeInto: '' }, 400, 'Choose another concept of the same field to merge into.'],
      [{ id: 'term-colors-2', name: 'amber', mergeInto: 'term-species-1' }, 400, 'Choose another concept of the same field to merge into.'],
      [{ id: 'term-nope', name: 'amber' }, 404, 'Vocabulary entry not found'],
    ];
    for (const [body, status, error] of refusals) assert.deepEqual(statusAndError(await api.post('/api/vocabulary/change', body)), [status, error], JSON.stringify(body));
    fake.state.signInAs('reviewer');
    assert.equal((await api.get('/api/vocabulary/history')).status, 403);
    assert.equal((await api.post('/api/vocabulary/change', { id: 'term-colors-2', name: 'sand' })).status, 403);
    assert.equal((await api.get('/api/vocabulary/usage?id=term-colors-2')).status, 200);
  });
});

test('saved searches: rename, delete into the trash and restore to their place, for stewards only', async () => {
  await withFake(options, async (fake, api) => {
    const names = async () => (await api.get('/api/catalog?limit=0')).json.collections.map((c) => c.name);
    assert.equal((await api.post('/api/collections/manage', { id: 'col-2', action: 'delete' })).status, 200);
    assert.deepEqual(await names(), ['Approved Hollowfen art', 'Night scenes']);
    assert.deepEqual((await api.get('/api/collections/trash')).json, { collections: [{ id: 'col-2', name: 'Moss drakes in review' }] });
    await api.post('/api/collections/manage', { id: 'col-2', action: 'restore' });
    await api.post('/api/collections/manage', { id: 'col-3', action: 'rename', name: ' Night harbour ' });
    assert.deepEqual(await names(), ['Approved Hollowfen art', 'Moss drakes in review', 'Night harbour']);
    assert.deepEqual((await api.get('/api/collections/trash')).json, { collections: [] });
    assert.equal((await api.post('/api/collections/manage', { id: 'col-3', action: 'rename', name: 'x'.repeat(101) })).status, 400);
    assert.equal((await api.post('/api/collections/manage', { id: 'col-3', action: 'restore' })).status, 404);
    assert.equal((await api.post('/api/collections/manage', { id: 'col-3', action: 'archive' })).status, 400);
    fake.state.signInAs('contributor');
    assert.equal((await api.get('/api/collections/trash')).status, 403);
    assert.equal((await api.post('/api/collections/manage', { id: 'col-3', action: 'delete' })).status, 403);
  });
});

test('exact groups page by ten; removals move copies into recovery storage and restores bring them back without overwriting', async () => {
  await withFake(options, async (fake, api) => {
    const page = (query) => api.get(`/api/duplicates/exact?${query}`);
    assert.deepEqual([(await page('minimum=3&offset=0&scope=visual')).json.groups.length, (await page('minimum=3&offset=0&scope=visual')).json.hasMore], [10, true]);
    for (const query of ['minimum=4&offset=0&scope=visual', 'minimum=3&offset=-1&scope=visual', 'minimum=3&offset=0&scope=images']) assert.equal((await page(query)).status, 400, query);
    const [group] = (await page('minimum=3&offset=0&scope=visual')).json.groups;
    const ids = group.files.map((f) => f.fileId);

    const refusals = [
      [{ hash: group.hash, fileIds: ids.slice(0, 4), keep: 2 }, 409],
      [{ hash: group.hash, fileIds: [], keep: 2 }, 400],
      [{ hash: group.hash, fileIds: [ids[0], ids[0]], keep: 2 }, 400],
      [{ hash: group.hash, fileIds: ids.slice(0, 1), keep: '2' }, 400],
      [{ hash: 'nope', fileIds: ids.slice(0, 1), keep: 2 }, 404],
    ];
    for (const [body, status] of refusals) assert.equal((await api.post('/api/duplicates/remove', body)).status, status, JSON.stringify(body));
    const quick = (await page('minimum=3&offset=0&scope=visual')).json.groups.find((g) => !g.preview);
    assert.equal((await api.post('/api/duplicates/remove', { hash: quick.hash, fileIds: [quick.files[0].fileId], keep: 1 })).status, 409);

    const { json: queued } = await api.post('/api/duplicates/remove', { hash: group.hash, fileIds: ids.slice(1, 3), keep: 2 });
    const stateOf = async (id) => (await api.get('/api/duplicates/operations')).json.operations.find((o) => o.id === id);
    const first = await stateOf(queued.id);
    assert.deepEqual(first, { id: queued.id, kind: 'remove', state: 'queued', details: { selected: 2 }, actor: 'Olvar Renn', created: first.created, copies: 0 });
    assert.equal((await stateOf(queued.id)).state, 'applying');
    assert.equal((await stateOf(queued.id)).copies, 2);
    assert.equal((await stateOf(queued.id)).state, 'completed');
    assert.deepEqual((await page('minimum=3&offset=0&scope=visual')).json.groups[0].files.map((f) => f.fileId), [ids[0], ...ids.slice(3)]);
    const { files } = (await api.get(`/api/duplicates/recovery?id=${queued.id}`)).json;
    assert.deepEqual(files.map((f) => f.source_path), group.files.slice(1, 3).map((f) => f.path));
    assert.ok(files.every((f) => f.trash_path.includes(`/.rovov-recovery/${queued.id}/`)));

    fake.state.placeFile(files[1].source_path);
    const { json: restore } = await api.post('/api/duplicates/restore', { id: queued.id });
    assert.equal((await api.post('/api/duplicates/restore', { id: queued.id })).status, 409);
    await stateOf(restore.id);
    await stateOf(restore.id);
    const done = await stateOf(restore.id);
    assert.deepEqual([done.kind, done.state, done.error], ['restore', 'completed', `1 copy was not restored: a file already exists at ${files[1].source_path}.`]);
    assert.equal((await stateOf(queued.id)).copies, 1);
    assert.ok((await page('minimum=3&offset=0&scope=visual')).json.groups[0].files.some((f) => f.fileId === ids[1]));

    fake.state.signInAs('librarian');
    for (const [method, target] of [['GET', '/api/duplicates/operations'], ['GET', `/api/duplicates/recovery?id=${queued.id}`], ['POST', '/api/duplicates/restore'], ['POST', '/api/duplicates/remove']]) {
      assert.equal((await api.request(method, target, method === 'POST' ? { id: queued.id } : undefined)).status, 403, target);
    }
  });
});

test('operations move only when a test moves them in manual mode', async () => {
  await withFake({ ...options, duplicateProgress: 'manual' }, async (fake, api) => {
    const [group] = fake.state.duplicates.groups;
    const id = fake.state.queueRemoval({ hash: group.hash, fileIds: [group.copies[1].fileId] });
    for (let i = 0; i < 3; i++) await api.get('/api/duplicates/operations');
    assert.equal(fake.state.duplicates.operations[0].state, 'queued');
    assert.equal(fake.state.advanceDuplicateOperation(id), 'applying');
    assert.equal(fake.state.advanceDuplicateOperation(id), 'completed');
  });
});

test('relinking retains the missing record and gives it the copy’s source, once, for stewards', async () => {
  await withFake(options, async (fake, api) => {
    const [missing, live] = fake.state.list().filter((e) => !e.record.sourceState).map((e) => e.record.id);
    const from = fake.state.addRelinkCopy({ missing, live });
    const copy = (await api.get('/api/duplicates')).json.copies.find((c) => c.id === from);
    assert.deepEqual(copy.candidates.map((c) => [c.id, c.state]), [[missing, 'missing'], [live, 'live']]);
    const version = fake.state.entry(missing).record.version;
    const body = { from, to: missing, fromVersion: 1, toVersion: version };
    assert.equal((await api.post('/api/relink', { ...body, to: live, toVersion: fake.state.entry(live).record.version })).status, 409);
    assert.equal((await api.post('/api/relink', { ...body, toVersion: version + 1 })).status, 409);
    assert.equal((await api.post('/api/relink', { ...body, fromVersion: '1' })).status, 400);
    fake.state.signInAs('reviewer');
    assert.equal((await api.post('/api/relink', body)).status, 403);
    fake.state.signInAs('librarian');
    assert.equal((await api.post('/api/relink', body)).status, 200);
    const record = fake.state.entry(missing).record;
    assert.deepEqual([record.sourceState, record.files[0].path, record.version], [undefined, copy.path, version + 1]);
    assert.equal((await api.get('/api/duplicates')).json.copies.some((c) => c.id === from), false);
    assert.equal((await api.post('/api/relink', body)).status, 404);
  });
});
