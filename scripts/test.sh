#!/usr/bin/env bash
# Builds everything and runs the whole test suite inside its own X server and D-Bus session.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh

# Tests never touch the machine's own session or settings.
export XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR
scratch=$(mktemp -d /tmp/orvane-tests.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data XDG_CACHE_HOME=$scratch/cache
XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# Software rendering under Xvfb; no accessibility bus to look for.
export WEBKIT_DISABLE_COMPOSITING_MODE=1 GSK_RENDERER=cairo GTK_A11Y=none NO_AT_BRIDGE=1
unset DBUS_SESSION_BUS_ADDRESS

cd build
xvfb-run -a -s "-screen 0 1600x1000x24" \
  dbus-run-session -- ctest -j4 --output-on-failure --timeout 300 "$@"

# A few seconds of each fuzz target, so that a parser regression shows (clang only).
cd ..
if command -v clang++ >/dev/null; then bash scripts/fuzz.sh 3; fi
