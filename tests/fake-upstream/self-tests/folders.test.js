// The folder browser's endpoints: roots, listings kept inside the roots, previews and ingest.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { pngInfo } = require('../lib/png');
const { withFake } = require('./helpers');

const list = (api, path) => api.get(`/api/fs/list?path=${encodeURIComponent(path)}`);
const preview = (api, path) => api.get(`/api/fs/preview?path=${encodeURIComponent(path)}`);
const text = (answer) => answer.bytes.toString('utf8');

test('roots and listings follow the tree; a path outside the roots or climbing out is refused', async () => {
  await withFake({ assets: 3 }, async (fake, api) => {
    assert.deepEqual((await api.get('/api/fs/roots')).json.roots.map((r) => r.path), ['/share/Art', '/share/Incoming']);

    const top = await list(api, '/share/Art/');
    assert.equal(top.json.path, '/share/Art');
    assert.deepEqual(top.json.entries.slice(0, 4).map((e) => [e.name, e.isDir]), [['Characters', true], ['Environments', true], ['Empty', true], ['cover.JPG', false]]);
    assert.ok(top.json.entries.every((e) => typeof e.size === 'number' && !Number.isNaN(Date.parse(e.mtime))));

    const cases = [
      ['/share', 403],
      ['/etc', 403],
      ['/share/Art/../Incoming', 403],
      ['/share/Artwork', 403],
      ['/share/Art/Nowhere', 404],
      ['', 400],
    ];
    for (const [path, status] of cases) {
      const answer = await list(api, path);
      assert.equal(answer.status, status, path);
      assert.match(answer.headers.get('content-type'), /^text\/plain/, path);
      assert.ok(text(answer).length > 0, path);
    }

    fake.state.folders.setRoots([]);
    assert.deepEqual((await api.get('/api/fs/roots')).json, { roots: [] });
    assert.equal((await list(api, '/share/Art')).status, 403);
  });
});

test('a browse root with one segment and a folder put by a test', async () => {
  await withFake({ assets: 3 }, async (fake, api) => {
    fake.state.folders.setRoots([{ name: 'Share', path: '/share' }]);
    fake.state.folders.put('/share', [{ name: 'Art', isDir: true }, { name: 'a"b&c.png', size: 10 }]);
    const answer = await list(api, '/share');
    assert.deepEqual(answer.json.entries.map((e) => e.name), ['Art', 'a"b&c.png']);
    assert.equal((await list(api, '/share/Art')).status, 200);
  });
});

test('previews: a PNG for a previewable file, plain-text refusals otherwise', async () => {
  await withFake({ assets: 3 }, async (fake, api) => {
    const ok = await preview(api, '/share/Art/cover.JPG');
    assert.equal(ok.status, 200);
    assert.equal(ok.headers.get('content-type'), 'image/png');
    assert.deepEqual(pngInfo(ok.bytes).width > 0, true);
    for (const [path, status] of [['/share/Art/README', 415], ['/share/Art/.png', 415], ['/share/Art/gone.png', 404], ['/share/Art/Characters', 404], ['/etc/passwd.png', 403]]) {
      assert.equal((await preview(api, path)).status, status, path);
    }
  });
});

test('ingest makes or finds one asset per file and reports each failing path in order', async () => {
  await withFake({ assets: 3 }, async (fake, api) => {
    const paths = ['/share/Art/cover.JPG', '/share/Art/README', '/share/Art/Characters', '/share/Art/gone.png', '/etc/x.png', '/share/Art/cover.JPG'];
    const answer = await api.post('/api/fs/ingest', { paths });
    assert.equal(answer.status, 200);
    const { assets } = answer.json;
    assert.equal(assets.length, paths.length);
    assert.ok(assets[0].assetId);
    assert.equal(assets[5].assetId, assets[0].assetId);
    assert.deepEqual(assets.slice(1, 5).map((a) => typeof a.error === 'string' && !a.assetId), [true, true, true, true]);

    const record = (await api.get(`/api/assets/${encodeURIComponent(assets[0].assetId)}`)).json;
    assert.equal(record.version, 1);
    assert.equal(record.metadata.title, 'cover.JPG');
    assert.deepEqual(record.files.map((f) => [f.path, f.format, f.bytes]), [['/share/Art/cover.JPG', 'JPEG', 1572864]]);
    assert.ok((await api.allIds('q=cover.JPG')).includes(assets[0].assetId));

    const again = await api.post('/api/fs/ingest', { paths: ['/share/Art/cover.JPG'] });
    assert.deepEqual(again.json.assets, [{ assetId: assets[0].assetId }]);
  });
});

test('ingest is refused whole for a viewer, without an account or without paths', async () => {
  await withFake({ assets: 3 }, async (fake, api) => {
    assert.equal((await api.post('/api/fs/ingest', { paths: [] })).status, 400);
    assert.equal((await api.post('/api/fs/ingest', { files: ['/share/Art/cover.JPG'] })).status, 400);
    fake.state.signInAs('viewer');
    const refused = await api.post('/api/fs/ingest', { paths: ['/share/Art/cover.JPG'] });
    assert.equal(refused.status, 403);
    assert.equal(text(refused), 'Viewers cannot add files to the catalogue.');
    fake.state.signInAs(null);
    assert.equal((await api.post('/api/fs/ingest', { paths: ['/share/Art/cover.JPG'] })).status, 401);
    assert.equal(fake.state.folders.ingested.size, 0);
  });
});

test('without roots the studio starts with none; hostile mode decorates root names only', async () => {
  await withFake({ assets: 3, browseRoots: 'none' }, async (fake, api) => {
    assert.deepEqual((await api.get('/api/fs/roots')).json, { roots: [] });
  });
  await withFake({ assets: 3, hostile: true }, async (fake, api) => {
    const { roots } = (await api.get('/api/fs/roots')).json;
    assert.ok(roots.every((r) => r.name.length > 'Incoming'.length && r.path.startsWith('/share/')));
  });
});
