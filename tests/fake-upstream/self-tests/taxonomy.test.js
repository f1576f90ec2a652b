// The vocabulary: its answer, new terms, edits of a term by its name, the refusals and the roles.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { withFake } = require('./helpers');

const options = { assets: 4 };
const wyrm = { field: 'fauna', name: 'wyrm', definition: 'A wingless fen serpent.', aliases: ['wurm', 'fen worm'] };

test('a new name creates a term at the end of the vocabulary; the same name again edits it', async () => {
  await withFake(options, async (fake, api) => {
    const before = (await api.get('/api/taxonomy')).json.terms;
    const created = await api.post('/api/taxonomy', { ...wyrm, name: '  wyrm ', definition: ' A wingless fen serpent. ' });
    assert.equal(created.status, 200);
    assert.deepEqual(created.json, { id: 'term-fauna-new-1', field: 'fauna', name: 'wyrm', aliases: ['wurm', 'fen worm'], definition: 'A wingless fen serpent.' });
    const after = (await api.get('/api/taxonomy')).json.terms;
    assert.deepEqual(after, [...before, created.json]);

    const edited = await api.post('/api/taxonomy', { ...wyrm, definition: 'A wingless serpent of the fens.', aliases: ['wurm'] });
    assert.deepEqual(edited.json, { ...created.json, definition: 'A wingless serpent of the fens.', aliases: ['wurm'] });
    assert.equal((await api.get('/api/taxonomy')).json.terms.length, after.length);
  });
});

test('names and aliases another term of the field answers to are refused, also in other forms', async () => {
  await withFake(options, async (fake, api) => {
    const count = fake.state.terms.length;
    const refusals = [
      [{ ...wyrm, name: 'Moss-Drake', field: 'species' }, '“Moss-Drake” already names moss-drake in this field.'],
      [{ ...wyrm, field: 'species', aliases: ['ＭＯＳＳ  drake'] }, '“ＭＯＳＳ  drake” already names moss-drake in this field.'],
      [{ ...wyrm, aliases: ['Wyrm'] }, 'The alias “Wyrm” repeats the canonical name.'],
    ];
    for (const [body, error] of refusals) {
      const answer = await api.post('/api/taxonomy', body);
      assert.deepEqual([answer.status, answer.json.error], [body.aliases.includes('Wyrm') ? 400 : 409, error]);
    }
    // The same words in another field are another concept.
    assert.equal((await api.post('/api/taxonomy', { ...wyrm, name: 'moss drake', aliases: [] })).status, 200);
    assert.equal(fake.state.terms.length, count + 1);
  });
});

test('malformed terms are refused with a reason; viewers may not add terms', async () => {
  await withFake(options, async (fake, api) => {
    const refusals = [
      [{ ...wyrm, field: 'tags' }, 'Choose one of the image record\'s list fields for the term.'],
      [{ ...wyrm, name: '   ' }, 'A term needs a canonical name.'],
      [{ ...wyrm, name: 'w'.repeat(151) }, 'A canonical name has at most 150 characters.'],
      [{ ...wyrm, definition: ' ab ' }, 'A definition has 3 to 1000 characters.'],
      [{ ...wyrm, definition: 'd'.repeat(1001) }, 'A definition has 3 to 1000 characters.'],
      [{ ...wyrm, aliases: 'wurm' }, 'aliases must be a list of non-empty texts'],
      [{ ...wyrm, aliases: ['wurm', ' '] }, 'aliases must be a list of non-empty texts'],
      [{ ...wyrm, aliases: ['a'.repeat(600), 'b'.repeat(600)] }, 'Aliases have at most 1000 characters together.'],
    ];
    for (const [body, error] of refusals) {
      const answer = await api.post('/api/taxonomy', body);
      assert.deepEqual([answer.status, answer.json.error], [400, error], error);
    }
    fake.state.signInAs('contributor');
    assert.equal((await api.post('/api/taxonomy', wyrm)).status, 200);
    fake.state.signInAs('viewer');
    const refused = await api.post('/api/taxonomy', { ...wyrm, name: 'drake' });
    assert.deepEqual([refused.status, refused.json.error], [403, 'Viewers cannot change the vocabulary.']);
    assert.equal((await api.get('/api/taxonomy')).status, 200);
  });
});
