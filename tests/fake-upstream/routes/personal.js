// The signed-in account's personal state: export basket, layout and recent searches in one record
// with one version. A write names the version it read and changes exactly one member; the server
// keeps the others. A write that names any other version is refused, so two writers never overwrite
// each other unseen.
'use strict';
const { HttpError } = require('../core/reply');

const MEMBERS = Object.freeze(['basket', 'layout', 'recents']);
const clone = (value) => JSON.parse(JSON.stringify(value));
const isRecord = (value) => Boolean(value) && typeof value === 'object' && !Array.isArray(value);
const isTextList = (value) => Array.isArray(value) && value.every((item) => typeof item === 'string');

function stateOf(studio, userId) {
  if (!studio.personal.has(userId)) studio.personal.set(userId, { version: 1, basket: [], layout: {}, recents: [] });
  return studio.personal.get(userId);
}

function personalOf(studio) {
  const user = studio.user;
  if (!user) throw new HttpError(401, 'No account is signed in');
  return stateOf(studio, user.id);
}

function checkMember(member, value) {
  if (member === 'layout' && !isRecord(value)) throw new HttpError(400, 'layout must be an object');
  if (member !== 'layout' && !isTextList(value)) throw new HttpError(400, `${member} must be a list of texts`);
}

// Applies one accepted write: lists are replaced, the layout takes the patch's keys.
function apply(state, member, value) {
  if (member === 'layout') Object.assign(state.layout, clone(value));
  else state[member] = clone(value);
  state.version += 1;
  return clone(state);
}

function routes(router) {
  router.get('/api/personal', ({ studio }) => clone(personalOf(studio)));

  router.post('/api/personal', ({ studio, body }) => {
    const state = personalOf(studio);
    if (!isRecord(body)) throw new HttpError(400, 'Send a JSON object.');
    if (typeof body.version !== 'number') throw new HttpError(400, 'version is required');
    const members = Object.keys(body).filter((key) => key !== 'version');
    if (members.length !== 1 || !MEMBERS.includes(members[0])) {
      throw new HttpError(400, 'Send version and exactly one of basket, layout or recents.');
    }
    const [member] = members;
    checkMember(member, body[member]);
    if (body.version !== state.version) {
      throw new HttpError(409, `Your personal settings changed elsewhere (version ${state.version}, not ${body.version}). Reload and try again.`);
    }
    return apply(state, member, body[member]);
  });
}

function seed(studio) {
  studio.personal = new Map(); // member id -> PersonalState
  studio.personalOf = (userId = studio.user?.id) => stateOf(studio, userId);
  // A write as another window of the same account makes it: accepted at the current version.
  studio.writePersonal = (member, value, userId = studio.user?.id) => {
    if (!MEMBERS.includes(member)) throw new Error(`no personal member ${member}`);
    checkMember(member, value);
    return apply(stateOf(studio, userId), member, value);
  };
}

module.exports = { routes, seed };
