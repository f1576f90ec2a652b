// The studio server's sign-in page at /login: the form, signing a member in with a session cookie
// that a signed-out studio accepts, the way back to a same-origin `returnTo` only, and signing out.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { withFake } = require('./helpers');

const form = (fields) => ({
  method: 'POST',
  headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
  body: new URLSearchParams(fields).toString(),
});

test('signs a member in, sets the session cookie and leads back to returnTo', async () => {
  await withFake({ teamSignIn: true }, async (fake) => {
    fake.signedOut = true;
    const refused = await fetch(`${fake.url}/api/me`);
    assert.equal(refused.status, 401);
    assert.deepEqual(await refused.json(), { error: 'Sign in to continue.', login: true });

    const page = await fetch(`${fake.url}/login?returnTo=%2F%3Fq%3Dforest`);
    assert.equal(page.status, 200);
    assert.match(page.headers.get('content-type'), /^text\/html/);
    const html = await page.text();
    assert.match(html, /<form method="post" action="\/login">/);
    assert.match(html, /name="returnTo" value="\/\?q=forest"/);

    const unknown = await fetch(`${fake.url}/login`, form({ name: '<b>Nobody</b>', returnTo: '/' }));
    assert.equal(unknown.status, 401);
    assert.equal(unknown.headers.get('set-cookie'), null);
    assert.match(await unknown.text(), /No studio member is named &lt;b&gt;Nobody&lt;\/b&gt;\./);

    const member = fake.state.members.find((m) => m.role === 'reviewer');
    const signed = await fetch(`${fake.url}/login`, form({ name: member.name, returnTo: '/?q=forest' }));
    assert.equal(signed.status, 200);
    const cookie = signed.headers.get('set-cookie');
    assert.match(cookie, /^rovov_session=[0-9a-f]{32}; Path=\/; HttpOnly; SameSite=Lax$/);
    assert.match(await signed.text(), /<meta http-equiv="refresh" content="0;url=\/\?q=forest">/);

    const session = cookie.split(';')[0];
    const me = await fetch(`${fake.url}/api/me`, { headers: { Cookie: `other=1; ${session}` } });
    assert.equal(me.status, 200);
    assert.equal((await me.json()).user.id, member.id);
    assert.equal((await fetch(`${fake.url}/api/me`, { headers: { Cookie: 'rovov_session=forged' } })).status, 401);

    const out = await fetch(`${fake.url}/api/logout`, { method: 'POST', headers: { Cookie: session }, body: '{}' });
    assert.match(out.headers.get('set-cookie'), /^rovov_session=; Path=\/; Max-Age=0$/);
    assert.equal((await fetch(`${fake.url}/api/me`, { headers: { Cookie: session } })).status, 401);
  });
});

test('a studio that answers with a redirect names returnTo on its own origin', async () => {
  await withFake({ teamSignIn: true, signInAnswer: 'redirect' }, async (fake) => {
    const member = fake.state.members[0];
    const signed = await fetch(`${fake.url}/login`, { ...form({ name: member.name, returnTo: '/?q=forest' }), redirect: 'manual' });
    assert.equal(signed.status, 302);
    assert.equal(signed.headers.get('location'), `${fake.url}/?q=forest`);
    assert.match(signed.headers.get('set-cookie'), /^rovov_session=[0-9a-f]{32}; Path=\/; HttpOnly; SameSite=Lax$/);
  });
});

test('returnTo leads back only to a path of the same origin', async () => {
  await withFake({ teamSignIn: true }, async (fake) => {
    const name = fake.state.members[0].name;
    for (const [returnTo, back] of [
      ['/a/b?c=d', '/a/b?c=d'],
      ['//evil.example/x', '/'],
      ['/\\evil.example', '/'],
      ['https://evil.example/', '/'],
      ['javascript:alert(1)', '/'],
      ['/"><script>x</script>', '/&quot;&gt;&lt;script&gt;x&lt;/script&gt;'],
      ['', '/'],
    ]) {
      const answer = await fetch(`${fake.url}/login`, form({ name, returnTo }));
      assert.match(await answer.text(), new RegExp(`content="0;url=${back.replace(/[?.*+()[\]\\/]/g, '\\$&')}"`), returnTo);
    }
  });
});
