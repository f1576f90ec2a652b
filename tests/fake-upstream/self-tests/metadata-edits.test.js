// Metadata writes, their history, verification, revisions, originals, saved searches and the
// identity changes: roles enforced, stale versions refused atomically, list modes applied.
'use strict';
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { withFake } = require('./helpers');

const options = { assets: 12 };
const recordOf = (fake, id) => fake.state.entry(id).record;
const pair = (fake, id) => ({ id, version: recordOf(fake, id).version });

describe('POST /api/bulk', () => {
  test('applies list modes to every item, bumps each version by one and records history', async () => {
    const cases = [
      ['add', ['red', 'night'], ['red', 'night', 'blue']],
      ['remove', ['red', 'night'], ['night']],
      ['replace', ['red', 'night'], ['red', 'blue']],
    ];
    for (const [listMode, tags, expected] of cases) {
      await withFake(options, async (fake, api) => {
        const ids = fake.state.list().slice(0, 2).map((e) => e.record.id);
        ids.forEach((id) => (recordOf(fake, id).metadata.tags = [...tags]));
        const items = ids.map((id) => pair(fake, id));
        const patch = { tags: listMode === 'remove' ? ['red'] : ['red', 'blue', 'blue'], status: 'Approved' };
        const answer = await api.post('/api/bulk', { items, patch, listMode });
        assert.equal(answer.status, 200, listMode);
        for (const { id, version } of items) {
          const record = recordOf(fake, id);
          assert.deepEqual(record.metadata.tags, listMode === 'replace' ? ['red', 'blue'] : expected, listMode);
          assert.equal(record.metadata.status, 'Approved');
          assert.equal(record.version, version + 1);
          const history = (await api.get(`/api/history/${id}`)).json;
          const last = history[history.length - 1];
          assert.equal(last.actor, 'Olvar Renn');
          assert.deepEqual(last.before.tags, tags);
          assert.deepEqual(last.after, { tags: record.metadata.tags, status: 'Approved' });
          assert.ok(!Number.isNaN(Date.parse(last.at)));
        }
      });
    }
  });

  test('a stale version anywhere refuses the whole write', async () => {
    await withFake(options, async (fake, api) => {
      const [a, b] = fake.state.list().slice(0, 2).map((e) => e.record.id);
      const items = [pair(fake, a), pair(fake, b)];
      fake.state.updateAsset(b, { notes: 'meanwhile' });
      const before = JSON.stringify(recordOf(fake, a));
      const answer = await api.post('/api/bulk', { items, patch: { notes: 'mine' }, listMode: 'replace' });
      assert.equal(answer.status, 409);
      assert.match(answer.json.error, /was changed by someone else/);
      assert.equal(JSON.stringify(recordOf(fake, a)), before);
      assert.equal(recordOf(fake, b).metadata.notes, 'meanwhile');
    });
  });

  test('viewers are refused; malformed writes are refused with a reason', async () => {
    await withFake(options, async (fake, api) => {
      const id = fake.state.list()[0].record.id;
      const item = pair(fake, id);
      const refusals = [
        [{ items: [], patch: { notes: 'x' } }, 400, 'items must list at least one asset'],
        [{ items: [{ id }], patch: { notes: 'x' } }, 400, 'Each item needs an id and a whole-number version.'],
        [{ items: [item, item], patch: { notes: 'x' } }, 400, 'An asset is listed twice.'],
        [{ items: [item], patch: {} }, 400, 'patch must name at least one field'],
        [{ items: [item], patch: { notes: 'x' }, listMode: 'merge' }, 400, 'listMode must be add, remove or replace'],
        [{ items: [item], patch: { tags: 'red' } }, 400, 'tags must be a list of texts'],
        [{ items: [item], patch: { reviewedFields: 'species' } }, 400, 'reviewedFields must be a list of texts'],
        ...[[{ species: 'moss-drake', count: 2.5 }], [{ species: 'moss-drake', count: 0 }], [{ species: 'moss-drake', count: '3' }], [{ count: 3 }], 'x'].map((subjects) => [
          { items: [item], patch: { subjects } }, 400, 'subjects must list {species, count} with whole counts from 1 to 10000',
        ]),
        [{ items: [item], patch: { creationOrigin: 'Mostly AI' } }, 400, 'creationOrigin must be one of: AI, 100% human, Human + AI or empty'],
        [{ items: [item], patch: { kind: null } }, 400, 'kind must be a text'],
        [{ items: [item], patch: { sceneSummary: 4 } }, 400, 'sceneSummary must be a text'],
        [{ items: [{ id: 'nope', version: 1 }], patch: { notes: 'x' } }, 404, 'Asset not found: nope'],
        [{ items: Array.from({ length: 501 }, (_, i) => ({ id: `a${i}`, version: 1 })), patch: { notes: 'x' } }, 400, 'At most 500 assets can be edited at once.'],
      ];
      for (const [body, status, error] of refusals) {
        const answer = await api.post('/api/bulk', body);
        assert.deepEqual([answer.status, answer.json.error], [status, error]);
      }
      fake.state.signInAs('viewer');
      const answer = await api.post('/api/bulk', { items: [item], patch: { notes: 'x' } });
      assert.deepEqual([answer.status, answer.json.error], [403, 'Viewers cannot change metadata.']);
      assert.equal(recordOf(fake, id).version, item.version);
    });
  });

  test('a one-asset write can be undone', async () => {
    await withFake(options, async (fake, api) => {
      const id = fake.state.list()[0].record.id;
      const { title } = recordOf(fake, id).metadata;
      const item = pair(fake, id);
      assert.equal((await api.post('/api/bulk', { items: [item], patch: { title: 'Renamed' }, listMode: 'replace' })).status, 200);
      const undo = await api.post('/api/undo', { id, version: item.version + 1, at: Date.now() });
      assert.equal(undo.status, 200);
      assert.equal(recordOf(fake, id).metadata.title, title);
    });
  });
});

