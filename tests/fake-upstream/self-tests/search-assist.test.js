// Search assist: the vocabulary terms a free-text query names, exact ones first.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { withFake } = require('./helpers');

const assist = async (api, q) => (await api.get(`/api/search/assist?q=${encodeURIComponent(q)}`)).json.matches;

test('a term named by whole words is exact and names the words as typed; a word that starts a term is suggested', async () => {
  await withFake({ assets: 5 }, async (fake, api) => {
    const exact = await assist(api, 'ember fox by Wren');
    assert.deepEqual(exact[0], { field: 'species', value: 'ember-fox', score: 1, text: 'ember fox' });
    assert.ok(exact.some((m) => m.field === 'characters' && m.value === 'Wren Tallow' && m.score < 1 && m.text === 'Wren'));
    assert.ok(exact.every((m, i) => i === 0 || m.score <= exact[i - 1].score), 'exact matches first');
    assert.equal((await assist(api, 'Ember  Fox'))[0].text, 'Ember  Fox', 'the words as typed, spacing kept');
    assert.deepEqual(await assist(api, 'zzzz qq'), []);
    assert.deepEqual(await assist(api, ''), []);
  });
});

test('words shorter than three letters suggest nothing and at most eight matches come back', async () => {
  await withFake({ assets: 5 }, async (fake, api) => {
    assert.deepEqual(await assist(api, 'em'), []);
    const many = await assist(api, 'the sal pro moss ember glass lan tho ree');
    assert.equal(many.length, 8);
  });
});

test('signed out, the assist is refused', async () => {
  await withFake({ assets: 5 }, async (fake, api) => {
    fake.state.signInAs(null);
    assert.equal((await api.get('/api/search/assist?q=moss')).status, 401);
  });
});
