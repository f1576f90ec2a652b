// The filter codec between the search state, the page URL and the catalogue query.
'use strict';
const { test, expect } = require('./harness/fixtures');

test.beforeEach(async ({ page }) => {
  await page.goto('/__fixtures__/preview-surface.html');
});

test('decoding gives lists only for list keys, the last distinct value otherwise', async ({ page }) => {
  const cases = [
    ['species=Fox&species=Owl', { species: ['Fox', 'Owl'], tagMatch: 'all' }],
    ['?species=Fox&species=Fox', { species: 'Fox' }],
    ['kind=Map&kind=Graphic&tagMatch=any', { kind: ['Map', 'Graphic'], tagMatch: 'any' }],
    ['species=Fox&species=Owl&tagMatch=', { species: ['Fox', 'Owl'], tagMatch: 'all' }],
    ['tags=night&tagMatch=', { tags: 'night', tagMatch: '' }],
    ['format=PSD&format=PNG', { format: 'PNG' }],
    ['q=a&q=b&q=a', { q: 'b' }],
    ['q=&visual=true', { q: '', visual: 'true' }],
    ['tags=red%2C+blue&tags=night+sky', { tags: ['red, blue', 'night sky'], tagMatch: 'all' }],
    ['favoritedBy=Olvar&favoritedBy=&favoritedBy=Kesp', { favoritedBy: ['Olvar', 'Kesp'], tagMatch: 'all' }],
    [
      'status=In+review&minCompletion=90&from=2026-01-01&to=2026-02-28&starred=true&favoriteList=me&layered=true&milestoneRelation=Before&milestone=Alpha+2',
      { status: 'In review', minCompletion: '90', from: '2026-01-01', to: '2026-02-28', starred: 'true', favoriteList: 'me', layered: 'true', milestoneRelation: 'Before', milestone: 'Alpha 2' },
    ],
    ['%3Csvg+onload%3Dx%3E=1&extra=a&extra=b', { '<svg onload=x>': '1', extra: 'b' }],
    ['asset=ast-0007&visual=false', { asset: 'ast-0007', visual: 'false' }],
    ['', {}],
  ];
  const decoded = await page.evaluate((list) => list.map(([query]) => RovovSearch.parse(query)), cases);
  decoded.forEach((record, i) => expect(record, cases[i][0]).toEqual(cases[i][1]));

  // Keys keep the order of their first appearance; URL parameters decode like their text.
  const [order, fromParams] = await page.evaluate(() => [
    Object.keys(RovovSearch.parse('q=x&species=Fox&visual=true&species=Owl')),
    RovovSearch.parse(new URLSearchParams('species=Fox&species=Owl')),
  ]);
  expect(order).toEqual(['q', 'species', 'visual', 'tagMatch']);
  expect(fromParams).toEqual({ species: ['Fox', 'Owl'], tagMatch: 'all' });
});

test('encoding repeats list keys, keeps record order and leaves out absent values', async ({ page }) => {
  const cases = [
    [{ q: '', visual: 'true' }, 'visual=true'],
    [{ preview: 'all', visual: 'true' }, 'preview=all&visual=true'],
    [{ tags: ['a,b', 'c d'] }, 'tags=a%2Cb&tags=c+d'],
    [{ species: ['Fox', 'Fox', '', null, { name: 'Owl' }, ['Owl'], 3, false] }, 'species=Fox&species=3&species=false'],
    [{ q: null, sort: undefined, visual: 'true', tagMatch: '' }, 'visual=true'],
    [{ minCompletion: 90, layered: true }, 'minCompletion=90&layered=true'],
    [{ format: ['PSD', 'PNG'], offset: '48' }, 'format=PSD&format=PNG&offset=48'],
    [{ species: [] }, ''],
    [{ q: 'moss & "drake" <b>' }, 'q=moss+%26+%22drake%22+%3Cb%3E'],
  ];
  const encoded = await page.evaluate((list) => list.map(([record]) => RovovSearch.params(record).toString()), cases);
  encoded.forEach((text, i) => expect(text, JSON.stringify(cases[i][0])).toBe(cases[i][1]));
});

