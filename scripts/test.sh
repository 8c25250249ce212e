#!/usr/bin/env bash
# Builds everything and runs the whole test suite inside its own X server and D-Bus session.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh

# The fuzz targets' build, when it runs beside the tests, ends with the script.
fuzz_build=
stop_tree() {
  local child
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do stop_tree "$child"; done
  kill "$1" 2>/dev/null || true
}

# Tests never touch the machine's own session or settings.
export XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR
scratch=$(mktemp -d /tmp/orvane-tests.XXXXXX)
trap '[ -z "$fuzz_build" ] || stop_tree "$fuzz_build"; rm -rf "$scratch"' EXIT
XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data XDG_CACHE_HOME=$scratch/cache
XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# Software rendering under Xvfb; no accessibility bus to look for.
export WEBKIT_DISABLE_COMPOSITING_MODE=1 GSK_RENDERER=cairo GTK_A11Y=none NO_AT_BRIDGE=1
unset DBUS_SESSION_BUS_ADDRESS

# The fuzz targets (clang only) build while the tests run, at the lowest priority: the tests
# spend most of their time waiting on their engines, so the build takes what they leave.
fuzz_log=$scratch/fuzz-build.log
if command -v clang++ >/dev/null; then
  nice -n 19 bash scripts/fuzz.sh --build-only >"$fuzz_log" 2>&1 &
  fuzz_build=$!
fi

(cd build && xvfb-run -a -s "-screen 0 1600x1000x24" \
  dbus-run-session -- ctest -j4 --output-on-failure --timeout 300 "$@")

# A few seconds of each fuzz target, so that a parser regression shows.
if [ -n "$fuzz_build" ]; then
  status=0
  wait "$fuzz_build" || status=$?
  fuzz_build=
  if [ "$status" -ne 0 ]; then
    cat "$fuzz_log" >&2
    echo "test: building the fuzz targets failed" >&2
    exit "$status"
  fi
  bash scripts/fuzz.sh 3
fi
