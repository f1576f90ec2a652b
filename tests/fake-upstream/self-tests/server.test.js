// The sample studio as the page meets it at start-up: identity, personal state, vocabulary,
// favourites, jobs, status, media; hostile mode; determinism; and the sample-server command.
'use strict';
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { spawn } = require('node:child_process');
const { pngInfo } = require('../lib/png');
const { HOSTILE_MARKER, DEFAULTS } = require('..');
const { withFake } = require('./helpers');

// Inflates a PNG's image data and checks it holds exactly one filtered row per line.
function decodedRows(png) {
  const { width, height, colorType } = pngInfo(png);
  const channels = { 2: 3, 4: 2, 6: 4, 0: 1 }[colorType];
  const idat = [];
  for (let at = 8; at < png.length; ) {
    const length = png.readUInt32BE(at);
    if (png.toString('latin1', at + 4, at + 8) === 'IDAT') idat.push(png.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  return raw.length === (width * channels + 1) * height;
}

describe('start-up endpoints', () => {
  test('GET /api/me answers {user, users, studio}, or the user record alone', async () => {
    await withFake({ assets: 5 }, async (_fake, api) => {
      const { json } = await api.get('/api/me');
      assert.deepEqual(json.user, { id: 'u-olvar', name: 'Olvar Renn', role: 'admin', studio: false });
      assert.deepEqual(json.users, ['Olvar Renn', 'Kesp Varro', 'Thiane Morrow', 'Ivo Petrel', 'Mara Quill']);
      assert.deepEqual(json.studio, { enabled: false });
    });
    await withFake({ assets: 5, meShape: 'record', role: 'viewer', teamSignIn: true }, async (fake, api) => {
      // The record alone carries the sign-in settings, so it says that team sign-in is enabled.
      assert.deepEqual((await api.get('/api/me')).json, { id: 'u-mara', name: 'Mara Quill', role: 'viewer', studio: { enabled: true } });
      fake.state.signInAs('reviewer');
      assert.equal((await api.get('/api/me')).json.role, 'reviewer');
    });
    await withFake({ assets: 5, meShape: 'record', role: 'viewer' }, async (_fake, api) => {
      assert.deepEqual((await api.get('/api/me')).json, { id: 'u-mara', name: 'Mara Quill', role: 'viewer', studio: false });
    });
  });

  test('every role has a member to sign in as', async () => {
    await withFake({ assets: 5 }, async (fake, api) => {
      for (const role of ['viewer', 'contributor', 'reviewer', 'librarian', 'admin']) {
        fake.state.signInAs(role);
        assert.equal((await api.get('/api/me')).json.user.role, role);
      }
    });
  });

  test('personal state, vocabulary, favourites, jobs and status have their shapes', async () => {
    await withFake({ assets: 40 }, async (fake, api) => {
      assert.deepEqual((await api.get('/api/personal')).json, { version: 1, basket: [], layout: {}, recents: [] });
      const { terms } = (await api.get('/api/taxonomy')).json;
      assert.equal(new Set(terms.map((t) => t.field)).size, 32);
      for (const term of terms) {
        assert.deepEqual(Object.keys(term).filter((k) => k !== 'key'), ['id', 'field', 'name', 'aliases', 'definition']);
        assert.ok(Array.isArray(term.aliases));
      }
      const { lists } = (await api.get('/api/favorites')).json;
      assert.deepEqual(lists.map((l) => [l.id, l.group]), [['me', 'Mine'], ['curation:Olvar', 'Shared curation'], ['curation:Kesp', 'Shared curation'], ['curation:Thiane', 'Shared curation']]);
      assert.equal(lists[0].count, fake.state.starsOf('u-olvar').size);
      assert.equal(lists[1].count, fake.state.list().filter((e) => e.record.metadata.favoritedBy.includes('Olvar')).length);
      assert.deepEqual((await api.get('/api/exports')).json, { jobs: [] });
      assert.deepEqual((await api.get('/api/status')).json, { offline: false, health: 'Studio service connected · 40 assets indexed' });
    });
  });

  test('the catalogue reads every asset\'s vocabulary values from the terms', async () => {
    await withFake({ assets: 80 }, async (fake) => {
      const known = new Set(fake.state.terms.map((t) => `${t.field}:${t.name}`));
      for (const entry of fake.state.list()) {
        for (const field of ['species', 'colors', 'styles', 'artists']) {
          for (const value of entry.record.metadata[field]) assert.ok(known.has(`${field}:${value}`), `${field}:${value}`);
        }
      }
    });
  });
});

describe('media', () => {
  test('thumbnails and previews are decodable PNGs scaled from the file\'s size', async () => {
    await withFake({ assets: 30 }, async (fake, api) => {
      const entry = fake.state.list().find((e) => e.mediaFileId);
      const { media } = fake.state.view(entry);
      for (const [url, edge] of [[media.thumbnail, 320], [media.preview, 960]]) {
        const answer = await api.get(url);
        assert.equal(answer.headers.get('content-type'), 'image/png');
        const info = pngInfo(answer.bytes);
        assert.equal(Math.max(info.width, info.height), edge);
        assert.ok(Math.abs(info.width / info.height - media.width / media.height) < 0.02);
        assert.ok(decodedRows(answer.bytes));
      }
      assert.equal((await api.get(`/api/revision-media/${entry.mediaFileId}/preview`)).headers.get('content-type'), 'image/png');
    });
  });

  test('a missing file answers a JSON error, as preview failures are read', async () => {
    await withFake({ assets: 5 }, async (_fake, api) => {
      for (const url of ['/api/quick-preview/f99999/thumbnail', '/api/quick-preview/f00001/poster']) {
        const answer = await api.get(url);
        assert.deepEqual([answer.status, answer.json], [404, { error: 'Preview missing' }], url);
      }
    });
  });

  test('a preview the server does not hold yet takes the generation time, and is held afterwards', async () => {
    await withFake({ assets: 30, previewDelayMs: 120 }, async (fake, api) => {
      const entry = fake.state.list().find((e) => e.mediaFileId && !fake.state.previewCache.has(`${e.mediaFileId}:thumbnail`));
      assert.equal(fake.state.view(entry).media.thumbnailCached, false);
      const started = Date.now();
      await api.get(fake.state.view(entry).media.thumbnail);
      assert.ok(Date.now() - started >= 110);
      assert.equal(fake.state.view(entry).media.thumbnailCached, true);
    });
  });

  test('originals download under their file name', async () => {
    await withFake({ assets: 10 }, async (fake, api) => {
      const { file } = fake.state.file('f00001');
      const answer = await api.get('/api/original/f00001');
      assert.equal(answer.headers.get('content-disposition').split(';')[1].trim(), `filename="${file.path.split('/').pop()}"`);
    });
  });
});

describe('hostile mode', () => {
  test('puts markup and script into every text the page shows, consistently', async () => {
    await withFake({ assets: 60, hostile: true }, async (fake, api) => {
      const { json } = await api.get('/api/catalog?limit=500');
      const texts = json.assets.flatMap((a) => [a.metadata.title, ...a.metadata.species, ...a.metadata.artists, a.source, ...a.files.map((f) => f.path)]);
      assert.ok(texts.every((t) => /<|"|'|&/.test(t)), 'every text carries a payload');
      assert.ok(json.assets.some((a) => a.metadata.title.includes(HOSTILE_MARKER)));
      assert.ok(json.collections.every((c) => /<|"|'|&/.test(c.name)));
      const me = (await api.get('/api/me')).json;
      assert.ok(me.users.every((n) => /<|"|'|&/.test(n)));
      assert.ok(json.assets.some((a) => a.metadata.evidence.startsWith('javascript:')));
      // The payloads are stored values: filtering by one finds its assets.
      const species = json.facets.species[0];
      const matched = (await api.get(`/api/catalog?species=${encodeURIComponent(species)}&limit=0`)).json.matched;
      assert.equal(matched, json.assets.filter((a) => a.metadata.species.includes(species)).length);
      const odd = fake.state.list().find((e) => /["'<]/.test(e.record.id));
      assert.ok(odd, 'some ids carry quotes and markup');
      assert.equal((await api.get(`/api/assets/${encodeURIComponent(odd.record.id)}`)).json.id, odd.record.id);
    });
  });
});

describe('the sample studio', () => {
  test('is the same for the same seed and differs for another', async () => {
    const answer = (options) => withFake(options, async (_fake, api) => (await api.get('/api/catalog?limit=500')).bytes.toString('utf8'));
    const a = await answer({ seed: 5, assets: 90 });
    assert.equal(await answer({ seed: 5, assets: 90 }), a);
    assert.notEqual(await answer({ seed: 6, assets: 90 }), a);
    assert.equal(JSON.parse(a).total, 90);
  });

  test('is a few hundred assets with files, revisions and metadata by default', async () => {
    await withFake({}, async (fake) => {
      const all = fake.state.list();
      assert.equal(all.length, DEFAULTS.assets);
      assert.ok(all.some((e) => e.record.revisions.length === 3));
      assert.ok(all.filter((e) => e.mediaFileId).length > all.length * 0.8);
    });
  });
});

describe('sample-server.js', () => {
  const script = path.join(__dirname, '..', 'sample-server.js');

  test('listens on a free port and writes it to the port file', async () => {
    const portFile = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'nesk-sample-')), 'port');
    const child = spawn(process.execPath, [script, '--port', '0', '--port-file', portFile, '--assets', '25'], { stdio: ['ignore', 'pipe', 'pipe'] });
    try {
      const line = await new Promise((resolve, reject) => {
        child.stdout.once('data', (d) => resolve(String(d)));
        child.once('exit', (code) => reject(new Error(`exited with ${code}`)));
      });
      const port = Number(fs.readFileSync(portFile, 'utf8'));
      assert.match(line, new RegExp(`^sample studio server on http://127\\.0\\.0\\.1:${port} \\(25 assets\\)`));
      const answer = await fetch(`http://127.0.0.1:${port}/api/catalog?limit=0`);
      assert.equal((await answer.json()).total, 25);
    } finally {
      child.kill('SIGTERM');
      await new Promise((resolve) => child.once('exit', resolve));
    }
  });

  test('refuses an unknown argument with a clear message', async () => {
    const child = spawn(process.execPath, [script, '--colour', 'blue'], { stdio: ['ignore', 'pipe', 'pipe'] });
    let errors = '';
    child.stderr.on('data', (d) => (errors += d));
    const code = await new Promise((resolve) => child.once('exit', resolve));
    assert.equal(code, 2);
    assert.equal(errors, 'sample-server: unknown argument --colour\n');
  });
});
