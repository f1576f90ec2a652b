// Shared pieces of the preview pipeline's browser tests.
'use strict';

const FIXTURE = '/__fixtures__/preview-surface.html';

// Chromium reports every picture answer outside 2xx on the console; failure tests ask for them.
const FAILED_RESOURCE = /Failed to load resource: the server responded with a status of [45]\d\d/;

// Thumbnail (or full-detail) URLs of the fake studio's pictured assets, in catalogue order.
function previewUrls(fake, count, kind = 'thumbnail') {
  const urls = [];
  for (const entry of fake.state.list()) {
    const media = fake.state.view(entry).media;
    if (!media) continue;
    urls.push(kind === 'thumbnail' ? media.thumbnail : media.preview);
    if (urls.length === count) break;
  }
  if (urls.length < count) throw new Error(`the studio has only ${urls.length} pictured assets`);
  return urls;
}

// The quick-preview path of a URL, as the fake logs it.
const pathOf = (url) => new URL(url, 'http://site.invalid').pathname;

// Records every fetch the page makes, so that a request the browser answers from its own cache
// still counts.
async function countFetches(page) {
  await page.addInitScript(() => {
    const fetch = window.fetch;
    window.fetched = [];
    window.fetch = (input, init) => {
      window.fetched.push(String(input));
      return fetch(input, init);
    };
  });
}

module.exports = { FIXTURE, FAILED_RESOURCE, previewUrls, pathOf, countFetches };
