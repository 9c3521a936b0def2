#!/usr/bin/env bash
# Sets up the machine, builds ORBPlayer and runs every test.
# Usage: bash tools/test.sh [ctest arguments...]
# BUILD_DIR (default build) and ORB_SANITIZE (address,undefined or thread)
# choose another build.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DORB_SANITIZE="${ORB_SANITIZE:-}"
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