describe('verification and revisions', () => {
  test('verification needs a reviewer or administrator and the current version', async () => {
    await withFake(options, async (fake, api) => {
      const id = fake.state.list()[0].record.id;
      for (const role of ['viewer', 'contributor', 'librarian']) {
        fake.state.signInAs(role);
        assert.equal((await api.post('/api/metadata/verify', pair(fake, id))).status, 403, role);
      }
      fake.state.signInAs('reviewer');
      assert.equal((await api.post('/api/metadata/verify', { id, version: 0 })).status, 409);
      const { version } = recordOf(fake, id);
      assert.equal((await api.post('/api/metadata/verify', { id, version })).status, 200);
      assert.equal(recordOf(fake, id).metadataApproval.state, 'verified');
      assert.equal(recordOf(fake, id).version, version + 1);
    });
  });

  test('accepting a changed source adds a revision with copies of its files', async () => {
    await withFake(options, async (fake, api) => {
      const record = fake.state.list().find((e) => !e.record.demo && e.record.files.length).record;
      record.sourceState = { state: 'missing' };
      assert.equal((await api.post('/api/revisions/accept', pair(fake, record.id))).status, 409);
      record.sourceState = { state: 'changed' };
      const revisions = record.revisions.length;
      const files = record.files.filter((f) => f.revision_id === record.revisions[0].id).length;
      fake.state.signInAs('viewer');
      assert.equal((await api.post('/api/revisions/accept', pair(fake, record.id))).status, 403);
      fake.state.signInAs('contributor');
      assert.equal((await api.post('/api/revisions/accept', pair(fake, record.id))).status, 200);
      assert.equal(record.revisions.length, revisions + 1);
      assert.equal(record.files.filter((f) => f.revision_id === record.revisions[0].id).length, files);
      assert.equal(record.sourceState.state, 'queued');
    });
  });
});

describe('originals and saved searches', () => {
  test('the original check names the download address and the file name', async () => {
    await withFake(options, async (fake, api) => {
      const file = fake.state.list()[0].record.files[0];
      const { json } = await api.get(`/api/original-check/${file.id}`);
      assert.deepEqual(json, { url: `/api/original/${file.id}`, name: file.path.split('/').pop() });
      assert.equal((await api.get(json.url)).status, 200);
      assert.equal((await api.get('/api/original-check/f-none')).status, 404);
    });
  });

  test('a saved search needs an editor, a name of at most 100 characters and filters', async () => {
    await withFake(options, async (fake, api) => {
      const filters = { visual: 'true', species: ['moss-drake', 'ember-fox'], tagMatch: 'any' };
      const refusals = [
        [{ name: '  ', filters }, 400],
        [{ name: 'x'.repeat(101), filters }, 400],
        [{ name: 'Fine', filters: 'visual=true' }, 400],
      ];
      for (const [body, status] of refusals) assert.equal((await api.post('/api/collections', body)).status, status);
      const saved = await api.post('/api/collections', { name: ' Drakes or foxes ', filters });
      assert.equal(saved.status, 200);
      const { json } = await api.get('/api/catalog');
      assert.deepEqual(json.collections.at(-1), { id: saved.json.id, name: 'Drakes or foxes', filters });
      fake.state.signInAs('viewer');
      assert.equal((await api.post('/api/collections', { name: 'Mine', filters })).status, 403);
    });
  });
});

describe('identity changes', () => {
  test('LAN trust switches by name; team sign-in refuses and signs out instead', async () => {
    await withFake(options, async (fake, api) => {
      assert.equal((await api.post('/api/me', { name: 'Nobody' })).status, 400);
      assert.equal((await api.post('/api/me', { name: 'Ivo Petrel' })).status, 200);
      assert.equal((await api.get('/api/me')).json.user.role, 'contributor');
      assert.equal((await api.post('/api/logout', {})).status, 200);
      assert.equal((await api.get('/api/me')).status, 200);
    });
    await withFake({ ...options, teamSignIn: true }, async (fake, api) => {
      assert.equal((await api.post('/api/me', { name: 'Ivo Petrel' })).status, 403);
      assert.equal((await api.post('/api/logout', {})).status, 200);
      const after = await api.get('/api/me');
      assert.deepEqual([after.status, after.json.login], [401, true]);
    });
  });

  test('activity reports are kept per member; nobody signed in is refused', async () => {
    await withFake(options, async (fake, api) => {
      assert.equal((await api.post('/api/session/activity', {})).status, 200);
      assert.deepEqual(fake.state.sessionActivity.map((a) => a.user), ['u-olvar']);
      fake.state.signInAs(null);
      assert.equal((await api.post('/api/session/activity', {})).status, 401);
    });
  });
});
