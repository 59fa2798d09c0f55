#!/usr/bin/env bash
# Installs what is needed, builds everything with warnings as errors, runs every test.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
cmake --preset debug
cmake --build --preset debug
ctest --preset debug -j "$(nproc)"
