// The studio server's own sign-in page at /login, which the desktop program's local server forwards
// like "/api/": a form that signs a studio member in, sets the session cookie that lets a signed-out
// studio (`fake.signedOut`) answer again, and leads back to `returnTo`.
//
// The way back is, by the studio option `signInAnswer`, a page that moves on by itself ('page') or
// a 302 whose Location names `returnTo` on the studio server's own origin ('redirect'), as a studio
// server that knows only its own address answers.
'use strict';
const crypto = require('node:crypto');
const { plain } = require('../core/reply');

const SESSION_COOKIE = 'rovov_session';
const HTML = 'text/html; charset=utf-8';

const escapeHtml = (text) =>
  String(text).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);

// Only a path of this origin: "//host" and "/\host" would lead the browser to another site.
function safeReturn(value) {
  if (typeof value !== 'string' || !value.startsWith('/') || /^\/[/\\]/.test(value) || /[\u0000-\u001f\\]/.test(value)) {
    return '/';
  }
  return value;
}

function page(title, body) {
  // No icon of its own: an empty one spares the browser a request for /favicon.ico.
  return `<!doctype html><html><head><meta charset="utf-8"><link rel="icon" href="data:,"><title>${escapeHtml(title)}</title></head><body>${body}</body></html>`;
}

function form(returnTo, refusal) {
  return page(
    'Sign in · Velmora studio',
    `<main><h1>Sign in</h1>${refusal ? `<p role="alert">${escapeHtml(refusal)}</p>` : ''}` +
      `<form method="post" action="/login"><input type="hidden" name="returnTo" value="${escapeHtml(returnTo)}">` +
      '<label>Account <input name="name" autocomplete="username" required></label>' +
      '<button type="submit">Sign in</button></form></main>',
  );
}

// The session named by the request's cookie, if the fake handed it out.
function sessionOf(fake, headers) {
  for (const part of String(headers.cookie || '').split(';')) {
    const [name, ...value] = part.trim().split('=');
    if (name === SESSION_COOKIE && fake.sessions.has(value.join('='))) return fake.sessions.get(value.join('='));
  }
  return null;
}

function routes(router) {
  router.get('/login', ({ query }) => plain(200, form(safeReturn(query.get('returnTo'))), HTML));

  router.post('/login', ({ studio, entry, fake }) => {
    const fields = new URLSearchParams(entry.body);
    const returnTo = safeReturn(fields.get('returnTo'));
    const name = fields.get('name') || '';
    const member = studio.members.find((m) => m.name === name);
    if (!member) return plain(401, form(returnTo, `No studio member is named ${name}.`), HTML);
    studio.signInAs(member.id);
    const token = crypto.randomBytes(16).toString('hex');
    fake.sessions.set(token, member.id);
    const back = studio.options.signInAnswer === 'redirect' ? `http://${entry.headers.host}${returnTo}` : returnTo;
    const reply = plain(
      studio.options.signInAnswer === 'redirect' ? 302 : 200,
      page('Signed in', `<meta http-equiv="refresh" content="0;url=${escapeHtml(back)}"><p><a href="${escapeHtml(back)}">Continue</a></p>`),
      HTML,
    );
    if (studio.options.signInAnswer === 'redirect') reply.headers.Location = back;
    reply.headers['Set-Cookie'] = `${SESSION_COOKIE}=${token}; Path=/; HttpOnly; SameSite=Lax`;
    return reply;
  });
}

module.exports = { routes, sessionOf, SESSION_COOKIE };
