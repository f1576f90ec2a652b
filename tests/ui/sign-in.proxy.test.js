// Signing in through the local proxy: a 401 that asks for sign-in sends the page to "/login",
// which the local proxy forwards to the studio server's own sign-in page; its session cookie lands
// on the local origin and the page comes back to where it was, now answered.
'use strict';
const { test, expect, localProxyBinary } = require('./harness/proxy-fixtures');

test.skip(!localProxyBinary(), 'the local proxy binary is not built');
test.use({ studio: { teamSignIn: true } });

test('a 401 leads to the studio server\'s sign-in page and back to the search', async ({ page, fake, pageGuard }) => {
  pageGuard.allow(/status of 401/);
  fake.signedOut = true;
  await page.goto('/?q=forest');
  await page.waitForURL('/login?returnTo=%2F%3Fq%3Dforest');
  await expect(page.locator('form input[name="returnTo"]')).toHaveValue('/?q=forest');

  const member = fake.state.members.find((m) => m.role === 'librarian');
  await page.locator('input[name="name"]').fill(member.name);
  const searched = fake.waitForRequest({ method: 'GET', path: '/api/catalog', where: (e) => /rovov_session=/.test(e.headers.cookie || '') });
  await page.getByRole('button', { name: 'Sign in' }).click();
  await page.waitForURL('/?q=forest');
  const entry = await searched;
  await entry.finished;
  expect(entry.status).toBe(200);
  expect(entry.query.get('q')).toBe('forest');
  const [signIn] = fake.requests('POST /login');
  expect(signIn.headers.origin).toBe('http://127.0.0.1:1420');
  expect(new URLSearchParams(signIn.body).get('returnTo')).toBe('/?q=forest');
});

test('another site\'s page cannot use the sign-in page or the studio server through the local proxy', async ({ request, fake }) => {
  for (const path of ['/login', '/api/me']) {
    const answer = await request.get(path, { headers: { 'Sec-Fetch-Site': 'cross-site' } });
    expect(answer.status(), path).toBe(403);
    expect(await answer.text(), path).toBe('forbidden');
  }
  expect(fake.requests('/login')).toEqual([]);
  expect((await request.get('/login', { headers: { 'Sec-Fetch-Site': 'same-origin' } })).status()).toBe(200);
});
