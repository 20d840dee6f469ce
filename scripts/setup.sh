#!/usr/bin/env bash
# Installs everything the launcher needs to build, run and test on Debian 12.
# Idempotent: packages already present are not asked for again.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  # toolchain
  g++ cmake ninja-build pkg-config git ca-certificates
  # libraries of the native core
  libcurl4-openssl-dev nlohmann-json3-dev libzip-dev libssl-dev libbrotli-dev
  libspdlog-dev libfmt-dev libsodium-dev libarchive-dev libsecret-1-dev libtomlplusplus-dev
  # window and web view
  libgtk-3-dev libwebkit2gtk-4.1-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  xvfb xauth openbox webkit2gtk-driver dbus dbus-x11 gnome-keyring minisign curl libxtst-dev
  # front-end tests (Playwright drives Debian's chromium)
  chromium
)
# The tests compile a small Java program; any JDK on the PATH will do.
command -v javac >/dev/null || APT_PACKAGES+=(default-jdk-headless)
# Node.js and npm may come from elsewhere than Debian; a working one is enough.
command -v node >/dev/null && command -v npm >/dev/null || APT_PACKAGES+=(nodejs npm)

missing=()
for pkg in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The front end's build tool (Vite 8) needs Node.js 20.19+, 22.12+ or 23+; without
# it the launcher would embed only its fallback page, so stop here and say so.
node_fits() {  # node_fits VERSION: 0 when vMAJOR.MINOR.PATCH is one Vite accepts
  local v=${1#v} major minor
  major=${v%%.*}; minor=${v#*.}; minor=${minor%%.*}
  [[ $major =~ ^[0-9]+$ && $minor =~ ^[0-9]+$ ]] || return 1
  ((major == 20 && minor >= 19)) || ((major == 22 && minor >= 12)) || ((major > 22))
}
node_version=$(node --version 2>/dev/null || true)
if ! node_fits "$node_version"; then
  echo "setup: the front end needs Node.js 20.19 or newer on the 20 line, 22.12 or newer on the 22 line," >&2
  echo "setup: or 23 and later, with npm (Node.js 21 is refused);" >&2
  echo "setup: found ${node_version:-no node on the PATH}. Install a current Node.js LTS (for example" >&2
  echo "setup: from nodejs.org or NodeSource; Debian 12's own nodejs is too old), then run this again." >&2
  exit 1
fi

# Front-end packages, when the front end exists and its lock file changed.
if [ -f frontend/package-lock.json ]; then
  stamp=frontend/node_modules/.zl-lock-stamp
  if [ ! -f "$stamp" ] || ! cmp -s frontend/package-lock.json "$stamp"; then
    (cd frontend && npm ci --no-audit --no-fund --loglevel=error)
    cp frontend/package-lock.json "$stamp"
  fi
fi
