# Shared by the install and package tests (sourced, bash): an X server of our
# own, a plain user to run the installed program as, and a start that ends
# with the window's own close, as a person would end it.
#
# Needs: Xvfb, xdotool, setpriv (util-linux), and x11_close (built with the tests).
# The caller sets `x11_close` (the helper's path) and `work` (its temporary
# folder, e.g. with new_work_folder).

fail() { echo "FAIL: $*" >&2; exit 1; }

# Sets `work` to a new temporary folder named after the test. As root the
# program runs as "nobody", who must be able to reach it.
new_work_folder() {
    if [ "$(id -u)" -eq 0 ]; then
        work=$(mktemp -d "/tmp/verlinta-$1.XXXXXX")
        chmod 755 "$work"
    else
        work=$(mktemp -d "${TMPDIR:-/tmp}/verlinta-$1.XXXXXX")
    fi
}
note() { echo "-- $*"; }

main_title='Verlinta v1.02'

# Root may write every folder, which would hide the fallback to the per-user
# settings; so as root the program runs as "nobody", otherwise as ourselves.
if [ "$(id -u)" -eq 0 ]; then
    run_uid=65534
    run_gid=65534
else
    run_uid=$(id -u)
    run_gid=$(id -g)
fi

# Makes the user's private folders: HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR.
make_user_home() {
    user_home="$work/home"
    user_config="$user_home/.config"
    user_runtime="$work/runtime"
    mkdir -p "$user_config" "$user_runtime"
    chmod 700 "$user_home" "$user_runtime"
    if [ "$(id -u)" -eq 0 ]; then
        chown -R "$run_uid:$run_gid" "$user_home" "$user_runtime"
    fi
}

# The command prefix that runs a command as the plain user, in a clean
# environment; it ends in exec's, so the command keeps the caller's process.
user_command() {
    user_run=(env -i "HOME=$user_home" "XDG_CONFIG_HOME=$user_config"
              "XDG_RUNTIME_DIR=$user_runtime" "DISPLAY=${DISPLAY:-}"
              "PATH=/usr/local/bin:/usr/bin:/bin" "LANG=C.UTF-8"
              ${ASAN_OPTIONS:+"ASAN_OPTIONS=$ASAN_OPTIONS"}
              ${UBSAN_OPTIONS:+"UBSAN_OPTIONS=$UBSAN_OPTIONS"})
    if [ "$(id -u)" -eq 0 ]; then
        user_run=(setpriv --reuid="$run_uid" --regid="$run_gid" --clear-groups "${user_run[@]}")
    fi
}

as_user() {
    user_command
    "${user_run[@]}" "$@"
}

# Starts Xvfb on a free display, without a window manager. No -auth: a local
# client of any user may connect, which the plain user needs.
start_x_server() {
    local fd_file="$work/display"
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$fd_file" \
        >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    local i
    for i in $(seq 100); do
        [ -s "$fd_file" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; }
        sleep 0.1
    done
    [ -s "$fd_file" ] || fail "Xvfb gave no display number"
    export DISPLAY=":$(head -n1 "$fd_file")"
    note "X server on $DISPLAY"
}

stop_x_server() {
    if [ -n "${xvfb_pid:-}" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
        xvfb_pid=
    fi
}

# Names of the visible top-level windows, for a failure message.
visible_windows() {
    xdotool search --onlyvisible --name '.' 2>/dev/null | while read -r w; do
        printf '  %s\n' "$(xdotool getwindowname "$w" 2>/dev/null)"
    done
}

# run_and_close EXECUTABLE FOLDER LOG: starts the program as the plain user in
# FOLDER, waits for its main window, closes it through the window and expects
# the program to end by itself with exit code 0. A message box (an error on
# closing) keeps the program running, and that fails here.
run_and_close() {
    local exe=$1 folder=$2 log=$3
    user_command
    (cd "$folder" && exec "${user_run[@]}" QT_QPA_PLATFORM=xcb "$exe") >"$log" 2>&1 &
    local pid=$!
    local window= i
    for i in $(seq 300); do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid" 2>/dev/null || true
            cat "$log" >&2
            fail "$exe ended before its main window appeared"
        fi
        window=$(xdotool search --onlyvisible --name "^${main_title//./\\.}\$" 2>/dev/null \
                 | head -n1) || true
        [ -n "$window" ] && break
        sleep 0.2
    done
    if [ -z "$window" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        cat "$log" >&2
        fail "the main window \"$main_title\" of $exe did not appear within a minute"
    fi
    note "window $window is up; closing it"
    "$x11_close" "$window" || fail "could not ask the window to close"
    for i in $(seq 200); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        echo "still open after the close request:" >&2
        visible_windows >&2
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        cat "$log" >&2
        fail "$exe did not end when its window was closed (an error box?)"
    fi
    local rc=0
    wait "$pid" || rc=$?
    if [ "$rc" -ne 0 ]; then
        cat "$log" >&2
        fail "$exe ended with exit code $rc"
    fi
    note "closed cleanly"
}
