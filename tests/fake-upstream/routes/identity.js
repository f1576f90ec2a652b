// Who is signed in: GET /api/me in either answer shape the page accepts.
'use strict';

function routes(router) {
  router.get('/api/me', ({ studio }) => {
    const user = studio.user;
    if (studio.meShape === 'record') return user ? { ...user } : {};
    return {
      user: user ? { ...user } : null,
      users: studio.members.map((m) => m.name),
      studio: { enabled: studio.teamSignIn },
    };
  });
}

module.exports = { routes };
