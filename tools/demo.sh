#!/usr/bin/env bash
# Sets up the machine, builds ORBPlayer, makes a demo card with the recorder
# simulator and opens the player on it.
# BUILD_DIR (default build) chooses the build folder; the demo card is
# written to $BUILD_DIR/demo-card.img (a sparse 4 GiB image). On a machine
# without a display the player runs once on a virtual one (Xvfb), playing
# the card through its view sizes and tool windows, and screenshots of it are
# saved.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)" --target mkcard orbplayer-cli orbplayer

card="$build/demo-card.img"
"$build/tools/mkcard/mkcard" demo "$card"
"$build/src/cli/orbplayer-cli" list "$card"

if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
  exec "$build/src/gui/orbplayer" --card "$card"
fi

cat <<TEXT

No display here. To see the player, run it on a machine with a desktop:
  $build/src/gui/orbplayer --card $card
or on a virtual display, for example:
  xvfb-run -a -s "-screen 0 1600x1000x24" $build/src/gui/orbplayer --play --card $card
Now playing the demo card on a virtual display...
TEXT
bash tests/gui/ProgramScreenshotTest.sh "$build" english
