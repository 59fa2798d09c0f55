#!/usr/bin/env bash
# Runs a QtTest program (and its arguments) for CTest:
# - its exit code is passed on, but for a run whose checks all passed while
#   some were skipped (QSKIP, a "SKIP   :" line): that one exits 77, which
#   CTest shows as skipped (SKIP_RETURN_CODE), not as passed. test.sh counts
#   the lines;
# - where no XDG_RUNTIME_DIR is set, Qt makes $TMPDIR/runtime-$USER and
#   leaves it behind: the program gets a private one, removed after.
set -uo pipefail
log=$(mktemp) || exit 1
runtime=
cleanup() {
    rm -f "$log"
    [ -z "$runtime" ] || rm -rf "$runtime"
}
trap cleanup EXIT
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    runtime=$(mktemp -d) || exit 1
    export XDG_RUNTIME_DIR=$runtime
fi
"$@" | tee "$log"
rc=${PIPESTATUS[0]}
if [ "$rc" -eq 0 ] && grep -q '^SKIP   :' "$log"; then
    exit 77
fi
exit "$rc"
