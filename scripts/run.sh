#!/usr/bin/env bash
# Sets up, builds and starts the release launcher (no automation, no test-only commands).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh release
exec build-release/zarvo-launcher "$@"
