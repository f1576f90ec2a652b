// The studio service and team administration: who may see and run what, the service actions, the
// member list, invitations with their one-time codes, and the administrator setup.
'use strict';
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { withFake } = require('./helpers');

const SMALL = { assets: 12 };

describe('studio service', () => {
  test('curators get the full status; other roles the health line alone', async () => {
    await withFake(SMALL, async (fake, api) => {
      const full = (await api.get('/api/operations')).json;
      for (const key of ['counts', 'configuredRoots', 'limitations', 'failures', 'roots', 'sourceCounts', 'artifactBackup', 'fingerprints']) {
        assert.ok(key in full, key);
      }
      assert.equal(full.counts.indexed, 12);
      assert.equal(full.counts.failed, full.failures.length);
      assert.deepEqual(full.configuredRoots, fake.state.options.sourceRoots);
      fake.state.signInAs('librarian');
      assert.equal((await api.get('/api/operations')).json.inventoryCount, full.inventoryCount);
      for (const role of ['viewer', 'contributor', 'reviewer']) {
        fake.state.signInAs(role);
        const reduced = (await api.get('/api/operations')).json;
        assert.deepEqual(reduced, { health: fake.state.service.health, offline: false, counts: {}, configuredRoots: [], limitations: [] }, role);
        assert.equal((await api.get('/api/previews/status')).status, 200, role);
        assert.equal((await api.post('/api/operations', { action: 'scan' })).status, 403, role);
        assert.equal((await api.post('/api/sidecars', {})).status, 403, role);
      }
      fake.state.signInAs(null);
      assert.equal((await api.get('/api/operations')).status, 401);
    });
  });

  test('service actions change what the status says next', async () => {
    await withFake(SMALL, async (fake, api) => {
      const status = async () => (await api.get('/api/operations')).json;
      assert.equal((await status()).paused, false);
      assert.equal((await api.post('/api/operations', { action: 'pause' })).status, 200);
      assert.equal((await status()).paused, true);
      await api.post('/api/operations', { action: 'resume' });
      assert.equal((await status()).paused, false);
      const before = await status();
      await api.post('/api/operations', { action: 'retry' });
      const after = await status();
      assert.deepEqual([after.failures, after.counts.failed, after.counts.queued], [[], 0, before.counts.queued + before.failures.length]);
      await api.post('/api/operations', { action: 'backup' });
      assert.notEqual((await status()).lastBackup, before.lastBackup);
      const unknown = await api.post('/api/operations', { action: 'reboot' });
      assert.deepEqual([unknown.status, unknown.json], [400, { error: 'Unknown service action: reboot' }]);
      assert.deepEqual(fake.state.operations.actions, ['pause', 'resume', 'retry', 'backup']);
      assert.deepEqual((await api.post('/api/sidecars', {})).json, { count: 12 });
      assert.equal((await api.post('/api/sidecars', { all: true })).status, 400);
    });
  });
});

