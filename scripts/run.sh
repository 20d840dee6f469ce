#!/usr/bin/env bash
# Sets up, builds and starts the launcher.
#   --standin   the stand-in launcher against the loopback fake back end with the
#               demo accounts (scripts/standin_session.sh), with its own HOME
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
if [ "${1:-}" = "--standin" ]; then
  shift
  exec bash scripts/standin_session.sh "$@"
fi
exec build/zarvo-launcher "$@"
