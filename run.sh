#!/usr/bin/env bash
# Installs what building and running need, builds the program alone (no tests,
# no benchmarks) and starts it from the build folder, which holds its sound
# cue in Audio/.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh run
cmake --preset release
cmake --build --preset release --target verlinta
cd build/release
exec ./verlinta
