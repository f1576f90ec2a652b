// Export jobs of the signed-in account: the preflight over a basket, creating a ZIP job, its
// progress, cancelling it, its staging (opening, deleting) and the archive it builds.
//
// Jobs move on by themselves, one step per listing of the owner's jobs after the one that first
// showed them: queued -> building -> ready or failed (building lasts `exportBuildingReads` listings,
// 1 by default), cancelling -> cancelled. With the studio option `exportProgress: 'manual'` they move
// only when a test calls `studio.advanceExport(id)`.
'use strict';
const crypto = require('node:crypto');
const { HttpError, bytes } = require('../core/reply');
const { signedIn } = require('../state/roles');
const { HOSTILE_URL } = require('../state/hostile');
const { zipStored } = require('../lib/zip');

const MODES = Object.freeze(['preview', 'original', 'pdf']);
const FORMATS = Object.freeze({ jpeg: 'jpg', webp: 'webp', png: 'png' });
const EDGES = Object.freeze([1280, 1600, 2000]);
const FINISHED = new Set(['ready', 'failed', 'cancelled']);
const MAX_IDS = 100;
const MAX_PDFS = 10;
const MAX_BYTES = 2 * 1024 ** 3;
const DAY_MS = 24 * 3600 * 1000;

const clone = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
const isRecord = (value) => Boolean(value) && typeof value === 'object' && !Array.isArray(value);
const basename = (path) => String(path).split(/[\\/]/).pop();
const sha256 = (text) => crypto.createHash('sha256').update(text).digest('hex');
// A stable number from 0 to 1 for a text, so sizes differ between files but never between runs.
const spread = (text) => parseInt(sha256(text).slice(0, 8), 16) / 0xffffffff;

// The current revision's files of an asset that are its sources (not flattened previews).
function sourceFiles(record) {
  const current = record.revisions[0]?.id;
  const files = record.files.filter((f) => f.revision_id === current && f.role !== 'Flattened preview');
  return files.length ? files : record.files.slice(0, 1);
}

function jobsOf(studio, userId) {
  if (!studio.exportJobs.has(userId)) studio.exportJobs.set(userId, []);
  return studio.exportJobs.get(userId);
}

function findJob(studio, user, id) {
  const job = typeof id === 'string' ? jobsOf(studio, user.id).find((j) => j.id === id) : null;
  if (!job) throw new HttpError(404, 'Export not found');
  return job;
}

// The job as GET /api/exports lists it.
function view(job) {
  const out = { id: job.id, count: job.count, mode: job.mode, state: job.state, created: job.created, expires: job.expires };
  for (const key of ['zipBytes', 'url', 'error', 'receipt']) if (job[key] !== undefined) out[key] = clone(job[key]);
  return out;
}

function checkRequest(studio, body) {
  if (!isRecord(body)) throw new HttpError(400, 'Send a JSON object.');
  const { ids, mode, options, contactSheet } = body;
  if (!Array.isArray(ids) || !ids.every((id) => typeof id === 'string')) throw new HttpError(400, 'ids must be a list of asset ids');
  if (ids.length < 1 || ids.length > MAX_IDS) throw new HttpError(400, `An export holds 1 to ${MAX_IDS} images.`);
  if (!MODES.includes(mode)) throw new HttpError(400, 'mode must be preview, original or pdf');
  if (mode === 'pdf' && ids.length > MAX_PDFS) throw new HttpError(400, `PDF optimization takes at most ${MAX_PDFS} documents.`);
  if (!isRecord(options)) throw new HttpError(400, 'options must be an object');
  if (!Object.hasOwn(FORMATS, options.format)) throw new HttpError(400, 'format must be jpeg, webp or png');
  if (!EDGES.includes(options.maxEdge)) throw new HttpError(400, 'maxEdge must be 1280, 1600 or 2000');
  const target = options.targetMB;
  if (typeof target !== 'number' || !(target >= 0.1 && target <= 10)) throw new HttpError(400, 'targetMB must be a number from 0.1 to 10');
  if (typeof contactSheet !== 'boolean') throw new HttpError(400, 'contactSheet must be true or false');
  if (mode === 'original') {
    const total = ids.reduce((sum, id) => sum + (studio.entry(id) ? sourceFiles(studio.entry(id).record).reduce((s, f) => s + f.bytes, 0) : 0), 0);
    if (total > MAX_BYTES) throw new HttpError(400, `An export holds at most 2 GiB; these originals need ${(total / 1024 ** 3).toFixed(2)} GiB.`);
  }
}

