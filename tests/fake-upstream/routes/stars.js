// Personal stars: the signed-in account marks assets as its own favourites.
'use strict';
const { HttpError } = require('../core/reply');

function routes(router) {
  router.post('/api/personal/star', ({ studio, body }) => {
    const user = studio.user;
    if (!user) throw new HttpError(401, 'No account is signed in');
    if (typeof body?.id !== 'string' || !studio.entry(body.id)) throw new HttpError(404, 'Asset not found');
    if (typeof body.starred !== 'boolean') throw new HttpError(400, 'starred must be true or false');
    const stars = studio.starsOf(user.id);
    if (body.starred) stars.add(body.id);
    else stars.delete(body.id);
    return { ok: true, id: body.id, starred: body.starred };
  });
}

module.exports = { routes };
