// Delivery: versioned personal state, export jobs and their staging, named selections and the JSON
// export of a search.
'use strict';
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { withFake } = require('./helpers');
const { crc32 } = require('../lib/zip');

const options = { format: 'jpeg', maxEdge: 2000, targetMB: 2 };

// The names and texts of a stored ZIP archive, read from its central directory.
function unzip(buffer) {
  const end = buffer.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  const count = buffer.readUInt16LE(end + 10);
  let at = buffer.readUInt32LE(end + 16);
  const files = {};
  for (let i = 0; i < count; i++) {
    const size = buffer.readUInt32LE(at + 20);
    const nameLength = buffer.readUInt16LE(at + 28);
    const local = buffer.readUInt32LE(at + 42);
    const name = buffer.toString('utf8', at + 46, at + 46 + nameLength);
    const dataAt = local + 30 + buffer.readUInt16LE(local + 26);
    const data = buffer.subarray(dataAt, dataAt + size);
    assert.equal(crc32(data), buffer.readUInt32LE(at + 16), `checksum of ${name}`);
    files[name] = data.toString('utf8');
    at += 46 + nameLength;
  }
  return files;
}

describe('personal state', () => {
  test('a write names the version it read and changes one member; the others stay', async () => {
    await withFake({ assets: 10 }, async (fake, api) => {
      const [a, b] = fake.state.list().map((e) => e.record.id);
      const first = await api.post('/api/personal', { version: 1, basket: [a, b] });
      assert.deepEqual([first.status, first.json], [200, { version: 2, basket: [a, b], layout: {}, recents: [] }]);
      const layout = await api.post('/api/personal', { version: 2, layout: { view: 'list' } });
      assert.deepEqual(layout.json, { version: 3, basket: [a, b], layout: { view: 'list' }, recents: [] });
      const patch = await api.post('/api/personal', { version: 3, layout: { thumb: 300 } });
      assert.deepEqual(patch.json.layout, { view: 'list', thumb: 300 });
      assert.deepEqual((await api.get('/api/personal')).json, patch.json);
    });
  });

  test('stale versions, several members and malformed values are refused and change nothing', async () => {
    await withFake({ assets: 10 }, async (fake, api) => {
      fake.state.writePersonal('recents', ['moss']);
      const refused = [
        [{ version: 1, basket: [] }, 409, /version 2, not 1/],
        [{ version: 2, basket: [], recents: [] }, 400, /exactly one/],
        [{ version: 2 }, 400, /exactly one/],
        [{ version: 2, stars: [] }, 400, /exactly one/],
        [{ basket: [] }, 400, /version is required/],
        [{ version: 2, basket: 'ast-1' }, 400, /basket must be a list/],
        [{ version: 2, layout: [] }, 400, /layout must be an object/],
        [[], 400, /JSON object/],
      ];
      for (const [body, status, text] of refused) {
        const answer = await api.post('/api/personal', body);
        assert.equal(answer.status, status, JSON.stringify(body));
        assert.match(answer.json.error, text);
      }
      assert.deepEqual((await api.get('/api/personal')).json, { version: 2, basket: [], layout: {}, recents: ['moss'] });
    });
  });

  test('each account has its own record', async () => {
    await withFake({ assets: 10 }, async (fake, api) => {
      await api.post('/api/personal', { version: 1, recents: ['drake'] });
      fake.state.signInAs('viewer');
      assert.deepEqual((await api.get('/api/personal')).json.recents, []);
    });
  });
});

