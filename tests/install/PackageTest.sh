#!/usr/bin/env bash
# The Debian packages made from the build as it stands (cpack takes the built
# programs, it builds nothing): their control data and contents as dpkg-deb
# shows them, lintian's verdict (when lintian is installed) and whether apt
# would install them here (when the package lists are present).
#   PackageTest.sh BUILD_DIR VERSION
set -euo pipefail

build=$(cd "$1" && pwd)
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || {
    cat "$work/cpack.log" >&2
    fail "cpack"
}
player=$work/orbplayer_${version}_amd64.deb
simulator=$work/orbplayer-simulator_${version}_amd64.deb
[[ -f $player && -f $simulator ]] || fail "cpack made $(ls "$work"/*.deb 2>/dev/null | xargs -n1 basename | xargs)"

# ---- control data ---------------------------------------------------------------
field() { dpkg-deb --field "$1" "$2"; }
[[ $(field "$player" Package) == orbplayer ]] || fail "package name"
[[ $(field "$player" Version) == "$version" ]] || fail "version $(field "$player" Version)"
[[ $(field "$player" Architecture) == amd64 ]] || fail "architecture"
depends=$(field "$player" Depends)
# The libraries the programs link (found by dpkg-shlibdeps) and what they
# load or use without linking it.
for package in libqt6widgets6 libqt6svg6 libqt6webenginewidgets6 libqt6webenginecore6-bin libqt6webchannel6 \
    fonts-liberation2 libavcodec59 libswscale6 libsdl2-2.0-0 libssl3 \
    libfreetype6 libfontconfig1; do
    [[ ", $depends," == *", $package"[\ ,]* ]] || fail "Depends lacks $package: $depends"
done
dpkg-deb --info "$player" >"$work/player.info"
grep -q "^ Description: player and card manager for a two-camera car video recorder" "$work/player.info" ||
    fail "description"
[[ $(field "$simulator" Package) == orbplayer-simulator ]] || fail "simulator package name"

# ---- contents ---------------------------------------------------------------------
dpkg-deb --contents "$player" >"$work/player.contents"
awk '{ print $6 }' "$work/player.contents" | sed 's|^\./|/|' | grep -v '/$' | sort >"$work/player.files"
app=org.orbplayer.ORBPlayer
for file in /usr/bin/orbplayer /usr/bin/orbplayer-cli /usr/share/applications/$app.desktop /usr/share/metainfo/$app.metainfo.xml \
    /usr/share/mime/packages/$app.xml /usr/share/icons/hicolor/48x48/apps/orbplayer.png \
    /usr/share/icons/hicolor/scalable/apps/orbplayer.svg /usr/share/man/man1/orbplayer-cli.1.gz \
    /usr/share/bash-completion/completions/orbplayer-cli /usr/share/orbplayer/70-orbplayer-card-readers.rules \
    /usr/share/doc/orbplayer/copyright /usr/share/doc/orbplayer/changelog.gz; do
    grep -qx "$file" "$work/player.files" || fail "orbplayer lacks $file"
done
# Nothing outside /usr, no udev rule that would be active, no simulator.
if grep -vq '^/usr/' "$work/player.files"; then fail "files outside /usr: $(grep -v '^/usr/' "$work/player.files")"; fi
if grep -q 'rules\.d/' "$work/player.files"; then fail "the package activates a udev rule"; fi
if grep -q mkcard "$work/player.files"; then fail "the simulator is in the player's package"; fi
dpkg-deb --contents "$simulator" >"$work/simulator.contents"
grep -q ' \./usr/bin/orbplayer-mkcard$' "$work/simulator.contents" || fail "orbplayer-simulator lacks the simulator"
awk '$2 != "root/root" { bad = 1 } END { exit bad }' "$work/player.contents" "$work/simulator.contents" ||
    fail "files not owned by root"

# ---- lintian ----------------------------------------------------------------------
if command -v lintian >/dev/null; then
    lintian --fail-on error "$player" "$simulator" >"$work/lintian.log" 2>&1 || {
        cat "$work/lintian.log" >&2
        fail "lintian reports errors"
    }
    grep -E '^[EW]: ' "$work/lintian.log" || true
else
    echo "lintian is not installed: its check is left out"
fi

# ---- apt's resolution ---------------------------------------------------------------
# A simulated installation: apt resolves the dependencies against this
# machine and its package lists without changing anything.
if compgen -G '/var/lib/apt/lists/*Packages*' >/dev/null; then
    apt-get install --simulate --no-install-recommends "$player" >"$work/apt.log" 2>&1 || {
        cat "$work/apt.log" >&2
        fail "apt cannot install the package here"
    }
    grep -q '^Inst orbplayer ' "$work/apt.log" || {
        cat "$work/apt.log" >&2
        fail "apt would not install orbplayer"
    }
else
    echo "no apt package lists: apt's resolution is left out"
fi

echo "packages checked: $(basename "$player"), $(basename "$simulator")"
