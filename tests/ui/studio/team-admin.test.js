// Team administration inside the Studio status dialog: the member list, the access section with
// guest invitations and their one-time codes, the administrator setup, the "Access & downloads"
// entry, and where the secrets may and may not end up.
'use strict';
const { test } = require('../harness/fixtures');
const { allowFailedAnswer, settle } = require('../support/library');
const { expect, STUDIO, content, dialog, errorLine, toastLine, blockTexts, textOf, openPage, openStatus, closeStatus, press } = require('./helpers');

// An administrator signed in with a studio account sees every section.
test.use({ studio: { ...STUDIO, teamSignIn: true } });
// Each test opens the page and the dialog at least once; a busy machine needs the room.
test.describe.configure({ timeout: 60000 });

const access = (page) => page.locator('#admin-access');
const inviteForm = (page) => page.locator('#guest-invite-form');
const setupForm = (page) => page.locator('#studio-setup-form');
const memberRow = (page, name) => page.locator('#studio-members .member-row', { hasText: name });
const invitationRows = (page) => page.locator('#guest-invitation-list .invitation-row');
const local = (iso) => new Date(iso).toLocaleString('en-US', { timeZone: 'UTC' });

async function fillInvitation(page, { email = 'guest@studio.example', role, accessDays, validHours } = {}) {
  const form = inviteForm(page);
  await form.getByRole('textbox', { name: 'Guest email' }).fill(email);
  if (role) await form.getByRole('combobox', { name: 'Role' }).selectOption(role);
  if (accessDays !== undefined) await form.getByRole('spinbutton', { name: 'Access days' }).fill(String(accessDays));
  if (validHours !== undefined) await form.getByRole('spinbutton', { name: 'Code expires in hours' }).fill(String(validHours));
}

const submitInvitation = (page) => press(inviteForm(page).getByRole('button', { name: 'Create invitation code' }));

test.describe('team members', () => {
  test('rows, saving a role and the active flag, a role outside the five shown and kept as stored', async ({ page, fake, pageGuard }) => {
    test.slow(); // four saves
    allowFailedAnswer(pageGuard, 409);
    fake.state.members.find((m) => m.id === 'u-mara').role = 'archivist';
    await openStatus(page);
    await expect(page.locator('#studio-members .member-row')).toHaveCount(5);
    expect(await textOf(memberRow(page, 'Olvar Renn').locator('div'))).toBe('Olvar Renn\nolvar@velmora.studio');
    await expect(memberRow(page, 'Olvar Renn')).toHaveAttribute('data-member-id', 'u-olvar');
    const maraRole = memberRow(page, 'Mara Quill').getByRole('combobox', { name: 'Role for Mara Quill' });
    // A role outside the five shows as it is stored, so the row tells the truth.
    await expect(maraRole.locator('option')).toHaveText(['archivist', 'viewer', 'contributor', 'reviewer', 'librarian', 'admin']);
    await expect(maraRole).toHaveValue('archivist');
    await expect(maraRole.locator('option:checked')).toHaveText('archivist');
    await expect(memberRow(page, 'Olvar Renn').getByRole('combobox').locator('option')).toHaveText(['viewer', 'contributor', 'reviewer', 'librarian', 'admin']);
    await expect(memberRow(page, 'Mara Quill').getByRole('checkbox', { name: 'Active' })).toBeChecked();

    // Saving the active flag alone keeps that role.
    await memberRow(page, 'Mara Quill').getByRole('checkbox', { name: 'Active' }).uncheck();
    await press(memberRow(page, 'Mara Quill').getByRole('button', { name: 'Save access' }));
    await expect(toastLine(page)).toHaveText('Team access updated.');
    expect(fake.requests('POST /api/members').map((e) => e.json)).toEqual([{ id: 'u-mara', role: 'archivist', active: false }]);

    // A role picked in the list is sent as picked; the row is not rebuilt.
    const ivo = memberRow(page, 'Ivo Petrel');
    await ivo.evaluate((row) => (row.__kept = true));
    await ivo.getByRole('combobox', { name: 'Role for Ivo Petrel' }).selectOption('reviewer');
    const held = fake.on('POST /api/members').once().hold();
    await press(ivo.getByRole('button', { name: 'Save access' }));
    await held.waitForHeld();
    await expect(ivo.getByRole('button', { name: 'Save access' })).toBeDisabled();
    held.release();
    await expect(ivo.getByRole('button', { name: 'Save access' })).toBeEnabled();
    expect(fake.requests('POST /api/members').at(-1).json).toEqual({ id: 'u-ivo', role: 'reviewer', active: true });
    expect(fake.state.members.find((m) => m.id === 'u-ivo').role).toBe('reviewer');
    expect(await ivo.evaluate((row) => row.__kept)).toBe(true);

    await maraRole.selectOption('contributor');
    await press(memberRow(page, 'Mara Quill').getByRole('button', { name: 'Save access' }));
    await expect.poll(() => fake.requests('POST /api/members').at(-1).json).toEqual({ id: 'u-mara', role: 'contributor', active: false });

    // The server's refusal stands in the error line and the button can be pressed again.
    await memberRow(page, 'Olvar Renn').getByRole('combobox').selectOption('librarian');
    await press(memberRow(page, 'Olvar Renn').getByRole('button', { name: 'Save access' }));
    await expect(errorLine(page)).toHaveText('The studio needs at least one active administrator.');
    await expect(memberRow(page, 'Olvar Renn').getByRole('button', { name: 'Save access' })).toBeEnabled();
    await expect(memberRow(page, 'Olvar Renn').getByRole('combobox')).toHaveValue('librarian');
  });
});

