// Shared by the fake server's own tests: a started fake and small request helpers.
'use strict';
const { startFakeUpstream } = require('..');

async function withFake(options, run) {
  const fake = await startFakeUpstream(options);
  try {
    return await run(fake, client(fake));
  } finally {
    await fake.close();
  }
}

function client(fake) {
  const request = async (method, target, body) => {
    const answer = await fetch(fake.url + target, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const bytes = Buffer.from(await answer.arrayBuffer());
    const type = answer.headers.get('content-type') || '';
    return { status: answer.status, headers: answer.headers, bytes, json: type.startsWith('application/json') ? JSON.parse(bytes.toString('utf8')) : undefined };
  };
  return {
    get: (target) => request('GET', target),
    post: (target, body) => request('POST', target, body),
    request,
    // Every matching asset id of a catalogue query, fetched page by page.
    async allIds(query, limit = 500) {
      const ids = [];
      for (let offset = 0; ; ) {
        const { json } = await request('GET', `/api/catalog?${query}${query ? '&' : ''}offset=${offset}&limit=${limit}`);
        ids.push(...json.assets.map((a) => a.id));
        offset += json.assets.length;
        if (!json.hasMore) return ids;
      }
    },
  };
}

module.exports = { withFake, client };
