#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (clang, AddressSanitizer + UBSan),
# makes their seed corpora with the recorder simulator and runs every target
# for a fixed time on top of its corpus. A crash, a leak, an input that runs
# longer than the per-input time-out, a sanitizer report or a broken check of
# a target fails the script; the input that did it is kept in
# $BUILD_DIR/fuzz-run/findings/<target>/.
#
# Usage: bash tools/ci-fuzz.sh [SECONDS]
#   SECONDS      run time of each target (default: $ORB_FUZZ_SECONDS or 30)
#   BUILD_DIR    build folder (default build-fuzz)
#   ORB_FUZZ_TARGETS  space-separated targets to run (default: all, e.g. "avi_reader settings")
# To reproduce a finding: $BUILD_DIR/fuzz/fuzz_<target> <file>
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build-fuzz}
seconds=${1:-${ORB_FUZZ_SECONDS:-30}}
per_input_timeout=10

# The same configuration as tools/ci-sanitizers.sh address,undefined, so that
# BUILD_DIR=build-asan reuses its libraries.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DORB_FUZZ=ON -DORB_SANITIZE=address,undefined
cmake --build "$build" --target orb_fuzzers -j "$(nproc)"

run=$build/fuzz-run
rm -rf "$run"
mkdir -p "$run"
"$build/fuzz/orb_fuzz_seeds" "$run/seeds"

# The targets write their scratch files (card images, settings files) to
# TMPDIR: a memory file system where there is one, so that fsync costs nothing.
scratch_parent=/tmp
if [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch_parent=/dev/shm; fi
scratch=$(mktemp -d "$scratch_parent/orb-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

targets=${ORB_FUZZ_TARGETS:-$(ls "$run/seeds")}
failed=()
for target in $targets; do
  mkdir -p "$run/corpus/$target" "$run/findings/$target"
  log=$run/$target.log
  echo "fuzz: $target for ${seconds}s"
  if TMPDIR=$scratch "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout="$per_input_timeout" \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$run/findings/$target/" \
      "$run/corpus/$target" "$run/seeds/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
    echo "fuzz: $target passed: $runs runs, $cov, $(ls "$run/corpus/$target" | wc -l) corpus files"
  else
    echo "fuzz: $target FAILED; the end of its log ($log):"
    tail -40 "$log"
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: failed targets: ${failed[*]} (inputs in $run/findings/)"
  exit 1
fi
echo "fuzz: all targets passed"