describe('team administration', () => {
  const adminOnly = [
    ['GET', '/api/members'], ['POST', '/api/members', { id: 'u-mara', role: 'viewer', active: true }],
    ['GET', '/api/invitations'], ['POST', '/api/invitations', { email: 'a@b.example', role: 'viewer', accessDays: 1, validHours: 1 }],
    ['POST', '/api/invitations/revoke', { id: 'inv-pending' }], ['GET', '/api/downloads/status'], ['GET', '/api/setup'],
  ];

  test('every endpoint refuses members who are not administrators', async () => {
    await withFake(SMALL, async (fake, api) => {
      for (const role of ['viewer', 'contributor', 'reviewer', 'librarian']) {
        fake.state.signInAs(role);
        for (const [method, path, body] of adminOnly) {
          const answer = await api.request(method, path, body);
          assert.deepEqual([answer.status, answer.json], [403, { error: 'Only administrators can manage studio access.' }], `${role} ${method} ${path}`);
        }
      }
    });
  });

  test('members: role and active flag, a role kept as the server gave it, the last administrator', async () => {
    await withFake(SMALL, async (fake, api) => {
      const { members } = (await api.get('/api/members')).json;
      assert.deepEqual(members[0], { id: 'u-olvar', name: 'Olvar Renn', email: 'olvar@velmora.studio', role: 'admin', active: true });
      assert.equal((await api.post('/api/members', { id: 'u-mara', role: 'contributor', active: false })).status, 200);
      fake.state.signInAs('u-mara');
      assert.equal((await api.get('/api/me')).json.user.role, 'contributor');
      fake.state.signInAs('u-olvar');
      fake.state.members.find((m) => m.id === 'u-ivo').role = 'archivist';
      assert.equal((await api.post('/api/members', { id: 'u-ivo', role: 'archivist', active: true })).status, 200);
      const refusals = [
        [{ id: 'u-ivo', role: 'owner', active: true }, 400, 'Unknown role: owner'],
        [{ id: 'u-mara', role: 'viewer', active: 'yes' }, 400, 'active must be true or false'],
        [{ id: 7, role: 'viewer', active: true }, 400, 'id must be text'],
        [{ id: 'u-nobody', role: 'viewer', active: true }, 404, 'No such member.'],
        [{ id: 'u-olvar', role: 'librarian', active: true }, 409, 'The studio needs at least one active administrator.'],
        [{ id: 'u-olvar', role: 'admin', active: false }, 409, 'The studio needs at least one active administrator.'],
      ];
      for (const [body, status, error] of refusals) {
        const answer = await api.post('/api/members', body);
        assert.deepEqual([answer.status, answer.json], [status, { error }], JSON.stringify(body));
      }
    });
  });

  test('invitations: a code answered once, validation, revoking', async () => {
    await withFake(SMALL, async (fake, api) => {
      const before = (await api.get('/api/invitations')).json;
      assert.equal(before.enabled, true);
      assert.deepEqual(before.invitations.map((i) => i.id), ['inv-pending', 'inv-redeemed', 907]);
      const made = await api.post('/api/invitations', { email: 'guest@studio.example', role: 'reviewer', accessDays: 30, validHours: 72 });
      assert.equal(made.status, 200);
      assert.deepEqual(Object.keys(made.json), ['email', 'code', 'url']);
      assert.equal(made.json.url, `https://art.velmora.studio/join?code=${made.json.code}`);
      const listed = (await api.get('/api/invitations')).json.invitations.at(-1);
      assert.deepEqual(listed, { id: 'inv-1', email: 'guest@studio.example', role: 'reviewer', expires: '2026-11-20T09:00:00.000Z', redeemed_at: '', access_expires: '', revoked_at: '' });
      assert.ok(!JSON.stringify((await api.get('/api/invitations')).json).includes(made.json.code));

      const refusals = [
        [{ email: 'nobody', role: 'viewer', accessDays: 1, validHours: 1 }, 400, 'A valid guest email is required.'],
        [{ email: 'a@b.example', role: 'admin', accessDays: 1, validHours: 1 }, 403, 'Invitations cannot grant the admin role.'],
        [{ email: 'a@b.example', role: 'viewer', accessDays: 181, validHours: 1 }, 400, 'accessDays must be a whole number from 1 to 180.'],
        [{ email: 'a@b.example', role: 'viewer', accessDays: '30', validHours: 1 }, 400, 'accessDays must be a whole number from 1 to 180.'],
        [{ email: 'a@b.example', role: 'viewer', accessDays: 1, validHours: 0.5 }, 400, 'validHours must be a whole number from 1 to 168.'],
      ];
      for (const [body, status, error] of refusals) {
        const answer = await api.post('/api/invitations', body);
        assert.deepEqual([answer.status, answer.json], [status, { error }], JSON.stringify(body));
      }

      assert.equal((await api.post('/api/invitations/revoke', { id: '907' })).status, 409);
      assert.equal((await api.post('/api/invitations/revoke', { id: 907 })).status, 400);
      assert.equal((await api.post('/api/invitations/revoke', { id: 'inv-1' })).status, 200);
      assert.ok((await api.get('/api/invitations')).json.invitations.at(-1).revoked_at);
      assert.equal((await api.post('/api/invitations/revoke', { id: 'inv-gone' })).status, 404);
    });
    await withFake({ ...SMALL, teamSetup: 'blank' }, async (_fake, api) => {
      assert.equal((await api.get('/api/invitations')).json.enabled, false);
      assert.deepEqual((await api.get('/api/downloads/status')).json, { configured: false, origin: '' });
      const refused = await api.post('/api/invitations', { email: 'a@b.example', role: 'viewer', accessDays: 1, validHours: 1 });
      assert.equal(refused.status, 409);
    });
  });

  test('setup: the secret is kept and never answered; numbers travel as text', async () => {
    await withFake(SMALL, async (fake, api) => {
      const shown = (await api.get('/api/setup')).json;
      assert.equal(shown.googleSecretConfigured, true);
      assert.equal(shown.redirectURI, 'https://art.velmora.studio/auth/callback');
      assert.ok(!('clientSecret' in shown));
      assert.deepEqual((await api.get('/api/downloads/status')).json, { configured: true, origin: 'https://art.velmora.studio' });

      const form = {
        publicURL: 'https://library.velmora.studio', domain: 'velmora.studio', sessionIdleDays: '3', sessionMaxDays: '14',
        admins: ['olvar@velmora.studio'], clientId: 'id-2', clientSecret: '', sourceRoots: ['/srv/art'], backupRoot: '',
        archiveLimitMB: '0', archiveBudgetGB: '100', studioEnabled: true,
      };
      assert.equal((await api.post('/api/setup', form)).status, 200);
      assert.equal(fake.state.setup.clientSecret, 'GOCSPX-stored-secret');
      assert.deepEqual(fake.state.operations.configuredRoots, ['/srv/art']);
      assert.equal((await api.post('/api/setup', { ...form, clientSecret: 'new-secret' })).status, 200);
      assert.equal(fake.state.setup.clientSecret, 'new-secret');
      assert.ok(!JSON.stringify((await api.get('/api/setup')).json).includes('new-secret'));

      const refusals = [
        [{ sessionIdleDays: 3 }, 'sessionIdleDays must be a whole number from 1 to 365.'],
        [{ sessionMaxDays: '366' }, 'sessionMaxDays must be a whole number from 1 to 365.'],
        [{ archiveLimitMB: '65537' }, 'archiveLimitMB must be a whole number from 0 to 65536.'],
        [{ archiveBudgetGB: '-1' }, 'archiveBudgetGB must be a whole number from 0 up.'],
        [{ admins: ['a@b', ''] }, 'admins must be a list of entries'],
        [{ sourceRoots: [' /x'] }, 'sourceRoots must be a list of entries'],
        [{ studioEnabled: 'true' }, 'studioEnabled must be true or false'],
        [{ publicURL: 'http://plain.example' }, 'The studio address must be an https:// address.'],
        [{ publicURL: '', studioEnabled: true }, 'Team sign-in needs the studio HTTPS address and Google credentials first.'],
      ];
      for (const [change, error] of refusals) {
        const answer = await api.post('/api/setup', { ...form, ...change });
        assert.deepEqual([answer.status, answer.json], [400, { error }], JSON.stringify(change));
      }
      assert.equal(fake.state.setupSaves, 2);
    });
  });
});
