#!/usr/bin/env bash
# Builds the engine's test programs with a sanitizer and runs them with ctest.
#
# Usage: bash tools/ci-sanitizers.sh SANITIZERS [ctest arguments...]
#   SANITIZERS   address,undefined or thread (as for -DORB_SANITIZE)
#   BUILD_DIR    build folder (default build-asan or build-tsan)
#
# The engine tests are the test programs (orb_test) of every tests/ folder
# whose CMakeLists.txt names neither Qt nor orbplayer: the tests of the
# window and of the command-line tool are left to the normal build (the
# window's tests, labelled "gui", are registered without their programs
# being built, so ctest leaves that label out). Under
# ThreadSanitizer the tests labelled "realtime" (playback paced by the wall
# clock, which the sanitizer slows down many times) are left out unless
# ORB_TSAN_REALTIME=1.
set -euo pipefail
cd "$(dirname "$0")/.."

sanitizers=${1:?usage: bash tools/ci-sanitizers.sh address,undefined|thread [ctest arguments...]}
shift
case "$sanitizers" in
  thread) build=${BUILD_DIR:-build-tsan} ;;
  *) build=${BUILD_DIR:-build-asan} ;;
esac

targets=()
for list in tests/*/CMakeLists.txt; do
  if grep -qE 'Qt|orbplayer' "$list"; then continue; fi
  while read -r target; do targets+=("$target"); done < <(sed -n 's/^ *orb_test( *\([A-Za-z0-9_]*\).*/\1/p' "$list")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "sanitizers: no engine test program found" >&2
  exit 1
fi
echo "sanitizers ($sanitizers): ${targets[*]}"

# clang builds sanitized code more than twice as fast as gcc. With
# AddressSanitizer the build also configures the fuzz targets (ORB_FUZZ), so
# that tools/ci-fuzz.sh can build them on the same libraries.
compilers=()
fuzz=()
if command -v clang++ >/dev/null; then
  compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
  if [ "$sanitizers" = address,undefined ]; then fuzz=(-DORB_FUZZ=ON); fi
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORB_SANITIZE="$sanitizers" "${compilers[@]}" "${fuzz[@]}"
cmake --build "$build" --target "${targets[@]}" -j "$(nproc)"

exclude='_NOT_BUILT$'
label_exclude=gui
if [ "$sanitizers" = thread ] && [ "${ORB_TSAN_REALTIME:-0}" != 1 ]; then label_exclude='gui|realtime'; fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -E "$exclude" -LE "$label_exclude" "$@"