describe('export jobs', () => {
  test('a job is queued, builds and becomes ready with a receipt and an archive', async () => {
    await withFake({ assets: 30 }, async (fake, api) => {
      const ids = fake.state.list().filter((e) => e.mediaFileId).slice(0, 2).map((e) => e.record.id);
      const created = await api.post('/api/exports/create', { ids, mode: 'preview', options: { ...options, maxEdge: 1280 }, contactSheet: true });
      assert.equal(created.status, 200);
      const states = [];
      for (let i = 0; i < 4; i++) states.push((await api.get('/api/exports')).json.jobs[0].state);
      assert.deepEqual(states, ['queued', 'building', 'ready', 'ready']);
      const [job] = (await api.get('/api/exports')).json.jobs;
      assert.equal(job.count, 2);
      assert.equal(Date.parse(job.expires) - Date.parse(job.created), 24 * 3600 * 1000);
      assert.equal(job.receipt.files.length, 3, 'two images and a contact sheet');
      for (const file of job.receipt.files.slice(0, 2)) {
        assert.match(file.name, /\.jpg$/);
        assert.ok(Math.max(file.exportDimensions.width, file.exportDimensions.height) <= 1280);
        assert.ok(file.bytes <= 2e6);
        assert.match(file.sha256, /^[0-9a-f]{64}$/);
      }
      assert.equal(job.receipt.files[2].sourceFileId, undefined);
      const archive = await api.get(job.url);
      assert.equal(archive.headers.get('content-disposition'), `attachment; filename="nesk-export-${job.id}.zip"`);
      const files = unzip(archive.bytes);
      assert.deepEqual(Object.keys(files), [...job.receipt.files.map((f) => f.name), 'receipt.json']);
      assert.deepEqual(JSON.parse(files['receipt.json']), job.receipt);
    });
  });

  test('cancelling, failing, staging and deleting follow the job state', async () => {
    await withFake({ assets: 30, exportProgress: 'manual' }, async (fake, api) => {
      const ids = fake.state.list().slice(0, 2).map((e) => e.record.id);
      const stopped = fake.state.createExport({ ids });
      assert.equal((await api.post('/api/exports/remove', { id: stopped })).status, 409);
      assert.equal((await api.post('/api/exports/cancel', { id: stopped })).status, 200);
      assert.equal((await api.post('/api/exports/cancel', { id: stopped })).status, 409);
      assert.equal(fake.state.advanceExport(stopped), 'cancelled');
      assert.equal((await api.get('/api/exports')).json.jobs[0].state, 'cancelled', 'manual jobs do not move when listed');

      const pdf = fake.state.list().find((e) => e.record.files[0].format !== 'PDF').record;
      const failing = fake.state.createExport({ ids: [pdf.id], mode: 'pdf' });
      fake.state.advanceExport(failing);
      assert.equal(fake.state.advanceExport(failing), 'failed');
      const failed = (await api.get('/api/exports')).json.jobs.find((j) => j.id === failing);
      assert.equal(failed.error, `${pdf.metadata.title} is not a PDF document.`);
      assert.equal(failed.url, undefined);
      assert.equal((await api.post('/api/exports/open', { id: failing })).status, 409);

      const ready = fake.state.createExport({ ids, mode: 'original' });
      fake.state.advanceExport(ready);
      fake.state.advanceExport(ready);
      assert.equal((await api.post('/api/exports/open', { id: ready })).status, 200);
      assert.deepEqual(fake.state.openedStaging, [ready]);
      for (const id of [stopped, failing, ready]) assert.equal((await api.post('/api/exports/remove', { id })).status, 200);
      assert.deepEqual((await api.get('/api/exports')).json, { jobs: [] });
      assert.equal((await api.post('/api/exports/cancel', { id: ready })).status, 404);
    });
  });

  test('a studio account cannot open staging on the server', async () => {
    await withFake({ assets: 10, exportProgress: 'manual', teamSignIn: true }, async (fake, api) => {
      const id = fake.state.createExport({ ids: [fake.state.list()[0].record.id] });
      fake.state.advanceExport(id);
      fake.state.advanceExport(id);
      assert.equal((await api.post('/api/exports/open', { id })).status, 403);
    });
  });

  test('requests outside the limits are refused', async () => {
    await withFake({ assets: 120 }, async (fake, api) => {
      const ids = fake.state.list().map((e) => e.record.id);
      const big = fake.state.list().find((e) => e.record.files[0].bytes > 100 * 1024 ** 2).record;
      fake.state.entry(big.id).record.files[0].bytes = 3 * 1024 ** 3;
      const body = (patch) => ({ ids: ids.slice(0, 2), mode: 'preview', options, contactSheet: false, ...patch });
      const refused = [
        [body({ ids: [] }), /1 to 100/],
        [body({ ids: ids.slice(0, 101) }), /1 to 100/],
        [body({ mode: 'pdf', ids: ids.slice(0, 11) }), /at most 10 documents/],
        [body({ mode: 'zip' }), /mode/],
        [body({ options: { ...options, format: 'gif' } }), /format/],
        [body({ options: { ...options, maxEdge: '2000' } }), /maxEdge/],
        [body({ options: { ...options, targetMB: 0 } }), /targetMB/],
        [body({ contactSheet: 'yes' }), /contactSheet/],
        [body({ mode: 'original', ids: [big.id] }), /at most 2 GiB/],
      ];
      for (const [request, text] of refused) {
        const answer = await api.post('/api/exports/create', request);
        assert.equal(answer.status, 400, JSON.stringify(request).slice(0, 80));
        assert.match(answer.json.error, text);
      }
      assert.deepEqual((await api.get('/api/exports')).json, { jobs: [] });
    });
  });

  test('the preflight reports each id, and at most 100', async () => {
    await withFake({ assets: 120 }, async (fake, api) => {
      const [first] = fake.state.list();
      const ask = (ids) => api.get(`/api/exports/preflight?ids=${encodeURIComponent(JSON.stringify(ids))}`);
      const { json } = await ask([first.record.id, 'ast-gone']);
      assert.deepEqual(json.items[1], { id: 'ast-gone', missing: true });
      assert.deepEqual(Object.keys(json.items[0]).slice(0, 5), ['id', 'title', 'artists', 'status', 'paths']);
      assert.ok(json.items[0].paths.every((p) => p.startsWith('/share/Art/')));
      assert.deepEqual((await ask([])).json, { items: [] });
      assert.equal((await ask(fake.state.list().slice(0, 101).map((e) => e.record.id))).status, 400);
      assert.equal((await api.get('/api/exports/preflight?ids=%5B1')).status, 400);
    });
  });
});

