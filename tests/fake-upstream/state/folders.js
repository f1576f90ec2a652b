// The server's browse roots and the folders under them, as the folder browser walks them. Folders are
// kept by their full path; a listing's entries are in the server's fixed order.
'use strict';

const MIB = 1024 * 1024;
const day = (n) => `2026-${String(1 + (n % 10)).padStart(2, '0')}-${String(1 + (n % 27)).padStart(2, '0')}T10:00:00Z`;
const file = (name, size, n) => ({ name, isDir: false, size, mtime: day(n) });
const dir = (name, n) => ({ name, isDir: true, size: 0, mtime: day(n) });

// The sample tree: two roots, one of them deeper, with files of every kind the browser tells apart.
function sampleTree() {
  return {
    roots: [
      { name: 'Art', path: '/share/Art' },
      { name: 'Incoming', path: '/share/Incoming' },
    ],
    folders: {
      '/share/Art': [
        dir('Characters', 1), dir('Environments', 2), dir('Empty', 3),
        file('cover.JPG', 1572864, 4), file('palette.png', 1024, 5), file('README', 1023, 6), file('.png', 12, 7),
        file('brief.pdf', 3 * MIB + 512 * 1024, 8),
      ],
      '/share/Art/Characters': [dir('Sketches', 9), file('hero.psd', 184 * MIB, 10), file('villain.png', 6 * MIB, 11), file('turnaround.mov', 2.5 * 1024 * MIB, 12)],
      '/share/Art/Characters/Sketches': [file('pose-01.jpg', 880 * 1024, 13), file('pose-02.jpg', 910 * 1024, 14)],
      '/share/Art/Environments': [file('harbour.tif', 96 * MIB, 15), file('market.webp', 2 * MIB, 16), file('scene.blend', 40 * MIB, 17)],
      '/share/Art/Empty': [],
      '/share/Incoming': [file('drop-01.png', 4 * MIB, 18), file('drop-02.png', 5 * MIB, 19), file('drop-03.png', 6 * MIB, 20)],
    },
  };
}

class FolderTree {
  constructor({ roots, folders }) {
    this.roots = roots.map((root) => ({ ...root }));
    this.folders = new Map(Object.entries(folders).map(([path, entries]) => [path, entries.map((e) => ({ ...e }))]));
    this.ingested = new Map(); // full path -> asset id
  }

  // Replaces the browse roots ({name, path} each).
  setRoots(roots) {
    this.roots = roots.map((root) => ({ ...root }));
  }

  // Puts a folder's listing: entries {name, isDir?, size?, mtime?} in the order the server answers.
  put(path, entries) {
    this.folders.set(path, entries.map((e) => ({ isDir: false, size: 0, mtime: day(0), ...e })));
  }

  // A requested path in the server's form: "/"-separated, no trailing "/", or an error text with its
  // status when it climbs, lies outside every root or names nothing.
  normalise(path) {
    if (typeof path !== 'string' || path === '') return { status: 400, text: 'path is required' };
    const parts = path.replace(/\\/g, '/').split('/');
    if (parts.some((part) => part === '..' || part === '.')) return { status: 403, text: `Path is outside the browse roots: ${path}` };
    const clean = parts.length > 1 ? parts.filter((part, i) => i === 0 || part !== '').join('/') || '/' : path;
    const inside = this.roots.some((root) => clean === root.path || clean.startsWith(root.path.endsWith('/') ? root.path : `${root.path}/`));
    if (!inside) return { status: 403, text: `Path is outside the browse roots: ${path}` };
    return { path: clean };
  }

  listing(path) {
    return this.folders.get(path) || null;
  }

  // The entry at a full path, or null.
  entry(path) {
    const cut = path.lastIndexOf('/');
    if (cut < 0) return null;
    const parent = this.folders.get(cut === 0 ? '/' : path.slice(0, cut));
    return parent ? parent.find((e) => e.name === path.slice(cut + 1)) || null : null;
  }
}

module.exports = { FolderTree, sampleTree };
