// Team administration, for administrators only: the studio's accounts (GET and POST /api/members),
// guest invitations (GET and POST /api/invitations, POST /api/invitations/revoke), the download
// page's status (GET /api/downloads/status) and the administrator setup (GET and POST /api/setup).
// A one-time invitation code is answered once, by the request that creates it; the OAuth client
// secret is kept but never answered.
'use strict';
const { HttpError } = require('../core/reply');
const { ROLES, requireRole } = require('../state/roles');

const ADMINS = Object.freeze(['admin']);
const INVITABLE = Object.freeze(['contributor', 'viewer', 'reviewer', 'librarian']);
const HOUR = 3600 * 1000;
const DAY = 24 * HOUR;

const admin = (studio) => requireRole(studio, ADMINS, 'Only administrators can manage studio access.');
const isText = (value) => typeof value === 'string';
const isWhole = (value, min, max) => Number.isInteger(value) && value >= min && value <= max;
const originOf = (address) => {
  try {
    return new URL(address).origin;
  } catch {
    return '';
  }
};

// Team downloads and invitations need the studio's HTTPS address and its Google credentials.
const configured = (setup) => Boolean(setup.publicURL && setup.clientId && setup.clientSecret);

// ---- members ----

function memberView(studio, member) {
  const account = studio.accounts.get(member.id);
  return { id: member.id, name: member.name, email: account.email, role: member.role, active: account.active };
}

function saveMember(studio, body) {
  const { id, role, active } = body || {};
  if (!isText(id)) throw new HttpError(400, 'id must be text');
  const member = studio.members.find((m) => m.id === id);
  if (!member) throw new HttpError(404, 'No such member.');
  // A role the server gave earlier stays valid when it is sent back unchanged.
  if (!isText(role) || !(ROLES.includes(role) || role === member.role)) throw new HttpError(400, `Unknown role: ${role}`);
  if (typeof active !== 'boolean') throw new HttpError(400, 'active must be true or false');
  const account = studio.accounts.get(id);
  const otherAdmins = studio.members.filter((m) => m.id !== id && m.role === 'admin' && studio.accounts.get(m.id).active);
  if (member.role === 'admin' && (role !== 'admin' || !active) && otherAdmins.length === 0) {
    throw new HttpError(409, 'The studio needs at least one active administrator.');
  }
  member.role = role;
  account.active = active;
}

// ---- invitations ----

function invitationView(invitation) {
  const { id, email, role, expires, redeemed_at, access_expires, revoked_at } = invitation;
  return { id, email, role, expires, redeemed_at, access_expires, revoked_at };
}

function createInvitation(studio, body) {
  if (!configured(studio.setup)) throw new HttpError(409, 'Set the studio HTTPS address and Google credentials before inviting guests.');
  const { email, role, accessDays, validHours } = body || {};
  if (!isText(email) || !/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(email)) throw new HttpError(400, 'A valid guest email is required.');
  if (role === 'admin') throw new HttpError(403, 'Invitations cannot grant the admin role.');
  if (!INVITABLE.includes(role)) throw new HttpError(400, `Unknown role: ${role}`);
  if (!isWhole(accessDays, 1, 180)) throw new HttpError(400, 'accessDays must be a whole number from 1 to 180.');
  if (!isWhole(validHours, 1, 168)) throw new HttpError(400, 'validHours must be a whole number from 1 to 168.');
  const code = Array.from({ length: 3 }, () => studio.random.int(0x1000, 0xffff).toString(16).toUpperCase()).join('-');
  const invitation = {
    id: `inv-${++studio.sequence.invitation}`,
    email,
    role,
    accessDays,
    expires: new Date(studio.now + validHours * HOUR).toISOString(),
    redeemed_at: '',
    access_expires: '',
    revoked_at: '',
  };
  studio.invitations.push(invitation);
  studio.invitationCodes.set(invitation.id, code);
  return { email, code, url: `${originOf(studio.setup.publicURL)}/join?code=${code}` };
}

function revokeInvitation(studio, body) {
  const id = body?.id;
  if (!isText(id)) throw new HttpError(400, 'id must be text');
  const invitation = studio.invitations.find((i) => String(i.id) === id);
  if (!invitation) throw new HttpError(404, 'No such invitation.');
  if (invitation.revoked_at) throw new HttpError(409, 'This invitation is already revoked.');
  invitation.revoked_at = studio.tick();
  studio.invitationCodes.delete(invitation.id);
}

// ---- setup ----

const SETUP_NUMBERS = [
  ['sessionIdleDays', 1, 365],
  ['sessionMaxDays', 1, 365],
  ['archiveLimitMB', 0, 65536],
  ['archiveBudgetGB', 0, Number.MAX_SAFE_INTEGER],
];
const SETUP_TEXTS = ['publicURL', 'domain', 'clientId', 'clientSecret', 'backupRoot'];

function setupView(setup) {
  const { clientSecret, ...shown } = setup;
  const view = { ...shown, admins: [...setup.admins], sourceRoots: [...setup.sourceRoots], googleSecretConfigured: Boolean(clientSecret) };
  if (setup.publicURL) view.redirectURI = `${setup.publicURL.replace(/\/+$/, '')}/auth/callback`;
  return view;
}

