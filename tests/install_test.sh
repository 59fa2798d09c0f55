#!/usr/bin/env bash
# The installed program: `cmake --install` into a fresh prefix gives the
# desktop layout, a valid desktop entry and metainfo; then, started from that
# prefix made unwritable, the program keeps its settings in the per-user file,
# closes without an error and reads them back at the next start; as root, run
# by root too, whose settings go to root's per-user file all the same.
# Usage: install_test.sh BUILD-DIR X11-CLOSE-HELPER
set -euo pipefail

build=$(cd "$1" && pwd)
x11_close=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=x11_session.sh
source "$here/x11_session.sh"

new_work_folder install

cleanup() {
    stop_x_server
    chmod -R u+w "$work" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" \
    || { cat "$work/install.log" >&2; fail "cmake --install failed"; }

data="$prefix/share/verlinta"
metainfo="$prefix/share/metainfo/invalid.verlinta.Verlinta.metainfo.xml"
desktop="$prefix/share/applications/verlinta.desktop"
for f in bin/verlinta lib/verlinta/verlinta-window.so share/verlinta/about.html share/verlinta/Audio/Snd_Rnd.wav \
         share/icons/hicolor/32x32/apps/verlinta.png \
         share/icons/hicolor/scalable/apps/verlinta.svg \
         share/applications/verlinta.desktop \
         share/metainfo/invalid.verlinta.Verlinta.metainfo.xml \
         share/doc/verlinta/copyright share/doc/verlinta/changelog.gz \
         share/man/man1/verlinta.1.gz share/bash-completion/completions/verlinta \
         lib/cmake/Verlinta/VerlintaConfig.cmake lib/cmake/Verlinta/VerlintaConfigVersion.cmake \
         lib/cmake/Verlinta/VerlintaTargets.cmake; do
    [ -f "$prefix/$f" ] || fail "not installed: $f"
done
[ -x "$prefix/bin/verlinta" ] || fail "bin/verlinta is not executable"
# The program finds its about page from its own folder.
[ -f "$prefix/bin/../share/verlinta/about.html" ] || fail "about page not at bin/../share/verlinta"
file -b "$prefix/share/icons/hicolor/32x32/apps/verlinta.png" | grep -q '32 x 32' \
    || fail "the hicolor 32x32 icon is not 32 x 32"
for f in bin/verlinta lib/verlinta/verlinta-window.so; do
    if readelf -d "$prefix/$f" | grep -Eq 'RPATH|RUNPATH'; then
        fail "the installed $f keeps a run path"
    fi
done

# The desktop entry: valid, and it starts the program in the data folder of
# this prefix, where the sound cue is found as Audio/Snd_Rnd.wav.
# Clean: not even a hint (two main categories put it twice in some menus).
validation=$(desktop-file-validate "$desktop" 2>&1) || true
[ -z "$validation" ] || fail "desktop-file-validate: $validation"
entry() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(entry Name)" = Verlinta ] || fail "Name is not Verlinta"
[ "$(entry Exec)" = "verlinta %f" ] || fail "Exec is not verlinta %f"
[ "$(entry MimeType)" = "text/html;text/plain;" ] || fail "MimeType is not text/html;text/plain;"
[ "$(entry Icon)" = verlinta ] || fail "Icon is not verlinta"
[ "$(entry Path)" = "$data" ] || fail "Path is '$(entry Path)', not $data"
[ -f "$(entry Path)/Audio/Snd_Rnd.wav" ] || fail "no Audio/Snd_Rnd.wav in the entry's Path"
[ "$(entry Categories)" = 'Development;' ] || fail "Categories are '$(entry Categories)'"
[ -n "$(entry Comment)" ] || fail "no English Comment"
[ -n "$(entry 'Comment\[ru\]')" ] || fail "no Russian Comment"

appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 \
    || { cat "$work/appstream.log" >&2; fail "appstreamcli rejects the metainfo"; }
grep -q '<launchable type="desktop-id">verlinta.desktop</launchable>' "$metainfo" \
    || fail "the metainfo does not launch verlinta.desktop"
note "layout, desktop entry and metainfo are right"

# From here on the installed copy cannot be written by whoever runs it.
chmod -R a+rX,a-w "$prefix"
make_user_home
if as_user test -w "$prefix/bin"; then
    fail "the prefix is still writable by the user who runs the program"
fi
start_x_server

user_ini="$user_config/Verlinta/Qel_html.ini"
run_and_close "$prefix/bin/verlinta" "$data" "$work/run1.log"
[ -f "$user_ini" ] || { ls -laR "$user_home" >&2; fail "no per-user settings file $user_ini"; }
[ ! -e "$prefix/bin/Qel_html.ini" ] || fail "a settings file appeared in the install folder"
for key in open_file save_file win1 win2 win3 win4 win5; do
    grep -qi "^[[:space:]]*$key[[:space:]]*=" "$user_ini" || { cat "$user_ini" >&2; fail "key $key not written"; }
done
grep -qi '^\[Setup\]' "$user_ini" || fail "no [Setup] section"
note "first run wrote the per-user settings"

# Edited by the user between runs, the value must survive the next run, which
# reads the file at start and writes its fields back at the close. This time
# it starts in its own folder, as from a terminal there.
as_user sed -i 's/^[[:space:]]*win2[[:space:]]*=.*/win2=abc/I' "$user_ini"
grep -qx 'win2=abc' "$user_ini" || fail "could not edit the settings file"
run_and_close "$prefix/bin/verlinta" "$prefix/bin" "$work/run2.log"
grep -qix 'win2[[:space:]]*=[[:space:]]*abc' "$user_ini" \
    || { cat "$user_ini" >&2; fail "win2=abc was not read back and kept"; }
for log in "$work/run1.log" "$work/run2.log"; do
    if grep -q 'Unable to write' "$log"; then cat "$log" >&2; fail "the program reported a write failure"; fi
done
note "second run read the settings back and kept them: $(tr "\n" " " <"$user_ini")"

# Root may write the install folder, yet an installed copy run by root keeps
# its settings in root's own per-user file, as anyone's does.
if [ "$(id -u)" -eq 0 ]; then
    run_uid=0
    run_gid=0
    user_home="$work/root-home"
    user_config="$user_home/.config"
    user_runtime="$work/root-runtime"
    mkdir -p "$user_config" "$user_runtime"
    chmod 700 "$user_home" "$user_runtime"
    run_and_close "$prefix/bin/verlinta" "$data" "$work/run-root.log"
    [ ! -e "$prefix/bin/Qel_html.ini" ] || fail "root's run wrote its settings into the install folder"
    [ -f "$user_config/Verlinta/Qel_html.ini" ] || fail "root's run wrote no per-user settings file"
    if grep -q 'Unable to write' "$work/run-root.log"; then
        cat "$work/run-root.log" >&2
        fail "root's run reported a write failure"
    fi
    note "root's run kept its settings in its own per-user file"
fi
echo "install test passed"
