// The sample studio: the in-memory state behind the fake upstream server, built from a seed so that
// the same options always give the same studio. Route modules read and change it; each module may
// also add state of its own through its `seed` hook (see routes/README.md).
'use strict';
const { createRandom } = require('../lib/random');
const { textDecorator, HOSTILE_URL } = require('./hostile');
const V = require('./vocabulary');

const DEFAULTS = {
  seed: 20261117,
  assets: 320, // number of assets of the 'studio' catalogue
  catalogue: 'studio', // 'studio', 'demo' or 'empty'
  pageSize: 48,
  maxLimit: 500,
  hostile: false,
  role: 'admin', // the signed-in member's role (or set `user` to a member id)
  user: null,
  teamSignIn: false, // team sign-in enabled: accounts are studio accounts and may sign out
  signInAnswer: 'page', // POST /login leads back with a page that moves on ('page') or a 302 on the server's own origin ('redirect')
  meShape: 'wrapped', // GET /api/me answers {user, users, studio} ('wrapped') or the record alone ('record')
  facetForm: 'strings', // facet entries as plain strings ('strings'), {value, count} ('objects') or both forms in turn ('mixed')
  strictFilters: false, // unknown catalogue keys answer 400 instead of being ignored
  sourceRoots: ['\\\\art-nas\\Art', '/Volumes/Backup/Art'],
  cachedShare: 0.65, // share of thumbnails the server already holds at start
  previewDelayMs: 0, // time the server takes to make a preview it does not hold yet
};

const NON_VISUAL_FORMATS = ['ZIP', 'OTF', 'BLEND', 'FBX', 'TXT'];
const SOURCE_STATES = ['changed', 'missing', 'quarantined', 'offline', 'queued', 'settling', 'running', 'failed'];
const SIZES = [[4000, 3000], [3000, 4000], [1920, 1080], [2480, 3508], [3000, 3000], [5120, 2160], [1600, 2400]];

const formatsFor = (kind) =>
  ({
    'Motion trial': ['MP4', 'MOV'],
    Storyboard: ['PDF', 'PNG'],
    'Logo / wordmark': ['AI', 'SVG', 'EPS'],
    Documentation: ['PDF', 'INDD'],
    Advertisement: ['PSD', 'JPEG', 'MP4'],
  })[kind] || ['PSD', 'PSD', 'PNG', 'JPEG', 'TIFF', 'PSB', 'WEBP'];

const LAYERED = new Set(['PSD', 'PSB', 'AI', 'INDD', 'TIFF']);
const EXTENSION = { JPEG: 'jpg', TIFF: 'tif' };
const titleCase = (value) =>
  value
    .split(/[-_\s]+/)
    .filter(Boolean)
    .map((part) => part[0].toUpperCase() + part.slice(1).toLowerCase())
    .join(' ');
const slug = (text) => text.toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-|-$/g, '');
const clone = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

class Studio {
  constructor(options = {}, modules = []) {
    this.options = { ...DEFAULTS, ...options };
    this.random = createRandom(this.options.seed);
    this.text = textDecorator(this.options.hostile);
    this.now = Date.parse('2026-11-17T09:00:00Z');
    this.assets = new Map();
    this.previewCache = new Set(); // "<fileId>:<kind>" the server already holds
    this.stars = new Map(); // member id -> set of asset ids
    this.sequence = { asset: 0, file: 0, revision: 0, collection: 0 };
    this.seedMembers();
    this.seedVocabulary();
    if (this.options.catalogue !== 'empty') {
      for (let i = 0; i < this.options.assets; i++) this.seedAsset();
    }
    this.seedCollections();
    this.seedStars();
    for (const module of modules) module.seed?.(this, { random: this.random, text: this.text, options: this.options });
  }

  // ---- members and identity ----

  seedMembers() {
    const { teamSignIn } = this.options;
    this.members = V.MEMBERS.map((m) => ({ ...m, name: this.text(m.name), studio: teamSignIn }));
    this.teamSignIn = teamSignIn;
    this.meShape = this.options.meShape;
    this.currentUserId = this.options.user || this.members.find((m) => m.role === this.options.role)?.id || null;
  }

  get user() {
    return this.members.find((m) => m.id === this.currentUserId) || null;
  }

