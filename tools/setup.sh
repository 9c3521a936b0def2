#!/usr/bin/env bash
# Installs every Debian package ORBPlayer needs to build, run and test.
# Idempotent: packages already present are left alone, and the package lists
# are refreshed only when they are missing or older than a day.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git ccache clang-format
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev
  qt6-base-dev qt6-svg-dev
  qt6-webengine-dev qt6-webchannel-dev libjs-leaflet
  libavcodec-dev libswscale-dev libavutil-dev libavformat-dev libswresample-dev
  libsdl2-dev libasound2-dev
  libfreetype-dev libfontconfig-dev fonts-liberation2
  libssl-dev
  ffmpeg libimage-exiftool-perl gdal-bin gpsbabel dosfstools mtools sox xvfb xauth xdotool
  python3
  help2man librsvg2-bin file
  desktop-file-utils appstream shared-mime-info groff-base lintian
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#PACKAGES[@]} packages are installed"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: these packages are missing: ${missing[*]}" >&2
  echo "setup: installing them needs root; run this script as root:" >&2
  echo "  su -c 'bash $0'        (or: sudo bash $0, where sudo is set up)" >&2
  exit 1
fi

lists=/var/lib/apt/lists
if [ -z "$(find "$lists" -maxdepth 1 -name '*Packages*' -mmin -1440 -print -quit 2>/dev/null)" ]; then
  echo "setup: refreshing the package lists"
  apt-get update -q
fi

echo "setup: installing ${missing[*]}"
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
