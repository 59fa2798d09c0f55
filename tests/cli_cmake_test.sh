#!/usr/bin/env bash
# A real CMake project that makes its header from a page with
# add_custom_command calling the built program, and a C program that prints
# the page: configured and built here. Its output must be the page; an edit of
# the page must make it again, a build without one must not, and a touch that
# changes no byte must rebuild nothing that includes the header.
# Usage: cli_cmake_test.sh PROGRAM
set -euo pipefail

program=$(realpath "$1")
fail() { echo "FAIL: $*" >&2; exit 1; }
note() { echo "-- $*"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/verlinta-cmake.XXXXXX")
trap 'rm -rf "$work"' EXIT
project=$work/project
build=$work/build
mkdir "$project"

cat >"$project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(page_printer C)
set(VERLINTA "verlinta" CACHE FILEPATH "The page converter")
add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/page.h
    COMMAND ${VERLINTA} --convert ${CMAKE_CURRENT_SOURCE_DIR}/page.html
            -o ${CMAKE_CURRENT_BINARY_DIR}/page.h --name page --length
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/page.html
    COMMENT "Converting page.html"
    VERBATIM)
add_executable(printer main.c ${CMAKE_CURRENT_BINARY_DIR}/page.h)
target_include_directories(printer PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
set_target_properties(printer PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_compile_options(printer PRIVATE -Wall -Wextra -Werror)
CMAKE
cat >"$project/main.c" <<'C'
#include <stdio.h>
#include "page.h"
int main(void)
{
    fwrite(page, 1, page_len, stdout);
    return 0;
}
C
cat >"$project/page.html" <<'HTML'
<!DOCTYPE html>
<html lang="ru"><head><meta charset="utf-8"><title>Датчик</title></head>
<body><p class="t">Температура: <span id="t">?</span> °C</p>
<script>const re = /\d+\.\d*/; let v = x ?? "нет"; v ??= '\n';</script>
</body></html>
HTML

# What the program must print: each line of the page and \n\r.
expected() { awk '{ printf "%s\n\r", $0 }' "$project/page.html"; }
stamp() { stat -c '%.9Y' "$@"; }
build() { cmake --build "$build" >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; fail "build failed"; }; }
printed_is_page() {
    "$build/printer" >"$work/printed"
    expected >"$work/expected"
    cmp "$work/printed" "$work/expected" || fail "the program does not print the page ($1)"
}

cmake -S "$project" -B "$build" -G Ninja -DVERLINTA="$program" >"$work/configure.log" 2>&1 \
    || { cat "$work/configure.log" >&2; fail "configure failed"; }
build
grep -q 'Converting page.html' "$work/build.log" || fail "the first build did not convert"
printed_is_page "first build"
note "first build: the header made, the program prints the page"

before=$(stamp "$build/page.h" "$build/printer")
build
grep -q 'no work to do' "$work/build.log" || { cat "$work/build.log" >&2; fail "a build without an edit did work"; }
[ "$(stamp "$build/page.h" "$build/printer")" = "$before" ] || fail "a build without an edit remade files"
note "no edit: nothing made again"

printf '<p>Ещё "одна" строка</p>\n' >>"$project/page.html"
build
grep -q 'Converting page.html' "$work/build.log" || fail "the edit did not convert the page"
[ "$(stamp "$build/printer")" != "$(echo "$before" | tail -1)" ] || fail "the program was not rebuilt"
printed_is_page "after an edit"
note "edit: header made again, program rebuilt, prints the new page"

# Touched, not changed: the converter runs and leaves the header as it was, so
# nothing that includes it is compiled again.
before=$(stamp "$build/page.h" "$build/printer")
touch "$project/page.html"
build
grep -q 'Converting page.html' "$work/build.log" || fail "a touched page was not converted"
[ "$(stamp "$build/page.h" "$build/printer")" = "$before" ] \
    || { cat "$work/build.log" >&2; fail "an unchanged header made the program rebuild"; }
printed_is_page "after a touch"
note "touch: converted, the header kept, nothing rebuilt"
echo "cmake project test passed"
