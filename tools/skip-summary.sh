#!/usr/bin/env bash
# Reads test output and prints one line: how many checks were skipped, by
# reason. A skipped check is a "SKIP   : NAME(ROW) REASON" line, as QtTest
# prints them (the test scripts print theirs the same way); a reason counts
# up to its first clause, so that "needs root, to mount ..." and "needs root
# to make ..." are one reason.
set -euo pipefail
{ grep -a '^SKIP   : ' || true; } \
    | sed -E 's/^SKIP   : [^(]*\([^)]*\) *//; s/(,|:| \(| to ).*//' \
    | sort | uniq -c | sort -k1,1rn -k2 \
    | awk '{ n = $1; $1 = ""; sub(/^ /, ""); total += n
             reasons = reasons (reasons ? ", " : "") $0 ": " n }
           END { print total ? "skipped: " total " checks (" reasons ")" : "skipped: nothing" }'
