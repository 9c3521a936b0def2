#!/usr/bin/env bash
# The real player under Xvfb, driven as a user drives it (xdotool clicks and
# keys), with a screenshot of the screen at each state, saved as
# <build>/screenshots/program/<name>.png:
#
# On a 1600 x 1000 screen, the demo card named on the command line, playing,
# with the map and G-sensor windows (English):
#   playing         view size 2, map and G-sensor docked, 3 s into the card
#   medium          view size 1 (its button), both docked
#   large           view size 0: both tool windows undocked beside the window
#   map-floating    view size 2 again, the map undocked by a double-click on it
#   full-screen     a double-click on the video; Escape comes back
#   colour-adjust   the colour adjust panel beside the window (button 1127)
#   about           the About dialog from the video's menu
# On the same screen in Russian (the language stored in the settings), a
# card with one drive: no GPS fix for its first 5 s, hard braking at 8 s,
# ten G-sensor samples a second (the curves follow the cursor):
#   ru-gps-no-fix   2 s in: the GPS panel without a fix
#   ru-follow-1     the fix, 7 s in
#   ru-follow-2     in the braking, 9 s in
#   ru-follow-3     12 s in: the cursor further right
#   ru-medium       view size 1
# On a 1024 x 768 and a 1024 x 600 screen, the demo card:
#   screen-1024x768 the G-sensor strip under the map in the right column
#   screen-1024x600 a grid 60 pixels shorter (after the small-screen notice)
#
# Every step waits for what it needs (a trace line, a window of a size, a
# number of frames played); the program's position traces come with
# ORBPLAYER_TRACE=1. Each run ends with SIGTERM, and the program must end by
# itself with 0. The program runs from a folder of its own, so its settings
# file (beside it) is the test's; the map's on-line check asks a web server
# on this computer (nothing goes to the network; the map draws the track
# without tiles and says so).
#   ProgramScreenshotTest.sh BUILD_DIR [english|russian|small-screen ...]
# (the runs named, all without names)
set -euo pipefail

