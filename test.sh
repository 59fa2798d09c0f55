#!/usr/bin/env bash
# Installs what is needed, checks the formatting, then for each preset below
# builds everything with warnings as errors and runs every test: the debug
# build, the same under the address and undefined-behaviour sanitizers, and a
# portable build that has only the plain loops where the others take SSE2 ones.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh test
# The sources keep the formatter's style (.clang-format).
echo "== format"
find app bench fuzz literal settings tests ui workspace -name '*.cpp' -o -name '*.h' \
    | xargs clang-format --dry-run --Werror
presets=(debug sanitize portable)
for preset in "${presets[@]}"; do
    echo "== preset $preset"
    # A configure warns of nothing: a warning there, such as a package of the
    # build set missing (Qt looks for XKB's), fails the check.
    configured=$(cmake --preset "$preset" 2>&1) || { echo "$configured"; exit 1; }
    echo "$configured"
    if grep -E '^CMake Warning|Could NOT find' <<<"$configured"; then
        echo "the configure of $preset warns (above)" >&2
        exit 1
    fi
    cmake --build --preset "$preset"
    ctest --preset "$preset" -j "$(nproc)"
done
# What did not run, and why, in one line: the "SKIP   :" lines of every
# preset's test log (QtTest's QSKIP, and the test scripts' in its form), each
# reason cut to its first clause ("needs root, to ..." is "needs root").
for preset in "${presets[@]}"; do
    cat "build/$preset/Testing/Temporary/LastTest.log"
done | tools/skip-summary.sh
