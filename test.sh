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
for preset in debug sanitize portable; do
    echo "== preset $preset"
    cmake --preset "$preset"
    cmake --build --preset "$preset"
    ctest --preset "$preset" -j "$(nproc)"
done
