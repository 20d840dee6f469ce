#!/usr/bin/env bash
# Runs build/zarvo-launcher-standin against loopback stand-ins: the fake back end
# on 127.0.0.1:8080 with the demo accounts, zl-standin for the game vendor's
# services and Modrinth, and a Secret Service of its own. Everything lives under
# build/standin-session (its own HOME, XDG folders, session bus and the fake
# back end's state), so the user's own launcher data and stored session stay
# untouched, and the next run finds the accounts, tokens and what the player
# did. Closing the window ends the stand-ins. Called by `scripts/run.sh --standin`
# after the build.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
root=$repo/build/standin-session

if [ "${ZL_STANDIN_INSIDE:-}" != 1 ]; then
  for tool in dbus-run-session gnome-keyring-daemon gdbus node; do
    command -v "$tool" >/dev/null || { echo "run --standin: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
  done
  for program in build/zarvo-launcher-standin build/tests/zl-standin; do
    [ -x "$program" ] || { echo "run --standin: $program is missing (a build with tests makes it)" >&2; exit 1; }
  done
  mkdir -p "$root/home" "$root/run"
  chmod 700 "$root/run"
  export HOME=$root/home XDG_RUNTIME_DIR=$root/run
  export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
  unset DBUS_SESSION_BUS_ADDRESS
  export NO_AT_BRIDGE=1
  export ZL_STANDIN_INSIDE=1
  exec dbus-run-session -- bash "$0" "$@"
fi

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

# Waits until FILE has a line starting with WORD, or gives up after 30 s.
wait_for_line() {
  local file=$1 word=$2 pid=$3
  for _ in $(seq 300); do
    grep -q "^$word" "$file" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "run --standin: $(basename "$file" .log) did not start:" >&2
  cat "$file" >&2
  return 1
}

node frontend/tests/backend/main.mjs --port 8080 --state "$root/backend-state.json" >"$root/backend.log" 2>&1 &
pids+=($!)
# When it does not start, its log says why (a taken port, a state file it cannot use).
wait_for_line "$root/backend.log" "fake back end listening" "$!" || exit 1
# Fills only an empty back end: a saved state is kept.
node frontend/tests/backend/demo_seed.mjs http://127.0.0.1:8080

# Made afresh each run, so the tree always matches the zl-standin just built.
rm -rf "$root/fixtures"
build/tests/zl-standin --generate "$root/fixtures" >/dev/null
rm -f "$root/standin.in"
mkfifo "$root/standin.in"
exec 3<>"$root/standin.in"
# The same address every run: the version files the launcher saved name it.
last_origin=$(grep -o 'http://127\.0\.0\.1:[0-9]*' "$root/vendor-endpoints.json" 2>/dev/null | head -n 1 || true)
build/tests/zl-standin --fixtures "$root/fixtures" --endpoints-out "$root/vendor-endpoints.json" \
  --port-file "$root/vendor-port" <&3 >"$root/standin.log" 2>&1 &
pids+=($!)
wait_for_line "$root/standin.log" "ready " "$!"
# A new address (the kept port replaced, or its file deleted): the version files that name the
# old one are removed, so the launcher fetches them again from here.
origin=$(sed -n 's/^ready //p' "$root/standin.log" | head -n 1)
versions="$HOME/Library/Application Support/Zarvo/versions"
if [ -n "$last_origin" ] && [ "$last_origin" != "$origin" ] && [ -d "$versions" ]; then
  { grep -rlZF --include='*.json' "$last_origin/" "$versions" || true; } | xargs -0 -r rm -f --
fi
# The back end and its update check go to the fake back end too: nothing leaves the machine.
node -e '
  const fs = require("node:fs");
  const endpoints = JSON.parse(fs.readFileSync(process.argv[1], "utf8"));
  endpoints.backend = "http://127.0.0.1:8080";
  fs.writeFileSync(process.argv[2], JSON.stringify(endpoints, null, 2) + "\n");
' "$root/vendor-endpoints.json" "$root/endpoints.json"

# The demo keyring's password is made once and kept beside it, so a stored
# session survives the next run; it guards only fake tokens of the fake back end.
password_file=$root/keyring-password
if [ ! -s "$password_file" ]; then
  (umask 077 && head -c 18 /dev/urandom | base64 >"$password_file")
fi
gnome-keyring-daemon --unlock --components=secrets --daemonize <"$password_file" >/dev/null
gdbus wait --session --timeout 15 org.freedesktop.secrets

echo "run --standin: demo accounts Steve / zarvo123, Alex (no password yet: any password, then set one)," \
  "ZarvoAdmin / admin123, Notch_fan / zarvo123; delete build/standin-session to start afresh"
status=0
ZARVO_ENDPOINTS_FILE=$root/endpoints.json build/zarvo-launcher-standin "$@" || status=$?
exit "$status"
