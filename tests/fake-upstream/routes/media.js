// Preview pictures, revision previews and originals, which the page loads as media rather than JSON,
// and the two preview hints the page sends (prepare and promote).
'use strict';
const { gradientPng } = require('../lib/png');
const { hashText } = require('../lib/random');
const { HttpError, bytes } = require('../core/reply');

const MAX_EDGE = { thumbnail: 320, preview: 960 };
const CACHE_LIMIT = 256;
const rendered = new Map(); // shared by every fake in the process: pictures depend only on their key

function colours(fileId) {
  const h = hashText(fileId);
  const dark = [20 + (h & 0x3f), 24 + ((h >> 6) & 0x3f), 30 + ((h >> 12) & 0x3f)];
  const light = [150 + ((h >> 18) & 0x5f), 140 + ((h >> 4) & 0x5f), 110 + ((h >> 10) & 0x5f)];
  return [dark, light];
}

function picture(file, kind) {
  const scale = Math.min(1, MAX_EDGE[kind] / Math.max(file.width, file.height));
  const width = Math.max(1, Math.round(file.width * scale));
  const height = Math.max(1, Math.round(file.height * scale));
  const key = `${file.id}:${kind}:${width}x${height}`;
  let png = rendered.get(key);
  if (!png) {
    png = gradientPng(width, height, ...colours(file.id));
    if (rendered.size >= CACHE_LIMIT) rendered.delete(rendered.keys().next().value);
    rendered.set(key, png);
  }
  return png;
}

const image = (png) => bytes(200, 'image/png', png, { 'Cache-Control': 'private, max-age=3600' });

function findFile(studio, fileId) {
  const found = studio.file(fileId);
  if (!found) throw new HttpError(404, 'Preview missing');
  return found.file;
}

function attachmentName(name) {
  const ascii = name.replace(/[^\x20-\x7e]|["\\]/g, '_');
  return `attachment; filename="${ascii}"; filename*=UTF-8''${encodeURIComponent(name)}`;
}

function routes(router) {
  router.get('/api/quick-preview/:fileId/:kind', async ({ studio, params }) => {
    if (!MAX_EDGE[params.kind]) throw new HttpError(404, 'Preview missing');
    const file = findFile(studio, params.fileId);
    const key = `${file.id}:${params.kind}`;
    if (!studio.previewCache.has(key)) {
      if (studio.options.previewDelayMs) await new Promise((resolve) => setTimeout(resolve, studio.options.previewDelayMs));
      studio.previewCache.add(key);
    }
    return image(picture(file, params.kind));
  });

  router.get('/api/revision-media/:fileId/preview', ({ studio, params }) => image(picture(findFile(studio, params.fileId), 'preview')));

  router.get('/api/original/:fileId', ({ studio, params }) => {
    const file = findFile(studio, params.fileId);
    const name = file.path.split('/').pop();
    const body = ['PNG', 'JPEG', 'TIFF', 'WEBP', 'PSD'].includes(file.format) ? picture(file, 'preview') : Buffer.from(`${file.format} file ${file.id}\n`);
    return bytes(200, 'application/octet-stream', body, { 'Content-Disposition': attachmentName(name) });
  });

  router.post('/api/previews/prepare', ({ studio, body }) => {
    const fileIds = Array.isArray(body?.fileIds) ? body.fileIds.filter((id) => typeof id === 'string') : null;
    if (!fileIds) throw new HttpError(400, 'fileIds must be a list');
    studio.preparedPreviews.push(fileIds);
    return { ok: true, queued: fileIds.filter((id) => !studio.previewCache.has(`${id}:thumbnail`)).length };
  });

  router.post('/api/previews/promote', ({ studio, body }) => {
    if (typeof body?.fileId !== 'string') throw new HttpError(400, 'fileId is required');
    studio.promotedPreviews.push(body);
    return { ok: true };
  });
}

function seed(studio) {
  studio.preparedPreviews = []; // the fileIds lists of every prepare request, in order
  studio.promotedPreviews = []; // the bodies of every promote request, in order
}

module.exports = { routes, seed };
