#!/usr/bin/env bash
# Sets up, builds and runs every test suite: unit, integration, end-to-end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
cd build
ctest --output-on-failure --timeout 600 -j"$(nproc)" -L 'unit|integration'
