#!/usr/bin/env bash
# The fuzz preset's configure stops at once, saying what to install, where
# clang is missing or cannot link a libFuzzer target with the sanitizers;
# it never gets as far as the compiler test, whose failure left a build
# folder that a later configure, clang installed, failed in another way.
# Usage: fuzz_check_test.sh SOURCE-DIR
set -euo pipefail

source_dir=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Configures with that compiler, which must fail; the messages on one line.
configure_fails() {
    if cmake -S "$source_dir" -B "$work/build" -G Ninja -DVERLINTA_FUZZ=ON \
        -DCMAKE_CXX_COMPILER="$1" >"$work/log" 2>&1; then
        fail "the configure with $1 went on"
    fi
    rm -rf "$work/build"
    said=$(tr -s ' \n' '  ' <"$work/log")
    ! grep -q 'compiler identification' <<<"$said" || fail "it got to the compiler test: $said"
    grep -qF 'sudo apt-get install --no-install-recommends clang libclang-rt-14-dev' <<<"$said" \
        || fail "it does not say what to install: $said"
}

configure_fails verlinta-no-such-clang++
grep -q 'need clang, which is not installed' <<<"$said" || fail "no word of clang missing: $said"

# A clang without its runtimes links nothing with -fsanitize=fuzzer.
printf '#!/bin/sh\necho "ld: cannot find libclang_rt.fuzzer-x86_64.a" >&2\nexit 1\n' \
    >"$work/clang++"
chmod +x "$work/clang++"
configure_fails "$work/clang++"
grep -q 'cannot link a libFuzzer target' <<<"$said" || fail "no word of the runtimes: $said"
grep -q 'libclang_rt.fuzzer' <<<"$said" || fail "the compiler's own error is not shown: $said"
echo "fuzz check test passed"