  // Signs in the member with this id, role or name; null signs everybody out of the page's identity.
  signInAs(who) {
    const member = who === null ? null : this.members.find((m) => m.id === who || m.role === who || m.name === who);
    if (who !== null && !member) throw new Error(`no member ${who}`);
    this.currentUserId = member ? member.id : null;
    return member;
  }

  starsOf(userId) {
    if (!this.stars.has(userId)) this.stars.set(userId, new Set());
    return this.stars.get(userId);
  }

  // ---- vocabulary ----

  seedVocabulary() {
    // Each stored value is decorated once, so assets, facets and terms agree in hostile mode too.
    this.values = {};
    for (const [field, names] of Object.entries({ ...V.TERMS, ...V.FREE_LISTS })) {
      this.values[field] = names.map((name) => this.text(name));
    }
    this.terms = [];
    for (const field of Object.keys(V.TERMS)) {
      this.values[field].forEach((name, i) => {
        const plain = V.TERMS[field][i];
        const aliases = plain.includes('-') ? [plain.replace(/-/g, ' ')] : [];
        this.terms.push({
          id: `term-${field}-${i + 1}`,
          field,
          name,
          aliases: aliases.map((a) => this.text(a)),
          definition: this.text(`${titleCase(plain)} as the studio uses it in ${field}.`),
          ...(i === 0 ? { key: `${field}.${slug(plain)}` } : {}),
        });
      });
    }
  }

  // ---- catalogue ----