test.describe('what the administrator set and has not sent', () => {
  const SECRET = 'half-typed-secret';

  test('survives the rebuild after a service action or a revocation, even while typing; what was sent does not', async ({ page, fake }) => {
    test.slow(); // three rebuilds, an invitation and a setup save
    await openStatus(page);
    await page.locator('.studio-setup summary').click();
    const field = (name) => setupForm(page).locator(`[name="${name}"]`);
    await field('publicURL').fill('https://typed.velmora.studio');
    await field('sessionIdleDays').fill('3');
    await field('studioEnabled').uncheck();
    await fillInvitation(page, { email: 'half@typed.example', role: 'viewer', accessDays: 12 });
    const ivo = memberRow(page, 'Ivo Petrel');
    await ivo.getByRole('combobox').selectOption('reviewer');
    await ivo.getByRole('checkbox', { name: 'Active' }).uncheck();
    await content(page).locator('details', { hasText: 'Processing coverage' }).locator('summary').click();

    // The action is slow; the administrator goes on typing the secret, and the rebuild lands.
    const action = fake.on('POST /api/operations').once().hold();
    await press(content(page).getByRole('button', { name: 'Check folders now' }));
    await action.waitForHeld();
    await field('clientSecret').fill(SECRET);
    const old = await access(page).elementHandle();
    action.release();
    await expect.poll(() => old.evaluate((section) => section.isConnected)).toBe(false);
    await page.keyboard.type('-more');

    const kept = async () => {
      await expect(page.locator('.studio-setup')).toHaveAttribute('open', '');
      await expect(field('publicURL')).toHaveValue('https://typed.velmora.studio');
      await expect(field('sessionIdleDays')).toHaveValue('3');
      await expect(field('studioEnabled')).not.toBeChecked();
      await expect(field('clientSecret')).toHaveValue(`${SECRET}-more`);
      await expect(inviteForm(page).getByRole('textbox', { name: 'Guest email' })).toHaveValue('half@typed.example');
      await expect(inviteForm(page).getByRole('combobox', { name: 'Role' })).toHaveValue('viewer');
      await expect(inviteForm(page).getByRole('spinbutton', { name: 'Access days' })).toHaveValue('12');
      await expect(ivo.getByRole('combobox')).toHaveValue('reviewer');
      await expect(ivo.getByRole('checkbox', { name: 'Active' })).not.toBeChecked();
      await expect(content(page).locator('details', { hasText: 'Processing coverage' })).toHaveAttribute('open', '');
    };
    await kept();
    await expect(field('clientSecret')).toBeFocused();
    expect(fake.state.operations.actions).toEqual(['scan']);

    // A revocation reads the access section again: the half-typed invitation stays.
    await press(invitationRows(page).first().getByRole('button', { name: 'Revoke' }));
    await expect(toastLine(page)).toHaveText('Invitation and its active guest access revoked.');
    await expect(invitationRows(page).first().locator('small')).toHaveText('Revoked');
    await kept();

    // Sent, it is no longer unsent: the new form starts empty, the saved secret box too.
    await submitInvitation(page);
    await expect(page.locator('#fresh-invitation textarea')).toBeVisible();
    await expect(inviteForm(page).getByRole('textbox', { name: 'Guest email' })).toHaveValue('');
    await expect(inviteForm(page).getByRole('combobox', { name: 'Role' })).toHaveValue('contributor');
    expect(fake.requests('POST /api/invitations').map((e) => e.json)).toEqual([{ email: 'half@typed.example', role: 'viewer', accessDays: 12, validHours: 72 }]);
    await press(setupForm(page).getByRole('button', { name: 'Save administrator setup' }));
    await expect(toastLine(page)).toHaveText('Administrator setup saved. The service will restart.');
    await expect(field('clientSecret')).toHaveValue('');
    await press(content(page).getByRole('button', { name: 'Retry failed' }));
    await expect.poll(() => fake.state.operations.actions).toEqual(['scan', 'retry']);
    await expect(page.locator('#fresh-invitation')).toBeEmpty();
    await expect(field('publicURL')).toHaveValue('https://typed.velmora.studio');
    await expect(field('clientSecret')).toHaveValue('');
    expect(fake.state.setup.clientSecret).toBe(`${SECRET}-more`);
  });

  test('a later success of the same action clears its error', async ({ page, fake, pageGuard }) => {
    test.slow(); // four actions, each failing once
    allowFailedAnswer(pageGuard, 400);
    allowFailedAnswer(pageGuard, 503);
    await openStatus(page);
    const cases = [
      ['POST /api/sidecars', 'Disk full', () => press(page.locator('#export-sidecars')), `Sidecars exported for ${fake.state.list().length} assets.`],
      ['POST /api/members', 'Account store busy', () => press(memberRow(page, 'Ivo Petrel').getByRole('button', { name: 'Save access' })), 'Team access updated.'],
      ['POST /api/invitations/revoke', 'Revocation is locked', () => press(invitationRows(page).first().getByRole('button', { name: 'Revoke' })), 'Invitation and its active guest access revoked.'],
      ['POST /api/setup', 'Setup store busy', () => press(setupForm(page).locator('button[type="submit"]')), 'Administrator setup saved. The service will restart.'],
    ];
    for (const [request, refusal, act, done] of cases) {
      fake.on(request).once().fail(503, refusal);
      await act();
      await expect(errorLine(page), request).toHaveText(refusal);
      await act();
      await expect(toastLine(page), request).toHaveText(done);
      await expect(errorLine(page), request).toHaveText('');
    }
  });
});

