#!/usr/bin/env bash
# Runs the X input test program on an X server of its own, with a window
# manager where one is installed (openbox, as on a desktop), so that focus,
# popups and real key presses behave as they do for a person.
# Usage: x11_input_test.sh TEST-PROGRAM [ARGS...]
# Exits 77 (skipped) where Xvfb or xdotool is missing.
set -euo pipefail

program=$1
shift
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
for tool in Xvfb xdotool; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP   : tst_x11_input() $tool is not installed (tools/install-deps.sh test installs it)"
        exit 77
    fi
done
# shellcheck source=x11_session.sh
source "$here/x11_session.sh"

new_work_folder x11-input
wm_pid=
cleanup() {
    if [ -n "$wm_pid" ]; then
        kill "$wm_pid" 2>/dev/null || true
        wait "$wm_pid" 2>/dev/null || true
    fi
    stop_x_server
    rm -rf "$work"
}
trap cleanup EXIT

start_x_server
if command -v openbox >/dev/null; then
    # Its log goes to its cache folder: ours, not the home's.
    mkdir -p "$work/wm-home"
    HOME="$work/wm-home" XDG_CACHE_HOME="$work/wm-home/.cache" XDG_CONFIG_HOME="$work/wm-home/.config" \
        openbox --sm-disable >"$work/wm.log" 2>&1 &
    wm_pid=$!
    # It is up once it has claimed the screen.
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.1
    done
    note "window manager: openbox"
fi
mkdir -m 700 "$work/runtime"
XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb "$program" "$@"
