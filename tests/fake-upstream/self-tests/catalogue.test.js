// The sample studio's catalogue: filter semantics, stable paging and versions.
'use strict';
const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startFakeUpstream } = require('..');
const { badgeFile } = require('../state/catalogue');
const { client } = require('./helpers');

let fake;
let http;
before(async () => {
  fake = await startFakeUpstream({ seed: 7, assets: 260 });
  http = client(fake);
});
after(() => fake.close());

const records = () => fake.state.list().map((e) => ({ entry: e, ...e.record }));
const sameSet = (actual, expected, message) => assert.deepEqual([...actual].sort(), [...expected].sort(), message);

describe('filters', () => {
  // Each case: a query and an oracle written straight from the records, so the fake's search
  // is checked against an independent reading of the rules.
  const value = (field, n = 0) => {
    const counts = new Map();
    for (const r of records()) for (const v of r.metadata[field]) counts.set(v, (counts.get(v) || 0) + 1);
    return [...counts].sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1))[n][0];
  };
  const cases = () => {
    const [s1, s2] = [value('species', 0), value('species', 1)];
    const colour = value('colors', 0);
    const member = fake.state.user.id;
    const date = records()[10].metadata.created;
    const milestone = records().find((r) => r.metadata.milestone);
    return [
      [`species=${s1}&species=${s2}`, (r) => r.metadata.species.includes(s1) && r.metadata.species.includes(s2)],
      [`species=${s1}&species=${s2}&tagMatch=all`, (r) => r.metadata.species.includes(s1) && r.metadata.species.includes(s2)],
      [`species=${s1}&species=${s2}&tagMatch=any`, (r) => r.metadata.species.includes(s1) || r.metadata.species.includes(s2)],
      ['kind=Map&kind=Storyboard&tagMatch=all', (r) => ['Map', 'Storyboard'].includes(r.metadata.kind)],
      [`species=${s1}&colors=${colour}&tagMatch=any`, (r) => r.metadata.species.includes(s1) && r.metadata.colors.includes(colour)],
      [`species=${s1}&ai=true`, (r) => r.metadata.species.includes(s1) || (r.suggestions || []).some((s) => s.field === 'species' && s.value === s1)],
      [`species=${s1}&species=`, (r) => r.metadata.species.includes(s1)],
      ['favoritedBy=Olvar', (r) => r.metadata.favoritedBy.includes('Olvar')],
      ['favoriteList=curation:Kesp', (r) => r.metadata.favoritedBy.includes('Kesp')],
      ['favoriteList=curation:Nobody', () => false],
      ['starred=true', (r) => fake.state.starsOf(member).has(r.id)],
      ['favoriteList=me', (r) => fake.state.starsOf(member).has(r.id)],
      ['status=Approved', (r) => r.metadata.status === 'Approved'],
      ['creationOrigin=Human%20%2B%20AI', (r) => r.metadata.creationOrigin === 'Human + AI'],
      ['quality=Hero&performance=Proven', (r) => r.metadata.quality === 'Hero' && r.metadata.performance === 'Proven'],
      [`milestone=${encodeURIComponent(milestone.metadata.milestone)}&milestoneRelation=${milestone.metadata.milestoneRelation}`, (r) => r.metadata.milestone === milestone.metadata.milestone && r.metadata.milestoneRelation === milestone.metadata.milestoneRelation],
      ['format=PSD', (r) => badgeFile(r).format === 'PSD'],
      ['format=PSD&format=MP4', (r) => ['PSD', 'MP4'].includes(badgeFile(r).format)],
      ['layered=true', (r) => r.files.some((f) => f.layered === 1)],
      ['minCompletion=80', (r) => r.metadata.completion !== null && r.metadata.completion >= 80],
      [`from=${date}&to=${date}`, (r) => r.metadata.created === date],
      [`from=${date}`, (r) => r.metadata.created >= date],
      ['visual=true', (r) => r.entry.visual],
      ['visual=false', () => true],
      ['preview=ready', (r) => Boolean(r.entry.mediaFileId) && fake.state.previewCache.has(`${r.entry.mediaFileId}:thumbnail`)],
      ['preview=all', () => true],
      ['q=drake', (r) => /drake/i.test(r.metadata.title) || r.files.some((f) => /drake/i.test(f.path.split('/').pop())) || Object.values(r.metadata).some((v) => Array.isArray(v) && v.some((x) => typeof x === 'string' && /drake/i.test(x)))],
      ['q=MOSS%20drake', (r) => [/moss/i, /drake/i].every((re) => re.test(r.metadata.title) || r.files.some((f) => re.test(f.path.split('/').pop())) || Object.values(r.metadata).some((v) => Array.isArray(v) && v.some((x) => typeof x === 'string' && re.test(x))))],
      ['madeUpKey=1&asset=ast-0001', () => true],
    ];
  };

  test('each filter matches exactly the assets its rule names', async () => {
    for (const [query, oracle] of cases()) {
      const expected = records().filter(oracle).map((r) => r.id);
      if (!query.includes('Nobody')) assert.ok(expected.length > 0 && expected.length < records().length || /^(visual=false|preview=all|madeUpKey)/.test(query), `${query}: the seed gives this case a proper subset (${expected.length})`);
      const ids = await http.allIds(query);
      sameSet(ids, expected, query);
      const { json } = await http.get(`/api/catalog?${query}&limit=0`);
      assert.equal(json.matched, expected.length, `${query}: matched`);
    }
  });

  test('several filters together narrow by all of them', async () => {
    const s1 = value('species', 0);
    const ids = await http.allIds(`visual=true&status=Approved&species=${s1}`);
    const expected = records().filter((r) => r.entry.visual && r.metadata.status === 'Approved' && r.metadata.species.includes(s1));
    sameSet(ids, expected.map((r) => r.id));
    assert.ok(expected.length > 0, 'the seed gives this combination at least one asset');
  });

  test('the whole-catalogue figures do not depend on the filters', async () => {
    const { json } = await http.get('/api/catalog?status=Rejected&limit=0');
    assert.equal(json.total, records().length);
    assert.equal(json.reviewCount, records().filter((r) => r.metadata.status === 'In review').length);
    assert.equal(json.offset, 0);
    assert.deepEqual(json.assets, []);
    assert.deepEqual(json.source, { roots: ['\\\\art-nas\\Art', '/Volumes/Backup/Art'] });
    assert.equal(json.collections.length, 3);
    for (const c of json.collections) assert.deepEqual(Object.keys(c), ['id', 'name', 'filters']);
  });

  test('facets count the matched assets per list key, most frequent first', async () => {
    const s1 = value('species', 0);
    const { json } = await http.get(`/api/catalog?species=${s1}&limit=0`);
    const matched = records().filter((r) => r.metadata.species.includes(s1));
    const colours = new Map();
    for (const r of matched) for (const c of r.metadata.colors) colours.set(c, (colours.get(c) || 0) + 1);
    const expected = [...colours].sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1)).map(([c]) => c);
    assert.deepEqual(json.facets.colors, expected);
    assert.equal(json.facets.species[0], s1);
    assert.deepEqual(json.facets.kind.slice().sort(), [...new Set(matched.map((r) => r.metadata.kind))].sort());
    assert.deepEqual(json.formats, [...new Set(matched.map((r) => badgeFile(r).format))].sort());
    assert.equal(Object.keys(json.facets).length, 38);
  });

  test('facets come as {value, count} objects when the studio is set so', async () => {
    const other = await startFakeUpstream({ seed: 7, assets: 40, facetForm: 'objects' });
    try {
      const { json } = await client(other).get('/api/catalog?limit=0');
      const total = other.state.list().filter((e) => e.record.metadata.tags.length).length;
      assert.ok(json.facets.tags.every((f) => typeof f.value === 'string' && Number.isInteger(f.count)));
      assert.ok(json.facets.tags[0].count <= total);
    } finally {
      await other.close();
    }
  });

  test('a facet-only answer (limit=0) counts every match, in either answer form', async () => {
    for (const form of ['objects', 'mixed']) {
      const other = await startFakeUpstream({ facetForm: form });
      try {
        const all = other.state.list().map((e) => e.record);
        const s1 = all[0].metadata.species[0];
        const matched = all.filter((r) => r.metadata.species.includes(s1));
        assert.ok(matched.length > other.state.options.pageSize, `${form}: the seed matches more assets than one page holds`);
        const counts = new Map();
        for (const r of matched) for (const c of r.metadata.colors) counts.set(c, (counts.get(c) || 0) + 1);
        const expected = [...counts].sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1));
        const { json } = await client(other).get(`/api/catalog?species=${encodeURIComponent(s1)}&limit=0`);
        assert.deepEqual(json.assets, [], form);
        assert.equal(json.matched, matched.length, form);
        const read = json.facets.colors.map((entry) => (typeof entry === 'string' ? [entry] : [entry.value ?? entry.name ?? entry.key, entry.count]));
        if (form === 'objects') {
          assert.deepEqual(read, expected);
        } else {
          assert.equal(typeof json.facets.colors[0], 'string');
          assert.deepEqual(json.facets.colors[1], { value: expected[1][0], count: expected[1][1] });
          assert.deepEqual(json.facets.colors[2], { name: expected[2][0], count: expected[2][1] });
          assert.deepEqual(json.facets.colors[3], { key: expected[3][0] });
          assert.deepEqual(read.map(([v]) => v), expected.map(([v]) => v));
        }
      } finally {
        await other.close();
      }
    }
  });

  test('an unknown key is ignored and noted in the log, or refused in strict mode', async () => {
    fake.control.reset();
    await http.get('/api/catalog?madeUpKey=1&limit=0');
    assert.equal(fake.requests('GET /api/catalog')[0].note, 'unknown catalogue keys: madeUpKey');
    const strict = await startFakeUpstream({ assets: 5, strictFilters: true });
    try {
      const answer = await client(strict).get('/api/catalog?madeUpKey=1');
      assert.equal(answer.status, 400);
      assert.deepEqual(answer.json, { error: 'Unknown filter: madeUpKey' });
    } finally {
      await strict.close();
    }
  });
});

