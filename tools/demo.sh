#!/usr/bin/env bash
# Sets up the machine, builds ORBPlayer, makes a demo card with the recorder
# simulator and lists it (the player window that will open it is being built).
# BUILD_DIR (default build) chooses the build folder; the demo card is
# written to $BUILD_DIR/demo-card.img (a sparse 4 GiB image).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)" --target mkcard orbplayer-cli

card="$build/demo-card.img"
"$build/tools/mkcard/mkcard" demo "$card"
"$build/src/cli/orbplayer-cli" list "$card"
