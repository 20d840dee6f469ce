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

# Front-end packages, when the front end exists and its lock file changed.
if [ -f frontend/package-lock.json ]; then
  stamp=frontend/node_modules/.zl-lock-stamp
  if [ ! -f "$stamp" ] || ! cmp -s frontend/package-lock.json "$stamp"; then
    (cd frontend && npm ci --no-audit --no-fund --loglevel=error)
    cp frontend/package-lock.json "$stamp"
  fi
fi
