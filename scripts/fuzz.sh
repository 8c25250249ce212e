#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for a bounded time from
# its seed corpus. Usage: scripts/fuzz.sh [seconds per target, default 5] [target ...]
# (targets: json status url crawl monitor bridge capture login); `scripts/fuzz.sh --build-only`
# only builds them. Exits non-zero on the first crash; the input that crashed is kept in
# build-fuzz/ as crash-* (or leak-*, timeout-*).
# Long runs: FUZZ_FLAGS adds libFuzzer flags (e.g. "-runs=10000000"), FUZZ_CORPUS names a folder
# that keeps each target's new inputs (FUZZ_CORPUS/<target>) from one run to the next. On a
# shared machine run it as `nice -n 19 bash scripts/fuzz.sh ...`.
set -euo pipefail
cd "$(dirname "$0")/.."
build_only=false
if [ "${1:-}" = --build-only ]; then
  build_only=true
  shift
fi
seconds=${1:-5}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(json status url crawl monitor bridge capture login)

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-fuzz -G Ninja -DORV_BUILD_FUZZ=ON -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" >/dev/null
cmake --build build-fuzz -j2 --target "${targets[@]/#/fuzz_}"
if $build_only; then exit 0; fi

# The engine's targets make a folder per input for their files: in memory where the machine
# has it, since each file written there is synced to disk.
tmproot=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && tmproot=/dev/shm

for t in "${targets[@]}"; do
  # New inputs go to a scratch folder; the seed corpus in the tree stays as it is.
  if [ -n "${FUZZ_CORPUS:-}" ]; then
    scratch=$FUZZ_CORPUS/$t
    mkdir -p "$scratch"
  else
    scratch=$(mktemp -d)
  fi
  files=$(mktemp -d "$tmproot/orvane-fuzz.XXXXXX")
  dict=()
  # Word splitting wanted: several flags in one variable.
  # shellcheck disable=SC2206
  extra=(${FUZZ_FLAGS:-})
  [ "$t" = url ] || dict=(-dict=tests/fuzz/keys.dict)
  echo "fuzz_$t: ${seconds} s"
  status=0
  # The program's own log lines go to stderr on every input: closed (-close_fd_mask=2), while
  # libFuzzer's and the sanitizers' reports still show. An input that takes 30 s is a hang.
  TMPDIR=$files build-fuzz/tests/fuzz/fuzz_$t "$scratch" "tests/fuzz/corpus/$t" "${dict[@]}" \
    -max_total_time="$seconds" -timeout=30 -max_len=65536 -rss_limit_mb=2048 -close_fd_mask=2 \
    -artifact_prefix=build-fuzz/ -print_final_stats=1 "${extra[@]}" || status=$?
  [ -n "${FUZZ_CORPUS:-}" ] || rm -rf "$scratch"
  rm -rf "$files"
  [ "$status" -eq 0 ] || exit "$status"
done
