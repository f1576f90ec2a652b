// Undo of a one-asset metadata write: the journal that writes keep and the endpoint that reads it.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { withFake } = require('./helpers');

test('POST /api/undo restores the metadata that the named write replaced, once', async () => {
  await withFake({ assets: 5 }, async (fake, api) => {
    const { id, version } = fake.state.list()[0].record;
    const metadata = structuredClone(fake.state.entry(id).record.metadata);
    const written = fake.state.recordEdit(id, { title: 'Moss drake, final', tags: ['night'] });
    assert.equal(written, version + 1);
    assert.equal(fake.state.entry(id).record.metadata.title, 'Moss drake, final');

    const unnamed = await api.post('/api/undo', { id, version, at: 1 });
    assert.deepEqual([unnamed.status, unnamed.json], [409, { error: 'There is no edit to undo.' }]);
    const done = await api.post('/api/undo', { id, version: written, at: 1 });
    assert.deepEqual([done.status, done.json], [200, { ok: true, id, version: written + 1 }]);
    assert.deepEqual(fake.state.entry(id).record.metadata, metadata);
    const twice = await api.post('/api/undo', { id, version: written, at: 1 });
    assert.equal(twice.status, 409);
  });
});

test('an undo after a later change, or with a malformed offer, is refused', async () => {
  await withFake({ assets: 5 }, async (fake, api) => {
    const { id } = fake.state.list()[1].record;
    const written = fake.state.recordEdit(id, { quality: 'Hero' });
    fake.state.updateAsset(id, { quality: 'Production' });
    const stale = await api.post('/api/undo', { id, version: written, at: 1 });
    assert.deepEqual([stale.status, stale.json], [409, { error: 'The asset changed after this edit; it can no longer be undone.' }]);
    assert.equal(fake.state.entry(id).record.metadata.quality, 'Production');

    for (const body of [{}, { id, version: String(written), at: 1 }, { id, version: written }, null]) {
      assert.equal((await api.post('/api/undo', body)).status, 400, JSON.stringify(body));
    }
    const unknown = await api.post('/api/undo', { id: 'ast-9999', version: 2, at: 1 });
    assert.deepEqual([unknown.status, unknown.json], [404, { error: 'Asset not found' }]);
  });
});
