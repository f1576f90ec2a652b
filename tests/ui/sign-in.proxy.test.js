// Signing in through the local proxy: a 401 that asks for sign-in sends the page to "/login",
// which the local proxy forwards to the studio server's own sign-in page; its session cookie lands
// on the local origin and the page comes back to where it was, now answered, whether the studio
// server leads back with a page or with a redirect to its own address.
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

test.describe('a studio server that leads back with a redirect to its own address', () => {
  test.use({ studio: { teamSignIn: true, signInAnswer: 'redirect' } });

  test('the session cookie of the redirect lands and the page comes back to the local server', async ({ page, fake, pageGuard }) => {
    pageGuard.allow(/status of 401/);
    fake.signedOut = true;
    await page.goto('/?q=forest');
    await page.waitForURL('/login?returnTo=%2F%3Fq%3Dforest');

    const member = fake.state.members.find((m) => m.role === 'librarian');
    await page.locator('input[name="name"]').fill(member.name);
    const me = fake.waitForRequest({ method: 'GET', path: '/api/me', where: (e) => /rovov_session=/.test(e.headers.cookie || '') });
    await page.getByRole('button', { name: 'Sign in' }).click();
    await page.waitForURL('http://127.0.0.1:1420/?q=forest');
    const entry = await me;
    await entry.finished;
    expect(entry.status).toBe(200);
    const [signIn] = fake.requests('POST /login');
    expect(signIn.status).toBe(302);
    // The redirect went to the page: the local proxy did not follow it to the studio server itself.
    expect(fake.requests('GET /')).toEqual([]);
  });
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