test('round trips keep the search, except several formats, which decode to the last', async ({ page }) => {
  const queries = [
    'visual=true&preview=all',
    'visual=true&preview=all&species=Fox&species=Owl&tagMatch=all',
    'q=moss+drake&sort=relevance&tags=red%2C+blue&tags=night+sky&tagMatch=any&status=Approved',
    'from=2026-01-01&to=2026-02-28&minCompletion=100&%3Cb%3E=%22x%22',
  ];
  const again = await page.evaluate((list) => list.map((query) => RovovSearch.params(RovovSearch.parse(query)).toString()), queries);
  expect(again).toEqual(queries);

  const records = [
    { visual: 'true', preview: 'ready', kind: ['Map', 'Graphic'], tagMatch: 'all', q: 'a b' },
    { starred: 'true', favoritedBy: 'Kesp' },
  ];
  const back = await page.evaluate((list) => list.map((record) => RovovSearch.parse(RovovSearch.params(record))), records);
  expect(back).toEqual(records);

  const formats = await page.evaluate(() => RovovSearch.parse(RovovSearch.params({ format: ['PSD', 'PNG'] })));
  expect(formats).toEqual({ format: 'PNG' });
});

test('toggling adds and removes one value in place', async ({ page }) => {
  const steps = await page.evaluate(() => {
    const record = { species: 'Fox', visual: 'true' };
    const same = RovovSearch.toggle(record, 'species', 'Fox') === record;
    const states = [same, { ...record }];
    record.species = 'Fox';
    RovovSearch.toggle(record, 'species', 'Owl');
    states.push({ ...record, species: [...record.species] });
    RovovSearch.toggle(record, 'species', 'Fox');
    states.push({ ...record });
    RovovSearch.toggle(record, 'tags', 'night sky');
    states.push({ ...record });
    RovovSearch.toggle(record, 'tags', '');
    states.push({ ...record });
    return states;
  });
  expect(steps).toEqual([
    true,
    { visual: 'true' },
    { species: ['Fox', 'Owl'], visual: 'true' },
    { species: 'Owl', visual: 'true' },
    { species: 'Owl', visual: 'true', tags: 'night sky' },
    { species: 'Owl', visual: 'true', tags: 'night sky' },
  ]);
});

test('values normalises anything to distinct non-empty strings', async ({ page }) => {
  const cases = [
    [undefined, []],
    [null, []],
    ['', []],
    ['Fox', ['Fox']],
    [0, ['0']],
    [true, ['true']],
    [{ value: 'Fox' }, []],
    [['b', 'a', 'b', '', null, undefined, 2, '2', false, { x: 1 }, ['c']], ['b', 'a', '2', 'false']],
  ];
  const results = await page.evaluate((list) => list.map(([value]) => RovovSearch.values(value)), cases);
  results.forEach((list, i) => expect(list, JSON.stringify(cases[i][0])).toEqual(cases[i][1]));
});

test('the codec is one frozen global with exactly its five members', async ({ page }) => {
  const shape = await page.evaluate(() => {
    const before = RovovSearch;
    try {
      window.RovovSearch = {};
    } catch {
      // A frozen global may refuse loudly or quietly; it must not change either way.
    }
    return {
      frozen: Object.isFrozen(RovovSearch) && Object.isFrozen(RovovSearch.fields),
      unchanged: window.RovovSearch === before,
      members: Object.keys(RovovSearch).sort(),
      fields: RovovSearch.fields,
    };
  });
  expect(shape.frozen).toBe(true);
  expect(shape.unchanged).toBe(true);
  expect(shape.members).toEqual(['fields', 'params', 'parse', 'toggle', 'values']);
  expect(shape.fields).toHaveLength(38);
  expect(new Set(shape.fields).size).toBe(38);
  expect(shape.fields.slice(0, 3)).toEqual(['favoritedBy', 'universes', 'categories']);
  expect(shape.fields.slice(-3)).toEqual(['platforms', 'tags', 'kind']);
});
