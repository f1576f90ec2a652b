// Who is signed in: GET /api/me in either answer shape the page accepts; switching identity in
// LAN-trust mode, signing out with team sign-in, and the page's reports of session activity.
'use strict';
const { HttpError, json } = require('../core/reply');
const { SESSION_COOKIE } = require('./sign-in');
const { signedIn } = require('../state/roles');

function routes(router) {
  router.get('/api/me', ({ studio }) => {
    const user = studio.user;
    // The record alone also carries the sign-in settings: with team sign-in they say so, which a
    // bare `true` (a studio account) does not.
    if (studio.meShape === 'record') return user ? { ...user, studio: studio.teamSignIn ? { enabled: true } : false } : {};
    return {
      user: user ? { ...user } : null,
      users: studio.members.map((m) => m.name),
      studio: { enabled: studio.teamSignIn },
    };
  });

  // Anyone at the machine may take another name while nobody signs in; with team sign-in an
  // account changes only by signing in anew.
  router.post('/api/me', ({ studio, body }) => {
    if (studio.teamSignIn) throw new HttpError(403, 'With team sign-in, sign out and sign in as the other account.');
    const name = body?.name;
    if (typeof name !== 'string' || !name) throw new HttpError(400, 'name is required');
    const member = studio.members.find((m) => m.name === name);
    if (!member) throw new HttpError(400, `No studio member is named ${name}.`);
    studio.signInAs(member.id);
    return { ok: true, user: { ...member } };
  });

  router.post('/api/logout', ({ studio, fake }) => {
    if (!studio.teamSignIn) return { ok: true };
    fake.signedOut = true;
    fake.sessions.clear();
    return json(200, { ok: true }, { 'Set-Cookie': `${SESSION_COOKIE}=; Path=/; Max-Age=0` });
  });

  router.post('/api/session/activity', ({ studio, entry }) => {
    const user = signedIn(studio);
    studio.sessionActivity.push({ user: user.id, at: entry.at });
    return { ok: true };
  });
}

function seed(studio) {
  studio.sessionActivity = []; // {user, at}: one per report, `at` in the request log's time
}

module.exports = { routes, seed };
