#!/usr/bin/env bash
# Installs the Debian packages Verlinta needs, and nothing that is there already.
#
#   tools/install-deps.sh run    what building and running the program needs
#   tools/install-deps.sh test   that, and what the tests, the package and the
#                                benchmarks need (the default)
#   tools/install-deps.sh fuzz   what building needs, and clang with libFuzzer and
#                                the sanitizers' runtimes (the fuzz preset)
#
# Runs apt-get as root directly, otherwise through sudo. apt never removes a
# package here: where what we ask for conflicts with something installed, it
# stops and says so, and the system stays as it was.
set -euo pipefail

# One group per purpose; a set is a list of groups. Qt's CMake package looks
# for XKB at every configure and warns where its headers are missing.
build=(build-essential cmake ninja-build pkgconf libdeflate-dev libzopfli-dev
       qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev libqscintilla2-qt6-dev libgl-dev
       libxkbcommon-dev)
# Fonts for the families the windows ask for, Qt's own texts in Russian, the
# Russian names of file types, and the client side of the sound cue (any
# PulseAudio-compatible server plays it).
run=(fonts-liberation fonts-dejavu-core qt6-translations-l10n shared-mime-info libqt6multimedia6
     libpulse0)
# The window tests' X server, its input and a window manager; the install
# tests' helper; the ext2 image of the full-disk test; the formatter test.sh
# checks the sources with.
tests=(xvfb xauth xdotool openbox x11-utils libxcb1-dev util-linux e2fsprogs pulseaudio-utils
       clang-format)
tests+=(gcc-avr avr-libc libjs-jquery mawk)  # the command line's tests (AVR, jQuery), its benchmark
tests+=(curl)  # the site served from a bundle's table, fetched
# The recipe of the pictures and the sound cue.
assets=(imagemagick sox)
packaging=(dpkg-dev file desktop-file-utils appstream)
bench=(libbenchmark-dev)
fuzz=(clang libclang-rt-14-dev)

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

purpose=${1:-test}
case "$purpose" in
    run) packages=("${build[@]}" "${run[@]}") ;;
    test)
        packages=("${build[@]}" "${run[@]}" "${tests[@]}" "${assets[@]}" "${packaging[@]}"
                  "${bench[@]}")
        # The sound test needs a server it can start privately. A desktop has
        # one already (pipewire-pulse on GNOME), and PulseAudio's own would
        # conflict with it, so it is added only where there is none.
        if ! installed pulseaudio && ! installed pipewire-pulse; then
            packages+=(pulseaudio)
        fi
        ;;
    fuzz) packages=("${build[@]}" "${fuzz[@]}") ;;
    *)
        echo "usage: $0 [run|test|fuzz]" >&2
        exit 2
        ;;
esac

missing=()
for p in "${packages[@]}"; do
    installed "$p" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

say() { echo "install-deps: $*" >&2; }

# sudo passes no exported variable on, so apt's settings go on its command line.
apt=(env DEBIAN_FRONTEND=noninteractive apt-get)
if [ "$(id -u)" -eq 0 ]; then
    as_root=()
else
    as_root=(sudo)
    if ! command -v sudo >/dev/null; then
        say "these packages are missing: ${missing[*]}"
        say "sudo is not installed; run tools/install-deps.sh $purpose as root (su -c)"
        exit 1
    fi
fi

say "installing for '$purpose' from Debian: ${missing[*]}"
if [ ${#as_root[@]} -gt 0 ] && ! sudo -n true 2>/dev/null; then
    say "sudo will ask for your password to run apt-get"
    if ! sudo -v; then
        say "you may not run apt-get through sudo here; run" \
            "tools/install-deps.sh $purpose as root instead (e.g. su -c)"
        exit 1
    fi
fi

"${as_root[@]}" "${apt[@]}" update

# A dry run first: if apt would have to take anything away to put these in,
# say what in one line and change nothing.
would_remove() {
    "${apt[@]}" install -s --no-install-recommends "$@" 2>/dev/null \
        | sed -n 's/^Remv \([^ ]*\).*/\1/p' | tr '\n' ' ' || true
}
removed=$(would_remove "${missing[@]}")
if [ -n "$removed" ]; then
    culprits=()
    for p in "${missing[@]}"; do
        [ -z "$(would_remove "$p")" ] || culprits+=("$p")
    done
    say "${culprits[*]:-these packages} would make apt remove ${removed% } (a conflict);" \
        "nothing was changed"
    exit 1
fi
"${as_root[@]}" "${apt[@]}" install -y --no-install-recommends --no-remove "${missing[@]}"
