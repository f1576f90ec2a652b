// Where an original file can be downloaded: the page asks before it follows the download link.
'use strict';
const { HttpError } = require('../core/reply');

function routes(router) {
  router.get('/api/original-check/:fileId', ({ studio, params }) => {
    const found = studio.file(params.fileId);
    if (!found || found.entry.removed) throw new HttpError(404, 'Original not found');
    const name = String(found.file.path).split(/[/\\]/).pop();
    return { url: `/api/original/${encodeURIComponent(found.file.id)}`, name };
  });
}

module.exports = { routes };
