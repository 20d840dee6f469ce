#!/usr/bin/env bash
# Configures and builds everything into build/ (after set-up): the test tree,
# with the tests, the window's automation mode and the test-only commands.
# With "release": the release launcher alone into build-release/, without them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if [ "${1:-}" = release ]; then
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZL_BUILD_TESTS=OFF -DZL_BUILD_BENCH=OFF >/dev/null
  cmake --build build-release --target zarvo-launcher
else
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build
fi
