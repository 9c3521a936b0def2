#!/usr/bin/env bash
# The installation as a user gets it: `cmake --install` into a temporary
# prefix, then the installed files checked with the desktop's own tools
# (desktop-file-validate, appstreamcli, update-mime-database, groff) and the
# installed programs run from there on a simulator card.
#   InstallTest.sh BUILD_DIR
set -euo pipefail

build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log"
cmake --install "$build" --prefix "$prefix" --component simulator >>"$work/install.log"

# ---- the files, where the desktop looks for them ----------------------------
app=org.orbplayer.ORBPlayer
expected=(
    bin/orbplayer
    bin/orbplayer-cli
    bin/orbplayer-mkcard
    share/applications/$app.desktop
    share/metainfo/$app.metainfo.xml
    share/mime/packages/$app.xml
    share/icons/hicolor/scalable/apps/orbplayer.svg
    share/man/man1/orbplayer-cli.1.gz
    share/man/man1/orbplayer-mkcard.1.gz
    share/bash-completion/completions/orbplayer-cli
    share/orbplayer/70-orbplayer-card-readers.rules
    share/doc/orbplayer/copyright
    share/doc/orbplayer/changelog.gz
)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/orbplayer.png")
done
for file in "${expected[@]}"; do
    [[ -f $prefix/$file ]] || fail "$file was not installed"
done
for size in 16 22 24 32 48 64 128 256; do
    ffprobe -v error -show_entries stream=width,height -of csv=p=0 \
        "$prefix/share/icons/hicolor/${size}x${size}/apps/orbplayer.png" | grep -qx "$size,$size" ||
        fail "the ${size}x${size} icon has another size"
done

desktop-file-validate "$prefix/share/applications/$app.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$prefix/share/metainfo/$app.metainfo.xml" || fail "appstreamcli validate"
grep -qx "Exec=orbplayer %F" "$prefix/share/applications/$app.desktop" || fail "the menu entry starts another command"

# The card image type: the shared MIME database built from the installed
# definition knows it by name.
mkdir -p "$work/mime"
cp -r "$prefix/share/mime/packages" "$work/mime/"
update-mime-database "$work/mime" 2>"$work/mime.log" || fail "update-mime-database: $(cat "$work/mime.log")"
grep -qx "50:application/x-orbplayer-card-image:\*.orbcard" "$work/mime/globs2" || fail "*.orbcard is not a card image"
grep -q "application/x-orbplayer-card-image;" "$prefix/share/applications/$app.desktop" ||
    fail "the menu entry does not open card images"

# ---- the command-line tool ----------------------------------------------------
cli=$prefix/bin/orbplayer-cli
commands=$("$cli" --help | sed -n '/^Commands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }')
[[ -n $commands ]] || fail "orbplayer-cli --help lists no commands"

# The manual page: groff renders it without a warning, and it has every command.
page=$work/orbplayer-cli.txt
warnings=$(zcat "$prefix/share/man/man1/orbplayer-cli.1.gz" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1)
[[ -z $warnings ]] || fail "the manual page has groff warnings: $warnings"
zcat "$prefix/share/man/man1/orbplayer-cli.1.gz" | LC_ALL=C.UTF-8 groff -man -Tutf8 -P -cbou >"$page"
for command in $commands; do
    grep -q "^   $command\$" "$page" || fail "the manual page has no section on $command"
done
grep -q -- "--recordings A-B" "$page" || fail "the manual page lacks backup's options"

# The bash completion, as bash runs it after the user pressed Tab.
complete_words() { # WORDS... : what the completion offers for the last word
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _orbplayer_cli; printf "%s\n" "${COMPREPLY[@]}"' \
        completion "$prefix/share/bash-completion/completions/orbplayer-cli" "$@"
}
mkdir -p "$work/dirs/out1" "$work/dirs/out2"
touch "$work/dirs/other.txt"
[[ $(complete_words orbplayer-cli "" | sort | xargs) == "$(printf '%s\n' $commands help --help | sort | xargs)" ]] ||
    fail "the completion does not offer exactly the commands of --help"
