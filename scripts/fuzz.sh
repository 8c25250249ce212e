#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for a bounded time from
# its seed corpus. Usage: scripts/fuzz.sh [seconds per target, default 5] [target ...]
# (targets: json status url). Exits non-zero on the first crash; the input that crashed is
# kept in build-fuzz/ as crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(json status url)

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-fuzz -G Ninja -DORV_BUILD_FUZZ=ON -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" >/dev/null
cmake --build build-fuzz -j2 --target "${targets[@]/#/fuzz_}"

for t in "${targets[@]}"; do
  # New inputs go to a scratch folder; the seed corpus in the tree stays as it is.
  scratch=$(mktemp -d)
  echo "fuzz_$t: ${seconds} s"
  status=0
  build-fuzz/tests/fuzz/fuzz_$t "$scratch" "tests/fuzz/corpus/$t" -max_total_time="$seconds" \
    -max_len=65536 -rss_limit_mb=2048 -artifact_prefix=build-fuzz/ -print_final_stats=1 || status=$?
  rm -rf "$scratch"
  [ "$status" -eq 0 ] || exit "$status"
done
