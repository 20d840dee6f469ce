#!/usr/bin/env bash
# Sets up, builds and runs every test suite: unit, integration, end-to-end, front end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
(cd build && ctest --output-on-failure --timeout 600 -j"$(nproc)" -L 'unit|integration')
# Front end: logic and components (Vitest), then the built bundle in chromium.
cd frontend
npm test --silent
npm run --silent test:playwright