  seedAsset(overrides = {}) {
    const r = this.random;
    const n = ++this.sequence.asset;
    const demo = this.options.catalogue === 'demo';
    const nonVisual = !demo && r.chance(0.06);
    const kind = nonVisual ? r.pick(['Unclassified', 'Reference']) : r.pick(V.OPTIONS.kind);
    const list = (field, min, max) => r.some(this.values[field], r.int(min, max));
    const species = list('species', 0, 2);
    const characters = list('characters', 0, 1);
    const locations = list('locations', 0, 1);
    const plainSpecies = species[0] ? V.TERMS.species[this.values.species.indexOf(species[0])].replace(/-/g, ' ') : null;
    const subject = plainSpecies && plainSpecies[0].toUpperCase() + plainSpecies.slice(1);
    const plainTitle = `${subject || r.pick(['Saltmere harbour', 'Hollowfen', 'Ember Reach', 'Lantern market', 'Old town'])} ${r.pick(V.TITLE_NOUNS)}`;
    const title = this.text(plainTitle);
    const project = r.pick(this.values.projects);
    // Artwork dates fall on the first of a month, so many assets share one and order needs a tie rule.
    const created = `${r.int(2019, 2026)}-${String(r.int(1, 10)).padStart(2, '0')}-01`;
    const metadata = {
      title,
      kind,
      status: r.weighted([['Unreviewed', 3], ['Work in progress', 3], ['In review', 2], ['Changes requested', 1], ['Approved', 4], ['Rejected', 0.5], ['Archived', 0.5]]),
      completion: r.chance(0.15) ? null : r.int(0, 20) * 5,
      creationOrigin: r.pick(V.OPTIONS.creationOrigin),
      created,
      milestone: r.chance(0.3) ? this.text(r.pick(V.MILESTONES)) : '',
      milestoneRelation: '',
      applicability: r.pick(V.OPTIONS.applicability),
      quality: r.pick(V.OPTIONS.quality),
      performance: r.pick(V.OPTIONS.performance),
      evidence: r.chance(0.1) ? (this.options.hostile ? HOSTILE_URL : `https://evidence.velmora.example/${n}`) : '',
      notes: r.chance(0.3) ? this.text('Reviewed at the Thursday crit; keep the palette.') : '',
      favoritedBy: r.chance(0.2) ? r.some(V.SHARED_LISTS, r.int(1, 2)) : [],
      sceneSummary: '',
      subjects: species.map((s) => ({ species: s, count: r.chance(0.5) ? r.int(1, 4) : null })),
      reviewedFields: [],
    };
    if (metadata.milestone) metadata.milestoneRelation = r.pick(['Before', 'After', 'At']);
    for (const field of V.LIST_KEYS) {
      if (field === 'favoritedBy' || field === 'kind') continue;
      metadata[field] = [];
    }
    Object.assign(metadata, {
      species,
      characters,
      locations,
      artists: r.chance(0.1) ? [] : list('artists', 1, 2),
      studios: list('studios', 0, 1),
      styles: list('styles', 1, 2),
      colors: list('colors', 1, 3),
      environments: list('environments', 0, 2),
      techniques: list('techniques', 0, 2),
      tags: list('tags', 1, 3),
      projects: [project],
      universes: [this.values.universes[this.values.projects.indexOf(project)] || project],
      phases: list('phases', 0, 1),
      deliverables: list('deliverables', 0, 1),
      intents: list('intents', 0, 1),
      platforms: list('platforms', 0, 2),
    });
    if (r.chance(0.25)) Object.assign(metadata, { objects: list('objects', 1, 2), materials: list('materials', 0, 2), fauna: list('fauna', 0, 1), flora: list('flora', 0, 1), lore: list('lore', 0, 1), groups: list('groups', 0, 1) });
    if (r.chance(0.2)) Object.assign(metadata, { campaigns: list('campaigns', 1, 1), channels: list('channels', 1, 2), components: list('components', 0, 1), gameModes: list('gameModes', 0, 1), products: list('products', 0, 1) });
    if (r.chance(0.1)) Object.assign(metadata, { categories: list('categories', 1, 1), productSlugs: list('productSlugs', 1, 1), programs: list('programs', 0, 1), expansions: list('expansions', 0, 1), venues: list('venues', 0, 1), publications: list('publications', 0, 1), interviewees: list('interviewees', 0, 1), guests: list('guests', 0, 1), objectives: list('objectives', 1, 1) });

    const id = this.options.hostile && n % 50 === 7 ? `ast-${n}"'><b>` : `ast-${String(n).padStart(4, '0')}`;
    const record = { id, version: r.int(1, 4), metadata, revisions: [], files: [] };
    const visual = !nonVisual;
    let mediaFileId = null;
    if (demo) {
      record.demo = true;
      record.revisions.push({ id: `rev-${++this.sequence.revision}`, label: 'v1', created: `${created}T09:00:00Z`, note: '' });
    } else {
      record.source = this.text(r.pick(['Art NAS', 'Art NAS', 'Backup drive']));
      const revisions = r.weighted([[1, 5], [2, 3], [3, 2]]);
      const [width, height] = r.pick(SIZES);
      const format = nonVisual ? r.pick(NON_VISUAL_FORMATS) : r.pick(formatsFor(kind));
      const folder = `/share/Art/${titleCase(V.FREE_LISTS.projects[this.values.projects.indexOf(project)] || 'misc')}/${slug(kind)}`;
      for (let v = revisions; v >= 1; v--) {
        const revisionId = `rev-${++this.sequence.revision}`;
        record.revisions.push({ id: revisionId, label: `v${v}`, created: `${created}T${String(8 + v).padStart(2, '0')}:00:00Z`, note: v === revisions ? '' : this.text(`Revision ${v} before the colour pass`) });
        const base = `${slug(plainTitle)}-${n}_v${v}`;
        const primary = this.makeFile(revisionId, format, `${folder}/${base}.${(EXTENSION[format] || format).toLowerCase()}`, width, height, v);
        record.files.push(primary);
        if (LAYERED.has(format) && r.chance(0.7)) {
          record.files.push(this.makeFile(revisionId, 'PNG', `${folder}/.previews/${base}.png`, width, height, v, 'Flattened preview'));
        }
      }
      if (r.chance(0.03)) record.files[record.files.length - 1].quarantinePath = `/share/Art/.quarantine/${record.files[record.files.length - 1].id}`;
      const current = record.files.filter((f) => f.revision_id === record.revisions[0].id);
      const pictured = current.find((f) => f.role === 'Flattened preview') || current[0];
      const supported = visual && !['PSB', 'INDD', 'EPS'].includes(pictured.format) && r.chance(0.95);
      if (supported) {
        mediaFileId = pictured.id;
        if (r.chance(this.options.cachedShare)) this.previewCache.add(`${pictured.id}:thumbnail`);
        if (r.chance(0.3)) this.previewCache.add(`${pictured.id}:preview`);
      }
      if (r.chance(0.08)) record.sourceState = { state: r.pick(SOURCE_STATES) };
      if (r.chance(0.25)) record.suggestions = r.some(this.values.species, r.int(1, 3)).map((value) => ({ field: 'species', value }));
      if (r.chance(0.4)) record.metadataApproval = { state: r.pick(['verified', 'pending']) };
    }
    const entry = { record, visual, mediaFileId, order: n };
    Object.assign(entry.record, overrides.record || {});
    Object.assign(entry.record.metadata, overrides.metadata || {});
    this.assets.set(record.id, entry);
    return entry;
  }