function createJob(studio, user, { ids, mode, options, contactSheet }) {
  const n = ++studio.sequence.exportJob;
  const created = studio.now + n * 60000;
  const job = {
    id: `exp-${String(n).padStart(3, '0')}`,
    count: ids.length,
    mode,
    state: 'queued',
    created: new Date(created).toISOString(),
    expires: new Date(created + DAY_MS).toISOString(),
    request: clone({ ids, options, contactSheet }),
    listed: false,
    buildingFor: 0,
  };
  jobsOf(studio, user.id).unshift(job);
  return job;
}

function receiptFile(studio, record, job) {
  const file = sourceFiles(record)[0];
  const { options } = job.request;
  const key = `${file.id}:${job.mode}:${JSON.stringify(options)}`;
  const base = basename(file.path).replace(/\.[^.]*$/, '');
  const entry = { name: basename(file.path), bytes: file.bytes, metadataVersion: record.version, sourceFileId: file.id, sha256: sha256(key) };
  if (job.mode === 'preview') {
    const scale = Math.min(1, options.maxEdge / Math.max(file.width || 1, file.height || 1));
    entry.name = `${base}.${FORMATS[options.format]}`;
    entry.bytes = Math.round(options.targetMB * 1e6 * (0.55 + 0.4 * spread(key)));
    entry.exportDimensions = { width: Math.round((file.width || 1) * scale), height: Math.round((file.height || 1) * scale) };
  } else if (job.mode === 'pdf') {
    const helped = spread(key) < 0.6;
    entry.name = `${base}.pdf`;
    entry.bytes = helped ? Math.round(file.bytes * 0.4) : file.bytes;
    entry.pdfOptimization = { status: helped ? 'Optimized · text and vector pages kept' : 'Original retained · recompression did not help' };
  }
  return entry;
}

// The job's outcome once built: every asset must still exist, and a PDF job needs PDFs.
function finish(studio, job) {
  const entries = job.request.ids.map((id) => ({ id, entry: studio.entry(id) }));
  const gone = entries.find((e) => !e.entry);
  const notPdf = job.mode === 'pdf' && entries.find((e) => e.entry && sourceFiles(e.entry.record)[0].format !== 'PDF');
  if (gone || notPdf) {
    job.state = 'failed';
    job.error = gone ? `${gone.id} is no longer in the catalog.` : `${notPdf.entry.record.metadata.title} is not a PDF document.`;
    return;
  }
  const files = entries.map((e) => receiptFile(studio, e.entry.record, job));
  if (job.mode === 'preview' && job.request.contactSheet) {
    files.push({ name: 'contact-sheet-01.jpg', bytes: 850000 + files.length * 1000, exportDimensions: { width: 2480, height: 3508 }, sha256: sha256(`${job.id}:contact`) });
  }
  job.state = 'ready';
  job.receipt = { files };
  job.zipBytes = files.reduce((sum, f) => sum + f.bytes, 0) + 98 * files.length + 22;
  job.url = studio.options.hostile ? HOSTILE_URL : `/api/exports/${encodeURIComponent(job.id)}/archive`;
}

// One step of a job's life.
function advance(studio, job) {
  if (job.state === 'queued') {
    job.state = 'building';
  } else if (job.state === 'building') {
    job.buildingFor += 1;
    if (job.buildingFor >= (studio.options.exportBuildingReads ?? 1)) finish(studio, job);
  } else if (job.state === 'cancelling') {
    job.state = 'cancelled';
  }
  return job.state;
}

// The archive's bytes: a small stand-in file per delivered file and the receipt.
function archiveOf(job) {
  const files = job.receipt.files.map((f) => ({ name: f.name, data: `Sample export of ${f.name} (${f.bytes} bytes in the receipt)\n` }));
  files.push({ name: 'receipt.json', data: `${JSON.stringify(job.receipt, null, 2)}\n` });
  return zipStored(files);
}

