// The studio service's work: its status (GET /api/operations), preview preparation (GET
// /api/previews/status), the service actions (POST /api/operations) and the export of metadata
// sidecars (POST /api/sidecars). Curators see and run everything; other roles get the health line
// alone and are refused the actions.
'use strict';
const { HttpError } = require('../core/reply');
const { CURATORS, signedIn, requireRole } = require('../state/roles');

const ACTIONS = Object.freeze(['pause', 'resume', 'scan', 'retry', 'backup']);

const isCurator = (user) => CURATORS.includes(user.role);
const count = (items, test) => items.reduce((n, item) => n + (test(item) ? 1 : 0), 0);

// The figures that follow the catalogue are read at answer time; the rest is the service's own state.
function statusOf(studio) {
  const service = studio.operations;
  const entries = studio.list();
  const files = entries.flatMap((e) => e.record.files);
  const failures = service.failures.map((f) => ({ ...f }));
  return {
    health: studio.service.health,
    offline: studio.service.offline,
    readyPreviewCount: count([...studio.previewCache], (key) => key.endsWith(':thumbnail')),
    counts: {
      indexed: entries.length,
      queued: service.queued,
      settling: service.settling,
      failed: failures.length,
      changed: count(entries, (e) => e.record.sourceState?.state === 'changed'),
      unsupported: count(entries, (e) => !e.mediaFileId),
    },
    enabled: service.enabled,
    paused: service.paused,
    processing: service.processing,
    scanning: service.scanning,
    inventoryCount: files.length,
    protectedRevisions: count(files, (f) => f.protected),
    backupDestination: service.backupDestination,
    offMachineBackupConfigured: service.offMachineBackupConfigured,
    lastScan: service.lastScan,
    lastBackup: service.lastBackup,
    lastError: service.lastError,
    failures,
    artifactBackup: { ...service.artifactBackup },
    fingerprints: { hashed: service.hashed, total: files.length, failures: service.hashFailures },
    configuredRoots: [...service.configuredRoots],
    roots: service.roots.map((r) => ({ ...r })),
    sourceCounts: service.sourceCounts.map((r) => ({ ...r })),
    limitations: [...service.limitations],
  };
}

function warmingOf(studio) {
  const cached = [...studio.previewCache];
  const warming = studio.warming;
  return {
    thumbnails: count(cached, (key) => key.endsWith(':thumbnail')),
    details: count(cached, (key) => key.endsWith(':preview')),
    checked: count(studio.list(), (e) => Boolean(e.mediaFileId)),
    waiting: warming.waiting,
    retrying: warming.retrying,
    storagePaused: warming.storagePaused,
  };
}

function runAction(studio, action) {
  const service = studio.operations;
  if (action === 'pause') service.paused = true;
  else if (action === 'resume') service.paused = false;
  else if (action === 'scan') service.lastScan = studio.tick();
  else if (action === 'backup') service.lastBackup = studio.tick();
  else if (action === 'retry') {
    service.queued += service.failures.length;
    service.failures = [];
  }
  service.actions.push(action);
}

function routes(router) {
  // A member who is not a curator sees whether the service is well, not its inner workings.
  router.get('/api/operations', ({ studio }) => {
    const user = signedIn(studio);
    const status = statusOf(studio);
    if (isCurator(user)) return status;
    return { health: status.health, offline: status.offline, counts: {}, configuredRoots: [], limitations: [] };
  });

  router.get('/api/previews/status', ({ studio }) => {
    signedIn(studio);
    return { warming: warmingOf(studio) };
  });

  router.post('/api/operations', ({ studio, body }) => {
    requireRole(studio, CURATORS, 'Only librarians and administrators can run service operations.');
    const action = body?.action;
    if (!ACTIONS.includes(action)) throw new HttpError(400, `Unknown service action: ${action}`);
    runAction(studio, action);
    return { ok: true, action };
  });

  router.post('/api/sidecars', ({ studio, body }) => {
    requireRole(studio, CURATORS, 'Only librarians and administrators can export sidecars.');
    if (!body || typeof body !== 'object' || Array.isArray(body) || Object.keys(body).length) {
      throw new HttpError(400, 'The sidecar export takes no options.');
    }
    const written = studio.list().filter((e) => !e.record.demo).length;
    studio.operations.sidecarExports.push(written);
    return { count: written };
  });
}

function seed(studio, { text, options }) {
  // Each folder name is decorated once, so that its state and counts name it the same way.
  const roots = (options.sourceRoots || []).map((r) => text(r));
  const sample = studio.list().filter((e) => e.record.files.length);
  const failed = sample.slice(0, 2).map((e, i) => ({
    path: e.record.files[0].path,
    reason: text(i === 0 ? 'Preview decoder ran out of memory on a 900 MB layer stack' : 'File is locked by another program'),
  }));
  studio.operations = {
    enabled: roots.length > 0,
    paused: false,
    processing: true,
    scanning: false,
    queued: 14,
    settling: 3,
    backupDestination: text('\\\\art-nas\\Backups\\Rovov'),
    offMachineBackupConfigured: true,
    lastScan: '2026-11-17T08:42:00Z',
    lastBackup: '2026-11-17T03:00:00Z',
    lastError: '',
    failures: failed,
    artifactBackup: { complete: false, checked: 1180, total: 1240, failed: 3, error: '' },
    hashed: Math.max(0, sample.length * 2 - 5),
    hashFailures: 1,
    configuredRoots: [...roots],
    roots: roots.map((path, i) => ({ path, state: i === 0 ? 'online' : 'offline' })),
    sourceCounts: roots.length ? [{ root: roots[0], count: sample.length, state: 'indexed' }, { root: roots[0], count: 14, state: 'queued' }] : [],
    limitations: [
      text('Layered sources larger than 2 GB are inventoried without a preview.'),
      text('Video previews show the first frame only.'),
    ],
    actions: [], // every action run, in order
    sidecarExports: [], // the count answered for each export
  };
  studio.warming = { waiting: 6, retrying: 1, storagePaused: false };
}

module.exports = { routes, seed };