describe('paging', () => {
  const orders = {
    newest: (a, b) => (a.metadata.created < b.metadata.created ? 1 : a.metadata.created > b.metadata.created ? -1 : 0),
    title: (a, b) => a.metadata.title.localeCompare(b.metadata.title, 'en'),
    completion: (a, b) => (b.metadata.completion ?? -1) - (a.metadata.completion ?? -1),
  };

  test('pages of any size join into one stable order with a tie rule, without gaps or repeats', async () => {
    for (const sort of ['newest', 'title', 'completion', 'relevance']) {
      const all = await http.allIds(`sort=${sort}`);
      assert.equal(all.length, records().length, sort);
      assert.equal(new Set(all).size, all.length, `${sort}: no repeats`);
      for (const limit of [37, 48]) assert.deepEqual(await http.allIds(`sort=${sort}`, limit), all, `${sort} in pages of ${limit}`);
      const byId = new Map(records().map((r) => [r.id, r]));
      const compare = orders[sort] || orders.newest; // relevance without a query orders by date
      for (let i = 1; i < all.length; i++) {
        const [a, b] = [byId.get(all[i - 1]), byId.get(all[i])];
        const order = compare(a, b);
        assert.ok(order < 0 || (order === 0 && a.id < b.id), `${sort}: ${a.id} before ${b.id}`);
      }
    }
  });

  test('relevance puts title matches before file-name and keyword matches', async () => {
    const { json } = await http.get('/api/catalog?q=drake&sort=relevance&limit=500');
    const reasons = json.assets.map((a) => a.matchReason);
    const rank = (reason) => (reason.startsWith('Title') ? 0 : reason.startsWith('File') ? 1 : 2);
    assert.ok(reasons.length > 0);
    assert.deepEqual(reasons.map(rank), [...reasons.map(rank)].sort((a, b) => a - b));
  });

  test('the server pages by its own size, reports what remains, and caps a large limit', async () => {
    const first = (await http.get('/api/catalog')).json;
    assert.equal(first.assets.length, 48);
    assert.equal(first.hasMore, true);
    const last = (await http.get(`/api/catalog?offset=${records().length - 5}`)).json;
    assert.equal(last.assets.length, 5);
    assert.equal(last.offset, records().length - 5);
    assert.equal(last.hasMore, false);
    const beyond = (await http.get('/api/catalog?offset=100000')).json;
    assert.deepEqual([beyond.assets.length, beyond.hasMore], [0, false]);
    assert.equal((await http.get('/api/catalog?limit=100000')).json.assets.length, 260);
    const small = await startFakeUpstream({ assets: 600, seed: 3 });
    try {
      assert.equal((await client(small).get('/api/catalog?limit=100000')).json.assets.length, 500);
    } finally {
      await small.close();
    }
  });

  test('a malformed offset or limit is refused with a JSON error', async () => {
    for (const query of ['offset=-1', 'offset=abc', 'limit=2.5']) {
      const answer = await http.get(`/api/catalog?${query}`);
      assert.equal(answer.status, 400, query);
      assert.match(answer.json.error, /must be a whole number$/, query);
    }
  });

  test('an asset indexed between two page requests shifts later pages by one and keeps the order', async () => {
    const other = await startFakeUpstream({ seed: 11, assets: 60, pageSize: 20 });
    try {
      const http2 = client(other);
      const before = await http2.allIds('sort=newest');
      const page1 = (await http2.get('/api/catalog?sort=newest')).json.assets.map((a) => a.id);
      const added = other.state.addAsset();
      const page2 = (await http2.get('/api/catalog?sort=newest&offset=20')).json.assets.map((a) => a.id);
      assert.equal(page2[0], page1[19], 'the last asset of page one comes again');
      const after = await http2.allIds('sort=newest');
      assert.equal(after[0], added);
      assert.deepEqual(after.slice(1), before);
    } finally {
      await other.close();
    }
  });
});

