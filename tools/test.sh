#!/usr/bin/env bash
# Sets up the machine, builds ORBPlayer and runs every test, in this order;
# any failure fails the script:
#   1. set-up: tools/setup.sh installs what is missing;
#   2. the engine tests under AddressSanitizer + UBSan, then under
#      ThreadSanitizer (tools/ci-sanitizers.sh; build-asan, build-tsan);
#   3. the fuzz targets of fuzz/, built on the AddressSanitizer build's
#      libraries and run for ORB_FUZZ_SECONDS (default 30) seconds each
#      (tools/ci-fuzz.sh);
#   4. last, the normal build of everything and the whole test suite, so that
#      the output ends with ctest's summary line.
# Usage: bash tools/test.sh [ctest arguments for stage 4...]
#   ORB_QUICK=1   skips stages 2 and 3 (a developer's quick run)
#   BUILD_DIR     build folder of stage 4 (default build)
#   ORB_SANITIZE  builds stage 4 with this sanitizer (address,undefined or
#                 thread) and skips stages 2 and 3
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh

if [ "${ORB_QUICK:-0}" != 1 ] && [ -z "${ORB_SANITIZE:-}" ]; then
  BUILD_DIR=build-asan bash tools/ci-sanitizers.sh address,undefined
  BUILD_DIR=build-tsan bash tools/ci-sanitizers.sh thread
  BUILD_DIR=build-asan bash tools/ci-fuzz.sh "${ORB_FUZZ_SECONDS:-30}"
fi

build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DORB_SANITIZE="${ORB_SANITIZE:-}"
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