test('a refusal that arrives after the dialog was closed is reported in the status line', async ({ page, fake, pageGuard }) => {
  test.slow(); // two openings
  allowFailedAnswer(pageGuard, 503);
  for (const [request, refusal, act] of [
    ['POST /api/members', 'Account store busy', () => press(memberRow(page, 'Ivo Petrel').getByRole('button', { name: 'Save access' }))],
    ['POST /api/operations', 'Service is restarting', () => press(content(page).getByRole('button', { name: 'Check folders now' }))],
  ]) {
    await openStatus(page);
    const refused = fake.on(request).once().fail(503, refusal).hold();
    await act();
    await refused.waitForHeld();
    await page.keyboard.press('Escape');
    await expect(dialog(page)).not.toHaveAttribute('open', '');
    refused.release();
    await expect(toastLine(page), request).toHaveText(refusal);
    await expect(toastLine(page), request).toHaveClass(/error/);
    await expect(errorLine(page), request).toHaveText('');
  }
});

test.describe('access and invitations', () => {
  test.use({ studio: { ...STUDIO, teamSignIn: false } });

  test('the section as an administrator without a studio account sees it', async ({ page, fake }) => {
    test.slow(); // two openings
    await openStatus(page);
    await expect(page.locator('#studio-members')).toHaveCount(0);
    await expect(content(page).getByRole('heading', { name: 'Team access' })).toHaveCount(0);
    expect(await blockTexts(page, '#admin-access')).toEqual([
      'Access & downloads',
      'Open team download page',
      'Every verified @velmora.studio Google account joins automatically. Administrators can invite other Google accounts with a single-use, email-bound code.',
      'Team link: https://art.velmora.studio/downloads',
      'Guest email Role Contributor · browse, download and edit tagsViewer · browse and downloadReviewer · tags and approvalsLibrarian · vocabulary and processingAccess days Code expires in hours Create invitation code',
      '',
      'Invitations' + [
        `pell.ashgrove@guest.example · contributorCode expires ${local('2026-11-19T09:00:00Z')}Revoke`,
        `nia.sorrel@guest.example · viewerRedeemed · access until ${local('2026-12-08T09:00:00Z')}Revoke`,
        'dov.kettering@guest.example · reviewerRevokedRevoke',
      ].join(''),
    ]);
    const link = access(page).getByRole('link', { name: 'Open team download page' });
    await expect(link).toHaveAttribute('href', '/downloads');
    await expect(link).toHaveAttribute('target', '_blank');
    await expect(link).toHaveClass('primary login-action');
    await expect(inviteForm(page).getByRole('combobox', { name: 'Role' })).toHaveValue('contributor');
    expect(await inviteForm(page).locator('option').evaluateAll((options) => options.map((o) => o.value))).toEqual(['contributor', 'viewer', 'reviewer', 'librarian']);
    await expect(inviteForm(page).getByRole('spinbutton', { name: 'Access days' })).toHaveValue('30');
    await expect(inviteForm(page).getByRole('spinbutton', { name: 'Code expires in hours' })).toHaveValue('72');
    await expect(inviteForm(page).getByRole('button', { name: 'Create invitation code' })).toBeEnabled();
    await expect(invitationRows(page).getByRole('button', { name: 'Revoke' })).toHaveCount(3);
    await expect(invitationRows(page).nth(2).getByRole('button', { name: 'Revoke' })).toBeDisabled();
    await expect(invitationRows(page).nth(1).getByRole('button', { name: 'Revoke' })).toBeEnabled();

    // Before the service is set up, nothing can be issued and the page says what is missing.
    await closeStatus(page);
    fake.state.setup.clientSecret = '';
    fake.state.invitations = [];
    await press(page.locator('#open-operations'));
    await expect(dialog(page)).toHaveAttribute('open', '');
    await expect(access(page).locator(':scope > p.muted')).toHaveText('Ferrun must set the studio HTTPS address and Google credentials before team downloads and invitations become available.');
    await expect(inviteForm(page).getByRole('button', { name: 'Create invitation code' })).toBeDisabled();
    await expect(page.locator('#guest-invitation-list')).toHaveText('InvitationsNo invitations issued.');
  });

  test('creating a code: the form refuses bad values, the list is read again, then the code shows once', async ({ page, fake, context }) => {
    test.slow(); // several form rounds and a clipboard round trip
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await openStatus(page);
    for (const wrong of [{ accessDays: 181 }, { validHours: 0 }, { accessDays: 2.5 }, { validHours: 169 }, { email: 'not-an-address' }]) {
      await fillInvitation(page, { accessDays: 30, validHours: 72, ...wrong });
      await submitInvitation(page);
    }
    await settle(page);
    expect(fake.requests('POST /api/invitations')).toEqual([]);

    await fillInvitation(page, { email: 'guest@studio.example', role: 'reviewer', accessDays: 45, validHours: 24 });
    const sectionBefore = await access(page).elementHandle();
    const created = fake.on('POST /api/invitations').once().hold();
    const reread = fake.on('GET /api/invitations').once().hold();
    await submitInvitation(page);
    await created.waitForHeld();
    await expect(inviteForm(page).getByRole('button', { name: 'Create invitation code' })).toBeDisabled();
    created.release();
    await reread.waitForHeld();
    // The code waits for the list: shown before, the rebuild would wipe it.
    await expect(page.locator('#fresh-invitation')).toBeEmpty();
    reread.release();

    const fresh = page.locator('#fresh-invitation');
    await expect(fresh.locator('p')).toHaveText('Copy this invitation now. The code is shown only once; no email has been sent.');
    const [post] = fake.requests('POST /api/invitations');
    expect(post.json).toEqual({ email: 'guest@studio.example', role: 'reviewer', accessDays: 45, validHours: 24 });
    const code = [...fake.state.invitationCodes.values()].at(-1);
    const url = `https://art.velmora.studio/join?code=${code}`;
    const result = fresh.getByRole('textbox', { name: 'New invitation' });
    await expect(result).toHaveValue(`guest@studio.example\nCode: ${code}\n${url}`);
    await expect(result).toHaveAttribute('readonly', '');
    await expect(result).toHaveClass('invite-result');
    expect(await sectionBefore.evaluate((section) => section.isConnected)).toBe(false);
    await expect(invitationRows(page).last()).toContainText(`guest@studio.example · reviewer`);
    await expect(invitationRows(page).last().locator('small')).toHaveText(`Code expires ${local('2026-11-18T09:00:00Z')}`);

    await press(page.locator('#copy-guest-invitation'));
    await expect(toastLine(page)).toHaveText('Invitation link copied.');
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(url);

    // Revoking any invitation reads the section again, and the code is gone for good.
    await press(invitationRows(page).first().getByRole('button', { name: 'Revoke' }));
    await expect(toastLine(page)).toHaveText('Invitation and its active guest access revoked.');
    await expect(fresh).toBeEmpty();
    await expect(invitationRows(page).first().locator('small')).toHaveText('Revoked');
    await expect(invitationRows(page).first().getByRole('button', { name: 'Revoke' })).toBeDisabled();
    expect(fake.requests('POST /api/invitations/revoke').map((e) => e.json)).toEqual([{ id: 'inv-pending' }]);
  });

  test('a code whose list cannot be read again is still shown; refusals keep the form', async ({ page, fake, pageGuard }) => {
    test.slow(); // three rounds with the server
    allowFailedAnswer(pageGuard, 503);
    allowFailedAnswer(pageGuard, 500);
    allowFailedAnswer(pageGuard, 409);
    fake.state.invitations.push({ id: 12, email: 'numbered@guest.example', role: 'viewer', expires: '2026-11-20T09:00:00Z', redeemed_at: '', access_expires: '', revoked_at: '' });
    await openStatus(page);

    fake.on('POST /api/invitations').once().fail(500, 'Mail relay refused the address');
    await fillInvitation(page, { email: 'first@studio.example' });
    await submitInvitation(page);
    await expect(errorLine(page)).toHaveText('Mail relay refused the address');
    await expect(inviteForm(page).getByRole('textbox', { name: 'Guest email' })).toHaveValue('first@studio.example');
    await expect(inviteForm(page).getByRole('button', { name: 'Create invitation code' })).toBeEnabled();

    fake.on('GET /api/invitations').once().fail(503, 'Invitation list unavailable');
    await submitInvitation(page);
    await expect(errorLine(page)).toHaveText('Invitation list unavailable');
    const code = [...fake.state.invitationCodes.values()].at(-1);
    await expect(page.locator('#fresh-invitation').getByRole('textbox', { name: 'New invitation' })).toHaveValue(`first@studio.example\nCode: ${code}\nhttps://art.velmora.studio/join?code=${code}`);
    // The invitation exists: the form starts afresh so that a second press does not issue another.
    await expect(inviteForm(page).getByRole('textbox', { name: 'Guest email' })).toHaveValue('');
    await expect(inviteForm(page).getByRole('button', { name: 'Create invitation code' })).toBeEnabled();

    // An id the server gives as a number goes back as text; a refusal leaves the button usable.
    const numbered = invitationRows(page).filter({ hasText: 'numbered@guest.example' }).getByRole('button', { name: 'Revoke' });
    fake.on('POST /api/invitations/revoke').once().fail(409, 'Revocation is locked');
    await press(numbered);
    await expect(errorLine(page)).toHaveText('Revocation is locked');
    await expect(numbered).toBeEnabled();
    expect(fake.requests('POST /api/invitations/revoke').map((e) => e.json)).toEqual([{ id: '12' }]);
  });
});