function preflightItem(studio, id) {
  const entry = studio.entry(id);
  if (!entry) return { id, missing: true };
  const { record } = entry;
  const item = {
    id,
    title: record.metadata.title,
    artists: [...record.metadata.artists],
    status: record.metadata.status,
    paths: sourceFiles(record).map((f) => f.path),
  };
  if (record.sourceState?.state) item.sourceState = record.sourceState.state;
  return item;
}

function routes(router) {
  router.get('/api/exports', ({ studio }) => {
    const user = signedIn(studio);
    const jobs = jobsOf(studio, user.id);
    for (const job of jobs) {
      if (job.listed && studio.options.exportProgress !== 'manual') advance(studio, job);
      job.listed = true;
    }
    return { jobs: jobs.map(view) };
  });

  router.get('/api/exports/preflight', ({ studio, query }) => {
    signedIn(studio);
    let ids;
    try {
      ids = JSON.parse(query.get('ids') ?? '');
    } catch {
      throw new HttpError(400, 'ids must be a JSON list of asset ids');
    }
    if (!Array.isArray(ids) || !ids.every((id) => typeof id === 'string')) throw new HttpError(400, 'ids must be a JSON list of asset ids');
    if (ids.length > MAX_IDS) throw new HttpError(400, `The selection check covers at most ${MAX_IDS} images.`);
    return { items: ids.map((id) => preflightItem(studio, id)) };
  });

  router.post('/api/exports/create', ({ studio, body }) => {
    const user = signedIn(studio);
    checkRequest(studio, body);
    return { ok: true, id: createJob(studio, user, body).id };
  });

  router.post('/api/exports/cancel', ({ studio, body }) => {
    const job = findJob(studio, signedIn(studio), body?.id);
    if (job.state !== 'queued' && job.state !== 'building') throw new HttpError(409, `This export is ${job.state} and cannot be cancelled.`);
    job.state = 'cancelling';
    return { ok: true };
  });

  router.post('/api/exports/open', ({ studio, body }) => {
    const user = signedIn(studio);
    const job = findJob(studio, user, body?.id);
    if (user.studio) throw new HttpError(403, 'Staging opens only on the studio server’s own desktop.');
    if (!job.url) throw new HttpError(409, 'This export has no staging folder.');
    studio.openedStaging.push(job.id);
    return { ok: true };
  });

  router.post('/api/exports/remove', ({ studio, body }) => {
    const user = signedIn(studio);
    const job = findJob(studio, user, body?.id);
    if (!FINISHED.has(job.state)) throw new HttpError(409, 'Cancel the export before deleting its staging.');
    const jobs = jobsOf(studio, user.id);
    jobs.splice(jobs.indexOf(job), 1);
    return { ok: true };
  });

  router.get('/api/exports/:id/archive', ({ studio, params }) => {
    const job = findJob(studio, signedIn(studio), params.id);
    if (job.state !== 'ready') throw new HttpError(404, 'This export has no archive.');
    return bytes(200, 'application/zip', archiveOf(job), { 'Content-Disposition': `attachment; filename="nesk-export-${job.id}.zip"` });
  });
}

function seed(studio) {
  studio.exportJobs = new Map(); // member id -> export jobs, newest first
  studio.sequence.exportJob = 0;
  studio.openedStaging = []; // job ids whose staging folder the server was asked to open
  // Creates a job as POST /api/exports/create would (for the signed-in member unless `userId`).
  studio.createExport = (request, userId = studio.user?.id) => {
    const user = studio.members.find((m) => m.id === userId);
    const body = { options: { format: 'jpeg', maxEdge: 2000, targetMB: 2 }, contactSheet: false, mode: 'preview', ...request };
    checkRequest(studio, body);
    return createJob(studio, user, body).id;
  };
  // Moves a job one step on; returns its new state.
  studio.advanceExport = (id) => {
    for (const jobs of studio.exportJobs.values()) {
      const job = jobs.find((j) => j.id === id);
      if (job) return advance(studio, job);
    }
    throw new Error(`no export ${id}`);
  };
}

module.exports = { routes, seed };
