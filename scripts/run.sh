#!/usr/bin/env bash
# Sets up, builds and starts the release launcher (no automation, no test-only
# commands, built into build-release/).
#   --standin   the stand-in launcher of the test tree against the loopback fake
#               back end with the demo accounts (scripts/standin_session.sh),
#               with its own HOME
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--standin" ]; then
  shift
  bash scripts/build.sh
  exec bash scripts/standin_session.sh "$@"
fi
bash scripts/build.sh release
exec build-release/zarvo-launcher "$@"
