#!/usr/bin/env bash
# The real player under Xvfb: opens the demo card named on the command line,
# plays until the position has passed 3 seconds of the first recording (the
# window's position traces with ORBPLAYER_TRACE=1), saves a screenshot of
# the screen as <build>/screenshots/program/playing.png, then asks the
# program to close (SIGTERM) and expects it to end by itself with 0.
# The program runs from a folder of its own, so its settings file (beside
# it) is the test's: the map and G-sensor windows open, and the map's
# on-line check asks a web server on this computer (nothing goes to the
# network; the map draws the track without tiles).
#   ProgramScreenshotTest.sh BUILD_DIR
set -euo pipefail

if [[ ${1:-} == --inside ]]; then
    build=$2 work=$3 out=$4
    "$work/bin/orbplayer" --play --card "$work/demo.img" 2>"$work/trace.txt" &
    player=$!
    # The demo card records 30 frames a second: frame 90 is 3 s in.
    reached=no
    for _ in $(seq 1 600); do
        if grep -qE 'OnPlayPos ([9][0-9]|[1-9][0-9]{2,})$' "$work/trace.txt"; then reached=yes; break; fi
        kill -0 "$player" 2>/dev/null || break
        sleep 0.1
    done
    if [[ $reached != yes ]]; then
        echo "the player did not reach frame 90; its trace ends with:" >&2
        tail -20 "$work/trace.txt" >&2
        kill "$player" 2>/dev/null || true
        exit 1
    fi
    ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size 1600x1000 -i "$DISPLAY" -frames:v 1 "$out/playing.png"
    kill -TERM "$player"
    status=0
    wait "$player" || status=$?
    if [[ $status != 0 ]]; then
        echo "the player ended with $status after SIGTERM" >&2
        tail -20 "$work/trace.txt" >&2
        exit 1
    fi
    exit 0
fi

build=$(cd "$1" && pwd)
out=$build/screenshots/program
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/mkcard/mkcard" demo "$work/demo.img" >/dev/null
mkdir -p "$work/bin" "$work/site"
cp "$build/src/gui/orbplayer" "$work/bin/"
python3 -u -m http.server --bind 127.0.0.1 --directory "$work/site" 0 >"$work/site.txt" 2>&1 &
site=$!
trap 'kill $site 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 1 100); do grep -q "Serving HTTP" "$work/site.txt" && break; sleep 0.1; done
port=$(sed -n 's/.*port \([0-9]*\).*/\1/p' "$work/site.txt" | head -1)
printf '[GoogleMap]\r\nEnable=1\r\nShowInfo=0\r\nSite=http://127.0.0.1:%s/\r\n[GSensor]\r\nEnable=1\r\n' "$port" \
    >"$work/bin/Default_Folder.ini"
export ORBPLAYER_TRACE=1 SDL_AUDIODRIVER=dummy QTWEBENGINE_DISABLE_SANDBOX=1
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" --inside "$build" "$work" "$out"
# The screenshot is the whole screen, a PNG independent readers take.
ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$out/playing.png" |
    grep -qx '1600,1000'
echo "screenshot: $out/playing.png"
