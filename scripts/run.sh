#!/usr/bin/env bash
# Builds the shell and starts it against the stand-in service, with a fresh data folder.
# Extra arguments go to the shell (for example --hidden). ORV_RUN_NO_BUILD=1 skips the build
# (build/ already holds the shell and the stand-in).
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${ORV_RUN_NO_BUILD:-}" = 1 ] || bash scripts/build.sh

data=$(mktemp -d /tmp/orvane-data.XXXXXX)
version=dev
./build/orvane-devservice --data "$data" --version "$version" --scenario devservice/scenarios/demo.json &
service=$!
trap 'kill "$service" 2>/dev/null; wait "$service" 2>/dev/null || true' EXIT

for _ in $(seq 100); do [ -s "$data/.port" ] && break; sleep 0.05; done
port=$(cat "$data/.port")
echo "run: stand-in service on http://127.0.0.1:$port/, data folder $data" >&2

# The platforms' back offices come from the stand-in, https included: it is the proxy, and
# the shell trusts its certificate for the platforms' host names (a development option).
export http_proxy="http://127.0.0.1:$port" https_proxy="http://127.0.0.1:$port"
export no_proxy=127.0.0.1,localhost
export ORV_DEV_TLS_CERT="$data/.tls-cert.pem"

prefix=()
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  prefix=(dbus-run-session --)
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display here, so the shell runs under a virtual X server (Xvfb)" >&2
  export WEBKIT_DISABLE_COMPOSITING_MODE=1 GSK_RENDERER=cairo
  prefix=(xvfb-run -a -s "-screen 0 1600x1000x24" "${prefix[@]}")
fi
# A restart from the menu starts the shell again on its own: run-shell.sh waits for that one too,
# so that the stand-in (and the virtual display) stays for it.
"${prefix[@]}" bash scripts/run-shell.sh "$data" "./build/智能Orvane窗口" "http://127.0.0.1:$port/" "$data" "$version" "$@"
