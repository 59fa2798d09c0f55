#!/usr/bin/env bash
# Runs a QtTest program (and its arguments) and passes its exit code on, but
# for a run whose checks all passed while some were skipped (QSKIP, a
# "SKIP   :" line): that one exits 77, which CTest shows as skipped
# (SKIP_RETURN_CODE), not as passed. test.sh counts the lines.
set -uo pipefail
log=$(mktemp) || exit 1
trap 'rm -f "$log"' EXIT
"$@" | tee "$log"
rc=${PIPESTATUS[0]}
if [ "$rc" -eq 0 ] && grep -q '^SKIP   :' "$log"; then
    exit 77
fi
exit "$rc"