describe('versions', () => {
  test('every asset carries an integer version, the same in the catalogue and by id', async () => {
    const { json } = await http.get('/api/catalog?limit=500');
    for (const asset of json.assets.slice(0, 40)) {
      assert.ok(Number.isInteger(asset.version) && asset.version >= 1);
      const one = await http.get(`/api/assets/${encodeURIComponent(asset.id)}`);
      assert.equal(one.json.version, asset.version);
    }
  });

  test('a write by someone else bumps the version by exactly one, and every answer shows it', async () => {
    const id = records()[3].id;
    const before = (await http.get(`/api/assets/${id}`)).json;
    const version = fake.state.updateAsset(id, { title: 'Renamed by a colleague' });
    assert.equal(version, before.version + 1);
    const after = (await http.get(`/api/assets/${id}`)).json;
    assert.deepEqual([after.version, after.metadata.title], [before.version + 1, 'Renamed by a colleague']);
    const listed = (await http.get('/api/catalog?q=colleague&limit=5')).json.assets.find((a) => a.id === id);
    assert.equal(listed.version, before.version + 1);
  });

  test('an unknown asset answers 404 with a JSON error', async () => {
    const answer = await http.get('/api/assets/no-such-asset');
    assert.deepEqual([answer.status, answer.json], [404, { error: 'Asset not found' }]);
  });
});