test.describe('administrator setup', () => {
  const SECRET = 'typed-client-secret-4417';
  const LEAKED = 'leaked-client-secret-0001';

  test('the form is filled from the answer, never with a secret; saving sends its values as typed', async ({ page, fake, pageGuard }) => {
    test.slow(); // three saves
    allowFailedAnswer(pageGuard, 400);
    // A server that wrongly sends the stored secret back still never gets it into the form.
    fake.on('GET /api/setup').transform((reply) => ({ ...JSON.parse(reply.body.toString('utf8')), clientSecret: LEAKED }));
    await openStatus(page);
    const setup = page.locator('.studio-setup');
    await expect(setup).not.toHaveAttribute('open', '');
    await expect(setup.locator('summary')).toHaveText('Administrator setup · Google Workspace and source folders');
    await setup.locator('summary').click();
    const field = (name) => setupForm(page).locator(`[name="${name}"]`);
    const expected = {
      publicURL: 'https://art.velmora.studio', domain: 'velmora.studio', sessionIdleDays: '7', sessionMaxDays: '30',
      admins: 'olvar@velmora.studio', clientId: '604-rovov.apps.googleusercontent.com', clientSecret: '',
      sourceRoots: fake.state.options.sourceRoots.join('\n'), backupRoot: '\\\\backup-nas\\Rovov', archiveLimitMB: '512', archiveBudgetGB: '20',
    };
    for (const [name, value] of Object.entries(expected)) await expect(field(name), name).toHaveValue(value);
    await expect(field('studioEnabled')).toBeChecked();
    await expect(field('clientSecret')).toHaveAttribute('type', 'password');
    await expect(field('clientSecret')).toHaveAttribute('autocomplete', 'new-password');
    await expect(field('clientSecret')).toHaveAttribute('placeholder', 'Configured · leave blank to retain');
    await expect(setupForm(page).getByLabel('Google OAuth client secret')).toHaveValue('');
    await expect(page.locator('#studio-redirect')).toHaveText('https://art.velmora.studio/auth/callback');
    await expect(setupForm(page)).toContainText('Any verified @velmora.studio Google account receives a contributor account automatically at first sign-in. Administrators below manage access.');
    expect(await page.evaluate((leaked) => document.documentElement.outerHTML.includes(leaked), LEAKED)).toBe(false);

    await field('admins').fill(' ana@velmora.studio, ,bo@velmora.studio ,, ');
    await field('sourceRoots').fill('C:\\Art\r\n\r\n  /srv/art  \n\\\\nas\\share\n');
    await field('sessionIdleDays').fill('3');
    await field('clientSecret').fill(SECRET);
    const save = setupForm(page).getByRole('button', { name: 'Save administrator setup' });
    await press(save);
    await expect(toastLine(page)).toHaveText('Administrator setup saved. The service will restart.');
    expect(fake.requests('POST /api/setup').at(-1).json).toEqual({
      publicURL: 'https://art.velmora.studio', domain: 'velmora.studio', sessionIdleDays: '3', sessionMaxDays: '30',
      admins: ['ana@velmora.studio', 'bo@velmora.studio'], clientId: '604-rovov.apps.googleusercontent.com', clientSecret: SECRET,
      sourceRoots: ['C:\\Art', '/srv/art', '\\\\nas\\share'], backupRoot: '\\\\backup-nas\\Rovov', archiveLimitMB: '512', archiveBudgetGB: '20',
      studioEnabled: true,
    });
    await expect(field('clientSecret')).toHaveValue('');
    expect(fake.state.setup.clientSecret).toBe(SECRET);

    // A blank secret asks the server to keep the stored one.
    await field('studioEnabled').uncheck();
    await press(save);
    await expect.poll(() => fake.requests('POST /api/setup').length).toBe(2);
    expect(fake.requests('POST /api/setup').at(-1).json).toMatchObject({ clientSecret: '', studioEnabled: false });
    expect(fake.state.setup.clientSecret).toBe(SECRET);

    // The form's own checks come first; the server's refusal keeps what was typed.
    await field('sessionMaxDays').fill('366');
    await press(save);
    await settle(page);
    expect(fake.requests('POST /api/setup')).toHaveLength(2);
    await field('sessionMaxDays').fill('30');
    await field('publicURL').fill('http://plain.example');
    await field('clientSecret').fill(SECRET);
    await press(save);
    await expect(errorLine(page)).toHaveText('The studio address must be an https:// address.');
    await expect(field('publicURL')).toHaveValue('http://plain.example');
    await expect(field('clientSecret')).toHaveValue(SECRET);
    await expect(save).toBeEnabled();
  });

  test('an answer without values shows the defaults', async ({ page, fake }) => {
    fake.on('GET /api/setup').reply(200, {});
    await openStatus(page);
    const values = await setupForm(page).evaluate((form) => [...form.elements].filter((c) => c.name).map((c) => [c.name, c.type === 'checkbox' ? c.checked : c.value]));
    expect(values).toEqual([
      ['publicURL', ''], ['domain', ''], ['sessionIdleDays', '7'], ['sessionMaxDays', '30'], ['admins', ''], ['clientId', ''],
      ['clientSecret', ''], ['sourceRoots', ''], ['backupRoot', ''], ['archiveLimitMB', '512'], ['archiveBudgetGB', '20'], ['studioEnabled', false],
    ]);
    await expect(setupForm(page).locator('[name="clientSecret"]')).toHaveAttribute('placeholder', 'Enter privately here');
    await expect(page.locator('#studio-redirect')).toHaveText('Set the HTTPS address above, followed by /auth/callback');
    await expect(setupForm(page)).toContainText('Any verified @velmora.studio Google account receives');
  });
});

