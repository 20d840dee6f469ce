#!/usr/bin/env bash
# Sets up, builds and runs every test suite: unit, integration, end-to-end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
(cd build && ctest --output-on-failure --timeout 600 -j"$(nproc)" -L 'unit|integration')
# The real window: each test starts its own Xvfb display with openbox and a
# session bus, WebKitWebDriver and the launcher; they run one at a time.
(cd build && ctest --output-on-failure --timeout 600 -L e2e)
# Front end: logic and components (Vitest), then the built bundle in chromium.
cd frontend
npm test --silent
npm run --silent test:playwright
