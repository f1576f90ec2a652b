// Personal stars: POST /api/personal/star marks and unmarks an asset for the signed-in account only.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { withFake } = require('./helpers');

test('a star belongs to the signed-in account and shows in its answers and its starred search', async () => {
  await withFake({ assets: 40 }, async (fake, api) => {
    const id = fake.state.list().map((e) => e.record.id).find((a) => !fake.state.starsOf(fake.state.user.id).has(a));
    const starred = async () => (await api.get(`/api/assets/${encodeURIComponent(id)}`)).json.starred;

    const on = await api.post('/api/personal/star', { id, starred: true });
    assert.deepEqual([on.status, on.json], [200, { ok: true, id, starred: true }]);
    assert.equal(await starred(), true);
    assert.ok((await api.allIds('starred=true')).includes(id));
    // Starring twice changes nothing.
    assert.equal((await api.post('/api/personal/star', { id, starred: true })).status, 200);

    fake.state.signInAs('viewer');
    assert.equal(await starred(), false);
    fake.state.signInAs('admin');
    assert.equal((await api.post('/api/personal/star', { id, starred: false })).status, 200);
    assert.equal(await starred(), false);
    assert.ok(!(await api.allIds('starred=true')).includes(id));
  });
});

test('a star for a missing asset, a malformed one, or without an account is refused', async () => {
  await withFake({ assets: 3 }, async (fake, api) => {
    const { id } = fake.state.list()[0].record;
    const refused = [
      [{ id: 'ast-9999', starred: true }, 404, 'Asset not found'],
      [{ id, starred: 'yes' }, 400, 'starred must be true or false'],
      [{ starred: true }, 404, 'Asset not found'],
      [null, 404, 'Asset not found'],
    ];
    for (const [body, status, error] of refused) {
      const answer = await api.post('/api/personal/star', body);
      assert.deepEqual([answer.status, answer.json], [status, { error }], JSON.stringify(body));
    }
    fake.state.signInAs(null);
    const signedOut = await api.post('/api/personal/star', { id, starred: true });
    assert.deepEqual([signedOut.status, signedOut.json], [401, { error: 'No account is signed in' }]);
  });
});
