// Serves a directory by the local server's rules: GET and HEAD only (405 with "Allow: GET,HEAD"
// otherwise), a "/"-ending directory answers its index.html, a directory named without the "/"
// answers 307 to the same path with "/", and anything else that is not a file answers 404 with an
// empty body. No fallback, no ".html" added, nothing outside the root.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { Reply } = require('../../fake-upstream');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.webmanifest': 'application/manifest+json',
  '.txt': 'text/plain; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.jpeg': 'image/jpeg',
  '.ttf': 'font/ttf',
  '.woff2': 'font/woff2',
};

const notFound = () => new Reply(404, {}, '');

function contentType(file) {
  return TYPES[path.extname(file).toLowerCase()] || 'application/octet-stream';
}

// Returns a handler for control.serve: (entry) => Reply. Paths below `prefix` map onto `root`.
function staticFiles(root, prefix = '/') {
  const realRoot = () => {
    try {
      return fs.realpathSync(root);
    } catch {
      return null;
    }
  };
  return (entry) => {
    if (entry.method !== 'GET' && entry.method !== 'HEAD') return new Reply(405, { Allow: 'GET,HEAD' }, '');
    if (!entry.path.startsWith(prefix)) return notFound();
    let decoded;
    try {
      decoded = decodeURIComponent(entry.path.slice(prefix.length - 1));
    } catch {
      return notFound();
    }
    if (decoded.includes('\0') || decoded.includes('\\') || decoded.split('/').includes('..')) return notFound();
    const base = realRoot();
    if (!base) return notFound();
    let target = path.join(base, decoded);
    let stat;
    try {
      target = fs.realpathSync(target);
      if (target !== base && !target.startsWith(base + path.sep)) return notFound();
      stat = fs.statSync(target);
    } catch {
      return notFound();
    }
    if (stat.isDirectory()) {
      if (!decoded.endsWith('/')) return new Reply(307, { Location: `${entry.path}/${entry.search}` }, '');
      target = path.join(target, 'index.html');
      try {
        stat = fs.statSync(target);
      } catch {
        return notFound();
      }
    }
    if (!stat.isFile()) return notFound();
    return new Reply(200, { 'Content-Type': contentType(target), 'Cache-Control': 'no-cache' }, fs.readFileSync(target));
  };
}

module.exports = { staticFiles, contentType };
