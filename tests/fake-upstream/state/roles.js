// Who may do what on the fake server. The page hides what a role may not do; the server still
// refuses it, as a real one would.
'use strict';
const { HttpError } = require('../core/reply');

const ROLES = Object.freeze(['viewer', 'contributor', 'reviewer', 'librarian', 'admin']);
const EDITORS = Object.freeze(['contributor', 'reviewer', 'librarian', 'admin']);
const VERIFIERS = Object.freeze(['reviewer', 'admin']);
const CURATORS = Object.freeze(['librarian', 'admin']);

function signedIn(studio) {
  const user = studio.user;
  if (!user) throw new HttpError(401, 'No account is signed in');
  return user;
}

// The signed-in member when their role is among `allowed`; a 403 {error: refusal} otherwise.
function requireRole(studio, allowed, refusal) {
  const user = signedIn(studio);
  if (!allowed.includes(user.role)) throw new HttpError(403, refusal);
  return user;
}

module.exports = { ROLES, EDITORS, VERIFIERS, CURATORS, signedIn, requireRole };