test.describe('the "Access & downloads" entry', () => {
  test('opens the dialog with the access section at the top of the visible area', async ({ page, fake }) => {
    // Enough invitations that the section can reach the top of the dialog's visible area.
    for (let i = 0; i < 30; i++) {
      fake.state.invitations.push({ id: `inv-old-${i}`, email: `guest${i}@guest.example`, role: 'viewer', expires: '2026-10-01T09:00:00Z', redeemed_at: '', access_expires: '', revoked_at: '2026-10-02T09:00:00Z' });
    }
    await openStatus(page, '#open-admin-console');
    const offset = await page.evaluate(() => {
      const dialog = document.getElementById('operations-dialog');
      const section = document.getElementById('admin-access');
      return { scrolled: dialog.scrollTop, gap: section.getBoundingClientRect().top - dialog.getBoundingClientRect().top - dialog.clientTop };
    });
    expect(offset.scrolled).toBeGreaterThan(0);
    expect(Math.abs(offset.gap)).toBeLessThanOrEqual(2);
  });

  test('a section that cannot be read keeps the dialog closed and says why', async ({ page, fake, pageGuard }) => {
    allowFailedAnswer(pageGuard, 502);
    fake.on('GET /api/downloads/status').fail(502, 'Download page status unavailable');
    await openPage(page);
    await press(page.locator('#open-admin-console'));
    await expect(toastLine(page)).toHaveText('Download page status unavailable');
    await expect(dialog(page)).not.toHaveAttribute('open', '');
  });
});