[[ $(complete_words orbplayer-cli gpslog-k) == gpslog-kml ]] || fail "gpslog-k<Tab> does not complete to gpslog-kml"
[[ $(complete_words orbplayer-cli backup --c) == --channel ]] || fail "backup --c<Tab>"
[[ $(complete_words orbplayer-cli backup --channel "" | xargs) == "1 2" ]] || fail "backup --channel <Tab>"
[[ $(complete_words orbplayer-cli settings card.img --tv "" | xargs) == "NTSC PAL" ]] || fail "settings --tv <Tab>"
[[ $(complete_words orbplayer-cli kml card.img --out "$work/dirs/" | sort | xargs) == "$work/dirs/out1 $work/dirs/out2" ]] ||
    fail "kml --out <Tab> does not offer the folders"
[[ $(complete_words orbplayer-cli kml card.img --out = "$work/dirs/o" | sort | xargs) == "$work/dirs/out1 $work/dirs/out2" ]] ||
    fail "kml --out=<Tab> does not offer the folders"
[[ -z $(complete_words orbplayer-cli delete card.img --group "") ]] || fail "delete --group <Tab> offers words"
for command in $commands; do
    options=$("$cli" "$command" --help | sed -n '/^Options:/,/^$/p' | grep -oE '^  --[a-z0-9-]+' | sort | xargs)
    [[ $(complete_words orbplayer-cli "$command" -- | sort | xargs) == "$options" ]] ||
        fail "the completion of $command's options differs from its --help"
done

# The installed tool on a simulator card; the card reader rule lies in the
# data folder the tool finds from its own folder.
"$build/tools/mkcard/mkcard" card "$work/card.orbcard" --slots 4 \
    --recording start=2024-05-17T08:30:00,frames=60,group=1 \
    --recording start=2024-05-17T08:30:02,frames=60,group=1 >/dev/null
listing=$("$cli" list "$work/card.orbcard" --json)
python3 -c 'import json, sys; d = json.load(sys.stdin); assert len(d["recordings"]) == 2, d' <<<"$listing" ||
    fail "the installed orbplayer-cli does not list the card: $listing"
[[ -f $(dirname "$cli")/../share/orbplayer/70-orbplayer-card-readers.rules ]] ||
    fail "the card reader rule is not where the programs look for it"
"$prefix/bin/orbplayer-mkcard" avi "$work/clip.avi" --recording frames=30 >/dev/null ||
    fail "the installed simulator does not run"
"$cli" list "$work/clip.avi" >/dev/null || fail "the installed orbplayer-cli does not list the simulator's AVI file"

# ---- the player window ----------------------------------------------------------
# The installed player runs from where it was installed.
"$prefix/bin/orbplayer" --version | grep -qx "orbplayer [0-9.]*" || fail "orbplayer --version"

# Started as the menu entry starts it, with the card image as its argument,
# on a virtual screen: it opens the card and plays 30 frames (its position
# traces come with ORBPLAYER_TRACE=1), then ends by itself with 0 on SIGTERM.
# The map and the G-sensor window stay closed (no network is asked).
if command -v xvfb-run >/dev/null; then
    printf '[GoogleMap]\r\nEnable=0\r\n[GSensor]\r\nEnable=0\r\n' >"$prefix/bin/Default_Folder.ini"
    status=0
    XDG_STATE_HOME=$work/state ORBPLAYER_TRACE=1 timeout 180 xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
        player=$1 card=$2 trace=$3
        "$player" --play "$card" 2>"$trace" &
        pid=$!
        for ((i = 0; i < 1200; i++)); do
            frame=$(sed -n "s/.*OnPlayPos \([0-9]*\)$/\1/p" "$trace" | tail -1)
            if [[ -n $frame && $frame -ge 30 ]]; then
                kill -TERM $pid
                wait $pid
                exit $?
            fi
            kill -0 $pid 2>/dev/null || exit 3
            sleep 0.1
        done
        kill -KILL $pid
        exit 4' player "$prefix/bin/orbplayer" "$work/card.orbcard" "$work/player.trace" || status=$?
    [[ $status == 0 ]] || fail "the installed player did not play the card and end (status $status): $(tail -5 "$work/player.trace")"
fi

echo "installation checked: files, menu entry, metainfo, card image type, manual page, completion, programs"