// The page sends the four numbers as the text of their boxes, the lists split, the switch as a
// boolean, and a blank secret to keep the stored one.
function saveSetup(studio, body) {
  if (!body || typeof body !== 'object' || Array.isArray(body)) throw new HttpError(400, 'The setup must be an object.');
  for (const name of SETUP_TEXTS) if (!isText(body[name])) throw new HttpError(400, `${name} must be text`);
  if (body.publicURL && !/^https:\/\/[^\s/]+/.test(body.publicURL)) throw new HttpError(400, 'The studio address must be an https:// address.');
  const numbers = {};
  for (const [name, min, max] of SETUP_NUMBERS) {
    const value = body[name];
    if (!isText(value) || !/^\d+$/.test(value) || !isWhole(Number(value), min, max)) {
      throw new HttpError(400, `${name} must be a whole number from ${min}${max === Number.MAX_SAFE_INTEGER ? ' up' : ` to ${max}`}.`);
    }
    numbers[name] = Number(value);
  }
  for (const name of ['admins', 'sourceRoots']) {
    const list = body[name];
    if (!Array.isArray(list) || !list.every((item) => isText(item) && item.trim() === item && item !== '')) {
      throw new HttpError(400, `${name} must be a list of entries`);
    }
  }
  if (typeof body.studioEnabled !== 'boolean') throw new HttpError(400, 'studioEnabled must be true or false');
  const next = {
    publicURL: body.publicURL,
    domain: body.domain,
    ...numbers,
    admins: [...body.admins],
    clientId: body.clientId,
    clientSecret: body.clientSecret || studio.setup.clientSecret,
    sourceRoots: [...body.sourceRoots],
    backupRoot: body.backupRoot,
    studioEnabled: body.studioEnabled,
  };
  if (next.studioEnabled && !configured(next)) throw new HttpError(400, 'Team sign-in needs the studio HTTPS address and Google credentials first.');
  studio.setup = next;
  // The service restarts with the new folders; their state is known again after the next scan.
  const operations = studio.operations;
  operations.configuredRoots = [...next.sourceRoots];
  operations.roots = operations.roots.filter((r) => next.sourceRoots.includes(r.path));
  operations.enabled = next.sourceRoots.length > 0;
  studio.setupSaves += 1;
}

function routes(router) {
  router.get('/api/members', ({ studio }) => {
    admin(studio);
    return { members: studio.members.map((m) => memberView(studio, m)) };
  });

  router.post('/api/members', ({ studio, body }) => {
    admin(studio);
    saveMember(studio, body);
    return { ok: true };
  });

  router.get('/api/invitations', ({ studio }) => {
    admin(studio);
    return { enabled: configured(studio.setup), invitations: studio.invitations.map(invitationView) };
  });

  router.post('/api/invitations', ({ studio, body }) => {
    admin(studio);
    return createInvitation(studio, body);
  });

  router.post('/api/invitations/revoke', ({ studio, body }) => {
    admin(studio);
    revokeInvitation(studio, body);
    return { ok: true };
  });

  router.get('/api/downloads/status', ({ studio }) => {
    admin(studio);
    return { configured: configured(studio.setup), origin: originOf(studio.setup.publicURL) };
  });

  router.get('/api/setup', ({ studio }) => {
    admin(studio);
    return setupView(studio.setup);
  });

  router.post('/api/setup', ({ studio, body }) => {
    admin(studio);
    saveSetup(studio, body);
    return { ok: true, restarting: true };
  });
}

// Studio option `teamSetup`: 'configured' (default: address, domain and Google credentials set) or
// 'blank' (nothing set up yet, so no downloads or invitations).
function seed(studio, { text, options }) {
  const domain = 'velmora.studio';
  studio.accounts = new Map(studio.members.map((m) => [m.id, { email: text(`${m.id.slice(2)}@${domain}`), active: true }]));
  const blank = options.teamSetup === 'blank';
  studio.setup = {
    publicURL: blank ? '' : 'https://art.velmora.studio',
    domain: blank ? '' : domain,
    sessionIdleDays: 7,
    sessionMaxDays: 30,
    admins: blank ? [] : [`olvar@${domain}`],
    clientId: blank ? '' : '604-rovov.apps.googleusercontent.com',
    clientSecret: blank ? '' : 'GOCSPX-stored-secret',
    sourceRoots: [...(options.sourceRoots || [])],
    backupRoot: blank ? '' : '\\\\backup-nas\\Rovov',
    archiveLimitMB: 512,
    archiveBudgetGB: 20,
    studioEnabled: Boolean(options.teamSignIn) && !blank,
  };
  studio.setupSaves = 0;
  studio.sequence.invitation = 0;
  studio.invitationCodes = new Map(); // invitation id -> its code, for codes still redeemable
  const at = (offset) => new Date(studio.now + offset).toISOString();
  studio.invitations = [
    { id: 'inv-pending', email: text('pell.ashgrove@guest.example'), role: 'contributor', expires: at(2 * DAY), redeemed_at: '', access_expires: '', revoked_at: '' },
    { id: 'inv-redeemed', email: text('nia.sorrel@guest.example'), role: 'viewer', expires: at(-8 * DAY), redeemed_at: at(-9 * DAY), access_expires: at(21 * DAY), revoked_at: '' },
    { id: 907, email: text('dov.kettering@guest.example'), role: 'reviewer', expires: at(-3 * DAY), redeemed_at: at(-4 * DAY), access_expires: at(26 * DAY), revoked_at: at(-DAY) },
  ];
}

module.exports = { routes, seed };
