#!/usr/bin/env bash
# Installs what is needed, builds the program and starts it from the build
# folder, which holds its sound cue in Audio/.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
cmake --preset release
cmake --build --preset release
cd build/release
exec ./verlinta