describe('asset records', () => {
  test('carry every field the page relies on', async () => {
    const { json } = await http.get('/api/catalog?limit=500&visual=false');
    for (const asset of json.assets) {
      assert.equal(typeof asset.id, 'string');
      assert.equal(typeof asset.source, 'string');
      assert.equal(typeof asset.metadata.title, 'string');
      for (const key of ['artists', 'studios', 'styles']) assert.ok(Array.isArray(asset.metadata[key]), `${asset.id}.${key}`);
      assert.ok(asset.revisions.length >= 1);
      assert.ok(asset.files.every((f) => asset.revisions.some((r) => r.id === f.revision_id)));
      if (asset.media) {
        assert.match(asset.media.thumbnail, /^\/api\/quick-preview\/[A-Za-z0-9_-]+\/thumbnail\?v=\d+$/);
        assert.equal(typeof asset.media.thumbnailCached, 'boolean');
      }
    }
    assert.ok(json.assets.some((a) => !a.media), 'some assets have no picture');
    assert.ok(json.assets.some((a) => a.sourceState), 'some assets have a source state');
    assert.ok(json.assets.some((a) => a.files.some((f) => f.role === 'Flattened preview')), 'some assets have flattened previews');
  });

  test('a demo catalogue has demo records without media or source', async () => {
    const demo = await startFakeUpstream({ catalogue: 'demo', assets: 12 });
    try {
      const { json } = await client(demo).get('/api/catalog');
      assert.equal(json.assets.length, 12);
      assert.ok(json.assets.every((a) => a.demo === true && !a.media && a.source === undefined && a.files.length === 0));
    } finally {
      await demo.close();
    }
  });
});
