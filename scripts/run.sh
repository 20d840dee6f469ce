#!/usr/bin/env bash
# Sets up, builds and starts the launcher.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
exec build/zarvo-launcher "$@"