  makeFile(revisionId, format, path, width, height, generation, role) {
    const r = this.random;
    const megabytes = { PSD: [40, 300], PSB: [300, 900], MP4: [20, 500], MOV: [40, 800], TIFF: [30, 200] }[format] || [1, 20];
    return {
      id: `f${String(++this.sequence.file).padStart(5, '0')}`,
      revision_id: revisionId,
      role: role || (format === 'PSD' || format === 'PSB' ? 'Layered source' : 'Master file'),
      format,
      bytes: r.int(megabytes[0], megabytes[1]) * 1024 * 1024 + r.int(0, 1023),
      path: this.text(path),
      layered: LAYERED.has(format) && !role ? 1 : format === 'PNG' ? 0 : null,
      quarantinePath: '',
      protected: r.chance(0.1),
      revisionPreview: role === 'Flattened preview',
      width,
      height,
      mtime: `2026-${String(r.int(1, 10)).padStart(2, '0')}-${String(r.int(1, 28)).padStart(2, '0')}T10:00:00Z`,
      generation,
    };
  }

  seedCollections() {
    this.collections = [
      { name: 'Approved Hollowfen art', filters: { visual: 'true', preview: 'all', status: 'Approved', projects: this.values.projects[0] } },
      { name: 'Moss drakes in review', filters: { visual: 'true', preview: 'all', status: 'In review', species: this.values.species[0] } },
      { name: 'Night scenes', filters: { visual: 'true', preview: 'all', tags: this.values.tags[2] } },
    ].map((c) => ({ id: `col-${++this.sequence.collection}`, name: this.text(c.name), filters: c.filters }));
  }

  seedStars() {
    const ids = this.list().map((e) => e.record.id);
    for (const member of this.members) {
      for (const id of this.random.some(ids, member.role === 'viewer' ? 0 : this.random.int(4, 18))) this.starsOf(member.id).add(id);
    }
  }

  // Every asset that is not removed, in the order they were added.
  list() {
    return [...this.assets.values()].filter((e) => !e.removed).sort((a, b) => a.order - b.order);
  }

  entry(id) {
    const entry = this.assets.get(id);
    return entry && !entry.removed ? entry : null;
  }

  // Adds one asset (newest artwork date unless overridden), as if the server indexed it just now.
  addAsset({ metadata = {}, record = {} } = {}) {
    return this.seedAsset({ metadata: { created: '2026-11-16', ...metadata }, record }).record.id;
  }

  // Changes an asset as a write by someone else would: merges the metadata and bumps `version` by 1.
  updateAsset(id, metadata = {}) {
    const entry = this.entry(id);
    if (!entry) throw new Error(`no asset ${id}`);
    Object.assign(entry.record.metadata, clone(metadata));
    entry.record.version += 1;
    return entry.record.version;
  }

  file(fileId) {
    for (const entry of this.assets.values()) {
      const file = entry.record.files.find((f) => f.id === fileId);
      if (file) return { file, entry };
    }
    return null;
  }

  // The asset as the server answers it to `user`: stars and preview state are read at answer time.
  view(entry, user = this.user) {
    const record = clone(entry.record);
    record.files.forEach((f) => delete f.generation);
    record.starred = user ? this.starsOf(user.id).has(record.id) : false;
    if (entry.mediaFileId) {
      const { file } = this.file(entry.mediaFileId);
      const query = `?v=${file.generation}`;
      record.media = {
        thumbnail: `/api/quick-preview/${file.id}/thumbnail${query}`,
        thumbnailCached: this.previewCache.has(`${file.id}:thumbnail`),
        preview: `/api/quick-preview/${file.id}/preview${query}`,
        width: file.width,
        height: file.height,
      };
      if (file.format === 'PDF') record.media.documentNote = this.text('PDF document · first page shown');
    }
    return record;
  }
}

module.exports = { Studio, DEFAULTS, titleCase };
