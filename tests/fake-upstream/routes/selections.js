// Named selections: the studio's saved lists of asset ids. Each member remembers the record version
// it had when saved, so reopening a selection reports records changed since, and missing ones.
// Archiving keeps a selection (listed with `deleted: true`) until it is restored.
'use strict';
const { HttpError } = require('../core/reply');
const { signedIn } = require('../state/roles');

const MAX_NAME = 100;
const MAX_ITEMS = 100;

function nameOf(body) {
  const name = typeof body?.name === 'string' ? body.name.trim() : '';
  if (!name) throw new HttpError(400, 'A selection needs a name.');
  if (name.length > MAX_NAME) throw new HttpError(400, `A selection name has at most ${MAX_NAME} characters.`);
  return name;
}

function findSelection(studio, id) {
  const selection = studio.selections.find((s) => s.id === id);
  if (!selection) throw new HttpError(404, 'Selection not found');
  return selection;
}

function saveSelection(studio, name, ids) {
  const items = ids.map((id) => ({ id, version: studio.entry(id)?.record.version ?? null }));
  const selection = { id: `sel-${++studio.sequence.selection}`, name, items, deleted: false };
  studio.selections.push(selection);
  return selection;
}

function routes(router) {
  router.get('/api/selections', ({ studio }) => {
    signedIn(studio);
    return { selections: studio.selections.map((s) => ({ id: s.id, name: s.name, items: s.items.map((item) => item.id), deleted: s.deleted })) };
  });

  router.post('/api/selections/save', ({ studio, body }) => {
    signedIn(studio);
    const name = nameOf(body);
    const ids = body.ids;
    if (!Array.isArray(ids) || !ids.every((id) => typeof id === 'string')) throw new HttpError(400, 'ids must be a list of asset ids');
    if (ids.length < 1 || ids.length > MAX_ITEMS) throw new HttpError(400, `A selection holds 1 to ${MAX_ITEMS} images.`);
    const { id } = saveSelection(studio, name, [...new Set(ids)]);
    return { ok: true, id };
  });

  router.get('/api/selections/open', ({ studio, query }) => {
    signedIn(studio);
    const selection = findSelection(studio, query.get('id'));
    return {
      id: selection.id,
      name: selection.name,
      items: selection.items.map(({ id, version }) => {
        const entry = studio.entry(id);
        if (!entry) return { id, title: null, missing: true, changed: false };
        return { id, title: entry.record.metadata.title, missing: false, changed: entry.record.version !== version };
      }),
    };
  });

  router.post('/api/selections/change', ({ studio, body }) => {
    signedIn(studio);
    const selection = findSelection(studio, body?.id);
    const keys = Object.keys(body).filter((key) => key !== 'id');
    if (keys.length !== 1) throw new HttpError(400, 'Send id and either restore or name.');
    if (keys[0] === 'restore') {
      if (typeof body.restore !== 'boolean') throw new HttpError(400, 'restore must be true or false');
      selection.deleted = !body.restore;
    } else if (keys[0] === 'name') {
      selection.name = nameOf(body);
    } else {
      throw new HttpError(400, 'Send id and either restore or name.');
    }
    return { ok: true };
  });
}

// Two selections to start with: one in use, one archived.
function seed(studio, { text }) {
  studio.sequence.selection = 0;
  studio.selections = [];
  studio.saveSelection = (name, ids) => saveSelection(studio, name, ids).id;
  const ids = studio.list().map((e) => e.record.id);
  if (ids.length < 5) return;
  saveSelection(studio, text('Hollowfen pitch picks'), ids.slice(0, 3));
  saveSelection(studio, text('Spring review (old)'), ids.slice(3, 5)).deleted = true;
}

module.exports = { routes, seed };
