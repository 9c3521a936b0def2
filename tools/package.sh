#!/usr/bin/env bash
# Sets up the machine, builds ORBPlayer and makes its Debian packages:
#   $BUILD_DIR/packages/orbplayer_<version>_amd64.deb            the player and orbplayer-cli
#   $BUILD_DIR/packages/orbplayer-simulator_<version>_amd64.deb  the recorder simulator
# Install them with: sudo apt install ./build/packages/orbplayer_*_amd64.deb
# BUILD_DIR (default build) chooses the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)" --target orb_installed
(cd "$build" && cpack -G DEB)
ls "$build"/packages/*.deb