describe('named selections', () => {
  test('save, open with changed and missing members, rename, archive and restore', async () => {
    await withFake({ assets: 20 }, async (fake, api) => {
      const listed = async () => (await api.get('/api/selections')).json.selections;
      assert.deepEqual((await listed()).map((s) => s.deleted), [false, true]);
      const ids = fake.state.list().slice(6, 9).map((e) => e.record.id);
      const saved = await api.post('/api/selections/save', { name: '  Key art  ', ids });
      assert.equal(saved.status, 200);
      fake.state.updateAsset(ids[0], { title: 'Retitled' });
      fake.state.entry(ids[1]).removed = true;
      const opened = (await api.get(`/api/selections/open?id=${saved.json.id}`)).json;
      assert.deepEqual(opened.items.map((i) => [i.id, i.missing, i.changed]), [[ids[0], false, true], [ids[1], true, false], [ids[2], false, false]]);
      assert.equal(opened.items[0].title, 'Retitled');

      assert.equal((await api.post('/api/selections/change', { id: saved.json.id, name: 'Hero art' })).status, 200);
      assert.equal((await api.post('/api/selections/change', { id: saved.json.id, restore: false })).status, 200);
      const last = (await listed()).at(-1);
      assert.deepEqual(last, { id: saved.json.id, name: 'Hero art', items: ids, deleted: true });
      await api.post('/api/selections/change', { id: saved.json.id, restore: true });
      assert.equal((await listed()).at(-1).deleted, false);
    });
  });

  test('names and members outside the limits are refused', async () => {
    await withFake({ assets: 120 }, async (fake, api) => {
      const ids = fake.state.list().map((e) => e.record.id);
      const refused = [
        ['/api/selections/save', { name: ' ', ids: ids.slice(0, 1) }, 400],
        ['/api/selections/save', { name: 'x'.repeat(101), ids: ids.slice(0, 1) }, 400],
        ['/api/selections/save', { name: 'Many', ids: ids.slice(0, 101) }, 400],
        ['/api/selections/save', { name: 'None', ids: [] }, 400],
        ['/api/selections/change', { id: 'sel-1', name: 'A', restore: true }, 400],
        ['/api/selections/change', { id: 'sel-1', restore: 'yes' }, 400],
        ['/api/selections/change', { id: 'sel-404', restore: true }, 404],
      ];
      for (const [path, body, status] of refused) assert.equal((await api.post(path, body)).status, status, JSON.stringify(body).slice(0, 60));
      assert.equal((await api.get('/api/selections/open?id=sel-404')).status, 404);
      assert.equal((await api.get('/api/selections')).json.selections.length, 2);
    });
  });
});

describe('JSON export of a search', () => {
  test('answers the matching records in catalogue order, capped, ignoring the page keys', async () => {
    await withFake({ assets: 60, exportCap: 5 }, async (_fake, api) => {
      const search = (await api.get('/api/catalog?visual=true&sort=title&limit=500')).json;
      const { json } = await api.get('/api/export/current?visual=true&sort=title&asset=ast-0001&offset=3');
      assert.deepEqual([json.matched, json.returned, json.truncated], [search.matched, 5, true]);
      assert.deepEqual(json.assets.map((a) => a.id), search.assets.slice(0, 5).map((a) => a.id));
      assert.deepEqual(json.query, { visual: 'true', sort: 'title' });
    });
    await withFake({ assets: 20 }, async (_fake, api) => {
      const { json } = await api.get('/api/export/current');
      assert.deepEqual([json.matched, json.returned, json.truncated], [20, 20, false]);
    });
  });
});

test('the archive checksum is the standard CRC-32', () => {
  assert.equal(crc32(Buffer.from('123456789')), 0xcbf43926);
});
