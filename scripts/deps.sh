# Installs what the build, the tests and the program need when it is missing.
# Sourced by scripts/test and scripts/run; safe to run again.

nesk_debian_packages=(
  build-essential cmake pkg-config git ca-certificates
  libboost1.81-dev libnghttp2-dev libcurl4-openssl-dev nlohmann-json3-dev libbrotli-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libgtest-dev libgmock-dev libbenchmark-dev
  libglib2.0-dev libgdk-pixbuf-2.0-dev zlib1g-dev
  xvfb xauth dbus dbus-x11 xdg-utils at-spi2-core xdotool
  chromium nghttp2-client curl nodejs
)

nesk_missing_packages() {
  local p
  for p in "${nesk_debian_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || printf '%s\n' "$p"
  done
}

nesk_install_debian() {
  local missing=() p
  for p in $(nesk_missing_packages); do
    # Node.js from another source than Debian serves as well, as long as node and npm work.
    if [ "$p" = nodejs ] && command -v node >/dev/null && command -v npm >/dev/null; then continue; fi
    missing+=("$p")
  done
  if [[ " ${missing[*]} " == *" nodejs "* ]]; then missing+=(npm); fi
  [ "${#missing[@]}" -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

nesk_install_npm() {
  local root=$1
  if [ ! -d "$root/node_modules/@playwright/test" ] \
     || [ "$root/package-lock.json" -nt "$root/node_modules/.package-lock.json" ]; then
    (cd "$root" && npm ci --no-audit --no-fund --loglevel=error)
  fi
}

nesk_build() {
  local root=$1 build=$2
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --parallel "$(nproc)"
}
