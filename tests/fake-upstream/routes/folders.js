// The folder browser's endpoints: browse roots, folder listings, previews of files and the ingest of
// files into the catalogue. Failures answer plain text, which the page shows as it comes.
'use strict';
const { gradientPng } = require('../lib/png');
const { hashText } = require('../lib/random');
const { plain, bytes } = require('../core/reply');
const { FolderTree, sampleTree } = require('../state/folders');

const PREVIEWABLE = new Set(['jpg', 'jpeg', 'png', 'webp', 'gif', 'bmp', 'tif', 'tiff', 'svg', 'psd', 'psb', 'pdf', 'ai', 'eps', 'indd', 'tga', 'avif', 'ico', 'mp4', 'mov', 'mkv', 'webm', 'avi']);
const FORMAT = { jpg: 'JPEG', jpeg: 'JPEG', tif: 'TIFF' };
const PICTURED = new Set(['PNG', 'JPEG', 'WEBP', 'TIFF', 'PSD', 'GIF', 'BMP']);

const extension = (name) => {
  const dot = name.lastIndexOf('.');
  return dot < 1 ? '' : name.slice(dot + 1).toLowerCase();
};

// Finds the file at a full path: {path, entry} or {error} as one ingest entry reports it.
function lookUp(tree, path) {
  if (typeof path !== 'string') return { error: 'path must be a text' };
  const found = tree.normalise(path);
  if (found.text) return { error: found.text };
  const entry = tree.entry(found.path);
  if (!entry) return { error: `No such file: ${path}` };
  if (entry.isDir) return { error: `${path} is a folder` };
  if (!PREVIEWABLE.has(extension(entry.name))) return { error: `Unsupported file type: ${entry.name}` };
  return { path: found.path, entry };
}

// The catalogue asset for a file: the one an earlier ingest made, else a new one at version 1 whose
// only file is this one.
function assetFor(studio, tree, path, entry) {
  const known = tree.ingested.get(path);
  if (known && studio.entry(known)) return known;
  const id = studio.addAsset({ metadata: { title: entry.name } });
  const asset = studio.entry(id);
  const ext = extension(entry.name);
  const format = FORMAT[ext] || ext.toUpperCase();
  const revision = { id: `rev-${++studio.sequence.revision}`, label: 'v1', created: '2026-11-17T09:00:00Z', note: '' };
  const made = studio.makeFile(revision.id, format, path, 1600, 1200, 1, 'Master file');
  made.path = path;
  made.bytes = entry.size;
  asset.record.revisions = [revision];
  asset.record.files = [made];
  asset.record.version = 1;
  asset.mediaFileId = PICTURED.has(format) ? made.id : null;
  tree.ingested.set(path, id);
  return id;
}

function routes(router) {
  router.get('/api/fs/roots', ({ studio }) => ({ roots: studio.folders.roots.map((root) => ({ ...root })) }));

  router.get('/api/fs/list', ({ studio, query }) => {
    const tree = studio.folders;
    const found = tree.normalise(query.get('path'));
    if (found.text) return plain(found.status, found.text);
    const entries = tree.listing(found.path);
    if (!entries) return plain(404, `No such folder: ${found.path}`);
    return { path: found.path, entries: entries.map((e) => ({ ...e })) };
  });

  router.get('/api/fs/preview', ({ studio, query }) => {
    const tree = studio.folders;
    const found = tree.normalise(query.get('path'));
    if (found.text) return plain(found.status, found.text);
    const entry = tree.entry(found.path);
    if (!entry || entry.isDir) return plain(404, `No such file: ${found.path}`);
    if (!PREVIEWABLE.has(extension(entry.name))) return plain(415, `No preview for ${entry.name}`);
    const h = hashText(found.path);
    const png = gradientPng(48, 48, [30 + (h & 0x3f), 30 + ((h >> 6) & 0x3f), 40], [150 + ((h >> 12) & 0x5f), 130, 110 + ((h >> 18) & 0x5f)]);
    return bytes(200, 'image/png', png, { 'Cache-Control': 'private, max-age=3600' });
  });

  router.post('/api/fs/ingest', ({ studio, body }) => {
    const user = studio.user;
    if (!user) return plain(401, 'No account is signed in');
    if (user.role === 'viewer') return plain(403, 'Viewers cannot add files to the catalogue.');
    if (!body || !Array.isArray(body.paths) || body.paths.length === 0) return plain(400, 'paths must be a non-empty list');
    const tree = studio.folders;
    const assets = body.paths.map((path) => {
      const found = lookUp(tree, path);
      return found.error ? { error: found.error } : { assetId: assetFor(studio, tree, found.path, found.entry) };
    });
    return { assets };
  });
}

// Every studio gets the sample tree; `browseRoots: 'none'` starts it without roots. Root names are
// the server's own texts, so hostile mode decorates them.
function seed(studio, { text, options }) {
  const tree = new FolderTree(sampleTree());
  tree.setRoots(options.browseRoots === 'none' ? [] : tree.roots.map((root) => ({ ...root, name: text(root.name) })));
  studio.folders = tree;
}

module.exports = { routes, seed };