if [[ ${1:-} == --inside ]]; then
    work=$2 out=$3 screen=$4
    shift 4
    player=0 trace=/dev/null
    # Window geometry of the last `find`: WX WY WW WH.
    WX=0 WY=0 WW=0 WH=0

    fail() {
        echo "FAIL: $*" >&2
        tail -20 "$trace" >&2
        [[ $player != 0 ]] && kill "$player" 2>/dev/null
        exit 1
    }
    # wait_for WHAT COMMAND...: polls COMMAND until it succeeds (90 s at most).
    wait_for() {
        local what=$1 deadline=$((SECONDS + 90))
        shift
        while ((SECONDS < deadline)); do
            "$@" && return 0
            kill -0 "$player" 2>/dev/null || fail "the player ended while waiting for $what"
            sleep 0.1
        done
        fail "no $what"
    }
    last_frame() { sed -n 's/.*OnPlayPos \([0-9]*\)$/\1/p' "$trace" | tail -1; }
    frame_reached() { local f; f=$(last_frame); [[ -n $f && $f -ge $1 ]]; }
    positions() { grep -c 'OnPlayPos' "$trace" || true; }
    more_positions() { [[ $(positions) -ge $1 ]]; }
    # The player goes on playing: N more frames drawn after now.
    played() { wait_for "$1 more frames" more_positions $(($(positions) + $1)); }
    # window NAME [W H]: the visible window called NAME (of that size); sets WX WY WW WH.
    window() {
        local id
        for id in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
            eval "$(xdotool getwindowgeometry --shell "$id" | sed 's/^/G/')"
            [[ -n ${2:-} && ($GWIDTH != "$2" || $GHEIGHT != "$3") ]] && continue
            WX=$GX WY=$GY WW=$GWIDTH WH=$GHEIGHT
            return 0
        done
        return 1
    }
    gone() { ! window "$@"; }
    # sized W H: a visible window of the player of that size, whatever its name.
    sized() {
        local id
        for id in $(xdotool search --onlyvisible --pid "$player" 2>/dev/null); do
            eval "$(xdotool getwindowgeometry --shell "$id" | sed 's/^/G/')"
            [[ $GWIDTH == "$1" && $GHEIGHT == "$2" ]] && return 0
        done
        return 1
    }
    unsized() { ! sized "$@"; }
    windows() { xdotool search --onlyvisible --name '' 2>/dev/null | wc -l; }
    more_windows() { [[ $(windows) -gt $1 ]]; }
    # click X Y [2]: a (double) click at client point X, Y of the window last found.
    click() {
        xdotool mousemove --sync $((WX + $1)) $((WY + $2)) click --repeat "${3:-1}" --delay 80 1
        xdotool mousemove 0 "$((screen_height - 1))"  # no button under the mouse in the shot
    }
    shot() {
        ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size "$screen" -i "$DISPLAY" -frames:v 1 \
            "$out/$1.png"
    }
    start() {
        local name=$1
        shift
        trace=$work/$name.trace
        "$work/bin/orbplayer" "$@" 2>"$trace" &
        player=$!
    }
    stop() {
        kill -TERM "$player"
        local status=0 deadline=$((SECONDS + 90))
        while kill -0 "$player" 2>/dev/null; do
            ((SECONDS < deadline)) || fail "the player did not end after SIGTERM"
            sleep 0.1
        done
        wait "$player" || status=$?
        [[ $status == 0 ]] || fail "the player ended with $status after SIGTERM"
        player=0
    }
    settings() {
        printf '[GoogleMap]\r\nEnable=1\r\nShowInfo=0\r\nSite=http://127.0.0.1:%s/\r\n[GSensor]\r\nEnable=1\r\n' \
            "$(cat "$work/port")" >"$work/bin/Default_Folder.ini"
        [[ -z ${1:-} ]] || printf '[System]\r\nLanguageID=%s\r\n' "$1" >>"$work/bin/Default_Folder.ini"
    }
    screen_height=${screen#*x}

    for run in "$@"; do
        case $run in
        english)
            settings
            start english --play --card "$work/demo.img"
            # The demo card records 30 frames a second: frame 90 is 3 s in.
            wait_for "frame 90" frame_reached 90
            wait_for "the window with both tool windows docked" window ORBPlayer 936 509
            shot playing
            # View-size buttons 1117, 1116, 1118: right to left from the view's
            # top right corner, 25 pixels apart.
            click $((641 - 33 - 25 + 12)) 28
            wait_for "the medium view" window ORBPlayer 1144 629
            played 10
            shot medium
            click $((849 - 33 + 12)) 28
            wait_for "the large view" window ORBPlayer 1280 815
            wait_for "the floating map" window "Google Map"
            wait_for "the floating G-sensor window" window G-SENSOR
            played 10
            shot large
            window ORBPlayer
            click $((1280 - 33 - 50 - 220 + 12)) 28
            wait_for "the small view again" window ORBPlayer 936 509
            wait_for "the map docked again" gone "Google Map"
            click 787 180 2 # on the docked map
            wait_for "the map undocked by its double-click" window "Google Map"
            played 10
            shot map-floating
            window ORBPlayer
            click 321 216 2 # on the video
            wait_for "the full-screen video" sized 1600 1000
            played 10
            shot full-screen
            xdotool key Escape
            wait_for "the window back from full screen" unsized 1600 1000
            window ORBPlayer 936 509
            click $((896 + 12)) $((509 - 32 + 15))
            wait_for "the colour adjust panel" window "Color Adjust"
            played 5
            shot colour-adjust
            window ORBPlayer 936 509
            before=$(windows)
            xdotool mousemove $((WX + 321)) $((WY + 216)) click 3
            wait_for "the video's menu" more_windows "$before"
            xdotool key Up Return # the menu's last item: About
            wait_for "the About dialog" window "About ORBPlayer"
            shot about
            click $((WW - 52)) 22 # its OK button
            wait_for "the About dialog to close" gone "About ORBPlayer"
            stop
            ;;
        russian)
            settings 1049
            start russian --play "$work/drive.avi"
            wait_for "frame 60" frame_reached 60
            shot ru-gps-no-fix
            wait_for "frame 210" frame_reached 210
            shot ru-follow-1
            wait_for "frame 270" frame_reached 270
            shot ru-follow-2
            wait_for "frame 360" frame_reached 360
            shot ru-follow-3
            window ORBPlayer 936 509
            click $((641 - 33 - 25 + 12)) 28
            wait_for "the medium view" window ORBPlayer 1144 629
            played 10
            shot ru-medium
            stop
            ;;
        small-screen)
            settings
            start "$run" --play --card "$work/demo.img"
            if [[ $screen_height -lt 768 ]]; then
                # The G-sensor window on a small screen: the notice first.
                wait_for "the small-screen notice" window ORBPlayer
                shot "screen-$screen-notice"
                xdotool mousemove $((WX + WW / 2)) $((WY + WH / 2)) key Return
            fi
            wait_for "frame 90" frame_reached 90
            played 5
            shot "screen-$screen"
            stop
            ;;
        esac
    done
    exit 0
fi

build=$(cd "$1" && pwd)
shift
chosen=" ${*:-english russian small-screen} "
out=$build/screenshots/program
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkcard=$build/tools/mkcard/mkcard
"$mkcard" demo "$work/demo.img" >/dev/null
"$mkcard" avi "$work/drive.avi" \
    --recording frames=600,gps=VVVVVAAAAAAAAAAAAAAA,brake=8,start=2024-05-17T09:15:00 >/dev/null
mkdir -p "$work/bin" "$work/site"
cp "$build/src/gui/orbplayer" "$work/bin/"
python3 -u -m http.server --bind 127.0.0.1 --directory "$work/site" 0 >"$work/site.txt" 2>&1 &
site=$!
trap 'kill $site 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 1 100); do grep -q "Serving HTTP" "$work/site.txt" && break; sleep 0.1; done
sed -n 's/.*port \([0-9]*\).*/\1/p' "$work/site.txt" | head -1 >"$work/port"
export ORBPLAYER_TRACE=1 SDL_AUDIODRIVER=dummy QTWEBENGINE_DISABLE_SANDBOX=1
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data
unset QT_QPA_PLATFORM
for screen in 1600x1000 1024x768 1024x600; do
    runs=small-screen
    [[ $screen == 1600x1000 ]] && runs="english russian"
    for run in $runs; do
        [[ $chosen == *" $run "* ]] || runs=${runs/$run/}
    done
    [[ -z ${runs// /} ]] && continue
    xvfb-run -a -s "-screen 0 ${screen}x24" bash "$0" --inside "$work" "$out" "$screen" $runs
done
# The screenshots are PNGs of the whole screen that independent readers take.
for shot in "$out"/*.png; do
    ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$shot" | grep -qx '[0-9]*,[0-9]*'
done
echo "screenshots: $out"
