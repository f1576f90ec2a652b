#!/usr/bin/env bash
# Rebuilds the page's four font files and their licence texts from the npm registry packages they
# come from. Run by hand; the results are committed, and nothing at build or test time runs this.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
ui="$here/../../ui"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$work" && npm pack --silent geist@1.7.2 @fontsource/doto@5.3.0 >/dev/null)
mkdir -p "$work/geist" "$work/doto"
tar xzf "$work/geist-1.7.2.tgz" -C "$work/geist"
tar xzf "$work/fontsource-doto-5.3.0.tgz" -C "$work/doto"

fonts="$work/geist/package/dist/fonts"
cp "$fonts/geist-sans/Geist-Regular.ttf" "$ui/font-geist-400.ttf"
cp "$fonts/geist-sans/Geist-SemiBold.ttf" "$ui/font-geist-600.ttf"
cp "$fonts/geist-mono/GeistMono-Regular.ttf" "$ui/font-geist-mono-400.ttf"
# Doto ships as web fonts only; its Latin subset is unwrapped from WOFF back into TrueType.
node "$here/woff-to-ttf.js" "$work/doto/package/files/doto-latin-800-normal.woff" "$ui/font-doto-800.ttf"

cp "$work/geist/package/LICENSE.txt" "$here/licences/Geist-OFL.txt"
cp "$work/doto/package/LICENSE" "$here/licences/Doto-OFL.txt"
