// The sample studio's worlds: the controlled vocabulary per list field, the people, and the fixed
// choice lists that the page offers. Values are stored as the studio stores them (lower-case
// hyphenated terms, people and places as written).
'use strict';

// The 32 list fields that the image record edits, in its display order, with their terms.
const TERMS = {
  universes: ['hollowfen', 'saltmere', 'ember-reach'],
  categories: ['creature', 'character', 'environment', 'prop', 'key-art', 'interface'],
  productSlugs: ['hollowfen-board-game', 'saltmere-online', 'ember-reach-novels'],
  campaigns: ['spring-tide-launch', 'winter-lantern', 'founders-edition'],
  phases: ['exploration', 'pre-production', 'production', 'post-launch'],
  deliverables: ['key-art', 'social-post', 'card-illustration', 'box-cover', 'storyboard-panel'],
  programs: ['artist-residency', 'lore-bible'],
  expansions: ['deepwater', 'ashfall'],
  components: ['card-front', 'box-lid', 'rulebook', 'map-tile'],
  gameModes: ['solo', 'co-op', 'versus'],
  channels: ['social', 'storefront', 'newsletter', 'trailer'],
  venues: ['velmora-expo', 'harbour-con'],
  publications: ['artbook-volume-one', 'studio-zine'],
  intents: ['pitch', 'reference', 'final', 'marketing'],
  interviewees: ['Ilse Marrow', 'Dov Kettering'],
  guests: ['Pell Ashgrove', 'Nia Sorrel'],
  artists: ['Ilse Marrow', 'Tomas Wren', 'Ada Quillfeather', 'Rhun Calloway', 'Sefa Ondine', 'Brannoc Hale'],
  studios: ['Velmora Studio', 'Lanternfish Collective', 'Greyquill Atelier'],
  species: ['moss-drake', 'sea-serpent', 'lantern-moth', 'thornback-boar', 'glass-heron', 'ember-fox', 'reed-sprite'],
  characters: ['Captain Ysolde', 'Old Marrick', 'Wren Tallow', 'The Salt Queen'],
  environments: ['marsh', 'harbour', 'cliffside', 'forest', 'cavern', 'old-town'],
  locations: ['Hollowfen Marsh', 'Saltmere Harbour', 'Ember Reach', 'Velmora Old Town'],
  objects: ['lantern-buoy', 'sky-barge', 'reed-boat', 'bell-tower'],
  materials: ['brass', 'driftwood', 'sea-glass', 'moss'],
  fauna: ['marsh-crane', 'tide-crab', 'fen-otter'],
  flora: ['lantern-reed', 'salt-pine', 'ember-fern'],
  groups: ['tide-wardens', 'lamplighters-guild'],
  lore: ['the-long-tide', 'first-lantern', 'ashfall-accord'],
  colors: ['teal', 'amber', 'moss-green', 'slate', 'coral', 'ink-black'],
  styles: ['painterly', 'ink-and-wash', 'cel-shaded', 'graphic-flat', 'pixel'],
  techniques: ['digital-painting', 'watercolour', 'pencil', '3d-paintover', 'photo-bashing'],
  objectives: ['pitch-deck', 'product-packaging', 'social-campaign', 'worldbuilding'],
};

// Values of the list keys that have no vocabulary of their own.
const FREE_LISTS = {
  projects: ['hollowfen', 'saltmere', 'ember-reach'],
  products: ['Hollowfen: The Board Game', 'Saltmere Online', 'Ember Reach Novels'],
  platforms: ['print', 'web', 'mobile'],
  tags: ['hero-shot', 'work-in-progress', 'night', 'daylight', 'portrait', 'landscape', 'sketch', 'final'],
};

// Every list key of the catalogue, in the page's order.
const LIST_KEYS = [
  'favoritedBy', 'universes', 'categories', 'productSlugs', 'campaigns', 'phases', 'deliverables', 'programs',
  'expansions', 'components', 'gameModes', 'channels', 'venues', 'publications', 'intents', 'interviewees',
  'guests', 'locations', 'fauna', 'flora', 'objects', 'materials', 'groups', 'lore', 'species', 'environments',
  'characters', 'colors', 'styles', 'objectives', 'artists', 'studios', 'projects', 'products', 'techniques',
  'platforms', 'tags', 'kind',
];

const OPTIONS = {
  creationOrigin: ['', 'AI', '100% human', 'Human + AI'],
  status: ['Unreviewed', 'Work in progress', 'In review', 'Changes requested', 'Approved', 'Rejected', 'Archived'],
  kind: [
    'Unclassified', 'Species art', 'Character art', 'Environment design', 'Motion trial', 'Advertisement', 'Graphic',
    'Storyboard', 'Keyframe', 'Map', 'Logo / wordmark', 'Book cover', 'Product mockup', 'Reference', 'Documentation',
    'Flora design',
  ],
  milestoneRelation: ['', 'Before', 'After', 'At'],
  applicability: ['Project specific', 'Reusable'],
  quality: ['Unrated', 'Exploration', 'Production', 'Hero'],
  performance: ['Untested', 'In testing', 'Proven', 'Underperformed'],
};

const MILESTONES = ['Alpha build', 'Kickstarter launch', 'Print proof', 'Expo reveal'];

// The studio's members, one per role. The first names of the first three name the shared lists.
const MEMBERS = [
  { id: 'u-olvar', name: 'Olvar Renn', role: 'admin' },
  { id: 'u-kesp', name: 'Kesp Varro', role: 'librarian' },
  { id: 'u-thiane', name: 'Thiane Morrow', role: 'reviewer' },
  { id: 'u-ivo', name: 'Ivo Petrel', role: 'contributor' },
  { id: 'u-mara', name: 'Mara Quill', role: 'viewer' },
];
const SHARED_LISTS = ['Olvar', 'Kesp', 'Thiane'];

const TITLE_NOUNS = [
  'study', 'keyframe', 'turnaround', 'sketch', 'colour pass', 'key art', 'card illustration', 'concept',
  'storyboard', 'lighting pass', 'silhouette sheet', 'paintover',
];

module.exports = { TERMS, FREE_LISTS, LIST_KEYS, OPTIONS, MILESTONES, MEMBERS, SHARED_LISTS, TITLE_NOUNS };
