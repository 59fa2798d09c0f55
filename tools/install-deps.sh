#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
# Runs apt-get as root directly, otherwise through sudo; skips it when all is there.
set -euo pipefail

packages=(
    # build
    build-essential cmake ninja-build pkgconf
    qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev libqscintilla2-qt6-dev libgl-dev
    libbenchmark-dev
    # run: fonts for the families the windows ask for, the audio output of the sound cue
    fonts-liberation fonts-dejavu-core qt6-translations-l10n libqt6multimedia6 pulseaudio-utils
    # tests and packaging
    xvfb xauth imagemagick sox pulseaudio dpkg-dev file desktop-file-utils appstream
    util-linux
    xdotool libxcb1-dev  # the install tests close the window they started
    gcc-avr avr-libc libjs-jquery mawk  # the command line's tests (AVR, jQuery) and benchmark
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