test('secrets stay out of storage, the console and the page once the dialog is closed', async ({ page, fake }) => {
  test.slow(); // an invitation and a setup save, then a search of the whole page
  const SECRET = 'typed-secret-never-kept-9931';
  const messages = [];
  page.on('console', (message) => messages.push(message.text()));
  await openStatus(page);
  await fillInvitation(page, { email: 'kept-out@studio.example' });
  await submitInvitation(page);
  await expect(page.locator('#fresh-invitation textarea')).toBeVisible();
  const code = [...fake.state.invitationCodes.values()].at(-1);
  await page.locator('.studio-setup summary').click();
  await setupForm(page).locator('[name="clientSecret"]').fill(SECRET);
  await press(setupForm(page).getByRole('button', { name: 'Save administrator setup' }));
  await expect(toastLine(page)).toHaveText('Administrator setup saved. The service will restart.');
  // A second secret typed and left unsaved.
  await setupForm(page).locator('[name="clientSecret"]').fill(`${SECRET}-unsaved`);
  await closeStatus(page);

  const found = await page.evaluate(([needles]) => {
    const values = [...document.querySelectorAll('input, textarea, select')].map((c) => c.value);
    const stores = [localStorage, sessionStorage].flatMap((store) => Object.keys(store).flatMap((key) => [key, store.getItem(key)]));
    const haystack = [document.documentElement.outerHTML, ...values, ...stores, document.cookie, location.href, JSON.stringify(history.state)].join('\n');
    return needles.filter((needle) => haystack.includes(needle));
  }, [[code, SECRET]]);
  expect(found).toEqual([]);
  expect(messages.filter((m) => m.includes(code) || m.includes(SECRET))).toEqual([]);
});
