#!/usr/bin/env bash
# The CMake package in real CMake projects, configured and built here with
# Ninja and with Make, found in the build folder (-DVerlinta_DIR) and in an
# installed copy whose prefix was moved (CMAKE_PREFIX_PATH): a C program made
# with verlinta_add_header and verlinta_add_bundle prints the page and the
# bundle's files. An edit, a file added or removed and a new program make the
# headers again; no change, a touch that changes no byte, an editor's
# temporary file and an excluded file rebuild nothing, and the next build
# runs nothing at all. Every keyword reaches the program as its option, and
# an avr-gcc firmware takes the package too. Then README's Makefile rules
# settle the same way.
# Usage: cli_cmake_test.sh BUILD-DIR SOURCE-DIR
set -euo pipefail

build_dir=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
note() { echo "-- $*"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/verlinta-cmake.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Spaces in every path the rules and the depfile carry.
project="$work/my project"
mkdir -p "$project/site/css" "$project/site/js"

cat >"$project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(page_printer C)
find_package(Verlinta 1 REQUIRED)
add_executable(printer main.c)
set_target_properties(printer PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_compile_options(printer PRIVATE -Wall -Wextra -Werror)
# Line feeds only, and an end text with a ';' in it.
verlinta_add_header(TARGET printer OUTPUT gen/page.h SOURCE page.html NAME page LENGTH
                    LINE_END "\\n\"" END "; /* end */")
verlinta_add_bundle(TARGET printer OUTPUT web.h NAME web SOURCES site EXCLUDE "*.map" QUIET)
CMAKE
cat >"$project/main.c" <<'C'
#include <stdio.h>
#include "page.h"
#include "web.h"
int main(void)
{
    unsigned i;
    fwrite(page, 1, page_len, stdout);
    for (i = 0; i < web_count; ++i) {
        printf("%s %lu\n", web_files[i].path, web_files[i].size);
        fwrite(web_files[i].data, 1, web_files[i].size, stdout);
    }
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
printf '<p>index</p>\n' >"$project/site/index.html"
printf 'body{margin:0}\n' >"$project/site/css/app.css"
printf 'let a = 1;\n' >"$project/site/js/app.js"
printf '{"version":3}\n' >"$project/site/js/app.js.map"
pristine="$work/pristine"
cp -a "$project" "$pristine"

# What the program must print: each line of the page and \n, then each
# bundled file (hidden ones and maps left out) by path, with its size.
expected() {
    awk '{ printf "%s\n", $0 }' "$project/page.html"
    (cd "$project/site" && find . -type f ! -path '*/.*' ! -name '*.map' | sed 's|^\.||' \
        | LC_ALL=C sort) | while read -r path; do
        printf '%s %s\n' "$path" "$(stat -c %s "$project/site$path")"
        cat "$project/site$path"
    done
}
stamp() { stat -c '%.9Y' "$@"; }

# One project built one way: GENERATOR, then how it finds the package.
check_project() {
    local generator=$1 how=$2
    shift 2
    local build="$work/build" log="$work/build.log"
    rm -rf "$build" "$project"
    cp -a "$pristine" "$project"
    say() { note "$generator, $how: $*"; }
    run_build() {
        cmake --build "$build" >"$log" 2>&1 || { cat "$log" >&2; fail "build failed ($1)"; }
    }
    ran() { grep -q "$1" "$log"; }
    printed_is_right() {
        "$build/printer" >"$work/printed"
        expected >"$work/expected"
        cmp "$work/printed" "$work/expected" \
            || { diff "$work/expected" "$work/printed" >&2 || true; fail "wrong output ($1)"; }
    }
    # Nothing to run, asked of the tool itself and seen in a real build.
    nothing_to_do() {
        if [ "$generator" = Ninja ]; then
            ninja -C "$build" -n -d explain >"$work/explain" 2>&1
            ! grep -q 'is dirty\|older than' "$work/explain" \
                || { cat "$work/explain" >&2; fail "ninja would run something ($1)"; }
        else
            make -C "$build" -n >"$work/dry" 2>&1
            ! grep -q -- '--convert\|--bundle\|-o CMakeFiles\|Linking' "$work/dry" \
                || { cat "$work/dry" >&2; fail "make would run something ($1)"; }
        fi
        local before
        before=$(stamp "$build/gen/page.h" "$build/web.h" "$build/printer")
        run_build "$1"
        if ran 'Converting\|Bundling\|Building C\|Linking'; then
            cat "$log" >&2
            fail "a build without a change ran something ($1)"
        fi
        [ "$(stamp "$build/gen/page.h" "$build/web.h" "$build/printer")" = "$before" ] \
            || fail "a build without a change remade files ($1)"
    }
    # The headers as they were and the printer not rebuilt; the next build
    # runs nothing.
    nothing_rebuilt() {
        ! ran 'Building C\|Linking' || { cat "$log" >&2; fail "the printer was rebuilt ($1)"; }
        [ "$(stamp "$build/gen/page.h" "$build/web.h")" = "$headers" ] \
            || fail "a header was rewritten ($1)"
        nothing_to_do "the build after: $1"
    }

    cmake -S "$project" -B "$build" -G "$generator" "$@" >"$work/configure.log" 2>&1 \
        || { cat "$work/configure.log" >&2; fail "configure failed ($generator, $how)"; }
    run_build "first build"
    ran 'Converting page.html' || fail "the first build did not convert the page"
    ran 'Bundling web' || fail "the first build did not bundle the site"
    printed_is_right "first build"
    nothing_to_do "no change"
    say "first build prints the page and the site; the next one runs nothing"

    printf '<p>Ещё "одна" строка</p>\n' >>"$project/page.html"
    run_build "page edited"
    ran 'Converting page.html' && ran 'Building C' || fail "the edited page was not converted"
    ! ran 'Bundling web' || fail "the page's edit bundled the site again"
    printed_is_right "page edited"
    printf 'body{margin:1px}\n' >"$project/site/css/app.css"
    run_build "bundled file edited"
    ran 'Bundling web' && ran 'Building C' || fail "the edited file was not bundled"
    printed_is_right "bundled file edited"
    nothing_to_do "after the edits"
    say "an edit of the page or of a bundled file: made again, printed"

    printf '<svg/>\n' >"$project/site/css/icon.svg"
    run_build "file added"
    ran 'Bundling web' || fail "a file added to a bundled folder was not bundled"
    printed_is_right "file added"
    "$build/printer" | grep -q '^/css/icon.svg ' || fail "the added file is not in the table"
    nothing_to_do "after a file added"
    rm "$project/site/js/app.js"
    run_build "file removed"
    ran 'Bundling web' || fail "a file removed was not taken out"
    printed_is_right "file removed"
    ! "$build/printer" | grep -q '^/js/app.js ' || fail "the removed file is still in the table"
    nothing_to_do "after a file removed"
    say "a file added to a sub-folder and one removed: in the table and gone"

    local headers
    headers=$(stamp "$build/gen/page.h" "$build/web.h")
    sleep 0.01
    touch "$project/page.html" "$project/site/index.html"
    run_build "touched"
    nothing_rebuilt "touched"
    # As an editor saves: its swap file comes and stays, a test file comes
    # and goes.
    printf 'swap' >"$project/site/css/.app.css.swp"
    printf 'x' >"$project/site/4913" && rm "$project/site/4913"
    run_build "editor files"
    nothing_rebuilt "editor files"
    printf '{"version":3,"x":1}\n' >"$project/site/js/app.js.map"
    run_build "excluded file edited"
    ! ran 'Bundling web' || fail "an excluded file's edit bundled the site again"
    nothing_rebuilt "excluded file edited"
    say "touched, editor's files, an excluded file: headers kept, nothing rebuilt, settled"

    if [ -n "${program_to_touch:-}" ]; then
        touch "$program_to_touch"
        run_build "program changed"
        ran 'Converting page.html' && ran 'Bundling web' || fail "a new program made nothing again"
        nothing_rebuilt "program changed"
        say "a new program: both made again, nothing rebuilt"
    fi
}

for generator in Ninja "Unix Makefiles"; do
    program_to_touch='' check_project "$generator" "build folder" -DVerlinta_DIR="$build_dir"
done

# An installed copy, its prefix moved after the install.
cmake --install "$build_dir" --prefix "$work/prefix" >"$work/install.log" 2>&1 \
    || { cat "$work/install.log" >&2; fail "cmake --install failed"; }
moved="$work/moved prefix"
mv "$work/prefix" "$moved"
[ -f "$moved/lib/cmake/Verlinta/VerlintaConfig.cmake" ] || fail "no lib/cmake/Verlinta/VerlintaConfig.cmake"
for generator in Ninja "Unix Makefiles"; do
    program_to_touch="$moved/bin/verlinta" \
        check_project "$generator" "installed, moved" -DCMAKE_PREFIX_PATH="$moved"
done

# Every keyword reaches the program as its option (those of --server come with
# that option's work): the commands of a project configured, not built.
keywords="$work/keywords"
mkdir -p "$keywords/site"
cat >"$keywords/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(keywords C)
find_package(Verlinta 1 REQUIRED)
add_executable(server main.c)
verlinta_add_header(TARGET server OUTPUT page.h SOURCE page.html NAME page PROGMEM LENGTH
                    LINE_START "  \"" LINE_END "" CODE_PAGE 1251 MAX_LITERAL 80)
verlinta_add_header(TARGET server OUTPUT page_gz.h SOURCE page.html NAME page_gz GZIP)
verlinta_add_bundle(TARGET server OUTPUT web.h NAME web SOURCES site GZIP PROGMEM ROOT .
                    BASE_PATH /ui EXCLUDE "*.map" "docs" SERVER async CACHE_HTML 60
                    CACHE_ASSETS 86400 SPA MAX_SIZE 32767 MAX_FLASH 200000 QUIET)
CMAKE
touch "$keywords/main.c" "$keywords/page.html"
cmake -S "$keywords" -B "$keywords/build" -G Ninja -DVerlinta_DIR="$build_dir" \
    >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; fail "configure failed (keywords)"; }
ninja -C "$keywords/build" -t commands server >"$work/commands"
# The command that makes OUTPUT holds each of the options, whole.
has_options() {
    local output=$1 line option
    shift
    line=$(grep -F -- "-o $keywords/build/$output " "$work/commands") \
        || { cat "$work/commands" >&2; fail "no command makes $output"; }
    for option in "$@"; do
        [[ "$line " == *" $option "* ]] || fail "no '$option' in the command of $output: $line"
    done
}
has_options page.h --convert "$keywords/page.html" --progmem --length --name=page \
    '"--line-start=  \""' --line-end= --code-page=1251 --max-literal=80
has_options page_gz.h --convert --gzip --name=page_gz
has_options web.h --bundle "--name web" --gzip --progmem --spa --quiet "--root=$keywords" \
    --base-path=/ui --server=async --cache-html=60 --cache-assets=86400 --max-size=32767 \
    --max-flash=200000 '"--exclude=*.map"' --exclude=docs "-- $keywords/site"
note "every keyword is passed on as its option"

# A firmware for an ATmega328P, whose pointers are 2 bytes, takes the package
# of a program built for this machine.
firmware="$work/firmware"
mkdir -p "$firmware/site"
printf '<p>Привет</p>\n' >"$firmware/site/index.html"
cat >"$firmware/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(firmware C)
find_package(Verlinta 1 REQUIRED)
add_executable(firmware main.c)
target_compile_options(firmware PRIVATE -mmcu=atmega328p -Os -Wall -Wextra -Werror)
target_link_options(firmware PRIVATE -mmcu=atmega328p)
verlinta_add_bundle(TARGET firmware OUTPUT web.h NAME web SOURCES site GZIP PROGMEM QUIET)
CMAKE
printf '#include <avr/pgmspace.h>\n#include "web.h"\n'\
'int main(void) { return pgm_read_byte(web_files[0].data); }\n' >"$firmware/main.c"
cmake -S "$firmware" -B "$firmware/build" -G Ninja -DCMAKE_SYSTEM_NAME=Generic \
    -DCMAKE_C_COMPILER=avr-gcc -DVerlinta_DIR="$build_dir" >"$work/configure.log" 2>&1 \
    && cmake --build "$firmware/build" >>"$work/configure.log" 2>&1 \
    || { cat "$work/configure.log" >&2; fail "the AVR firmware did not build with the package"; }
note "an AVR firmware built by avr-gcc finds the package and bundles its site"

# README's Makefile rules, as README gives them, with the program on PATH and
# a rule of our own that builds a program from both headers.
readme_make="$work/readme-make"
mkdir -p "$readme_make/bin" "$readme_make/data/css"
ln -s "$build_dir/verlinta" "$readme_make/bin/verlinta"
{
    printf 'page: main.c index_html.h web.h\n\tcc -Wall -Wextra -Werror -o $@ main.c\n\n'
    awk '/^## In a build/ { inside = 1 } inside && /^```make/ { block = 1; next }
         block && /^```/ { exit } block' "$source_dir/README.md"
} >"$readme_make/Makefile"
grep -q 'index_html.h' "$readme_make/Makefile" || fail "no Makefile rules in README's 'In a build'"
printf '#define PROGMEM\n#include "index_html.h"\n#include "web.h"\n'\
'int main(void) { return index_html_len > 0 && web_count == 2 ? 0 : 1; }\n' >"$readme_make/main.c"
printf '<p>index</p>\n' >"$readme_make/index.html"
printf '<p>site</p>\n' >"$readme_make/data/index.html"
printf 'body{margin:0}\n' >"$readme_make/data/css/app.css"
make_log="$work/make.log"
run_make() {
    PATH="$readme_make/bin:$PATH" make -C "$readme_make" >"$make_log" 2>&1 \
        || { cat "$make_log" >&2; fail "README's make failed ($1)"; }
}
make_ran() { grep -q -- "$1" "$make_log"; }
run_make "first"
"$readme_make/page" || fail "README's headers do not make the program"
run_make "again"
! make_ran '--convert\|--bundle' || { cat "$make_log" >&2; fail "README's rules ran again without a change"; }
headers=$(stamp "$readme_make/index_html.h" "$readme_make/web.h" "$readme_make/page")
sleep 0.01
touch "$readme_make/index.html" "$readme_make/data/css/app.css"
run_make "touched"
make_ran '--convert' && make_ran '--bundle' || fail "README's rules missed a touched input"
[ "$(stamp "$readme_make/index_html.h" "$readme_make/web.h" "$readme_make/page")" = "$headers" ] \
    || fail "README's rules rebuilt after a touch that changed nothing"
run_make "after the touch"
! make_ran '--convert\|--bundle' || { cat "$make_log" >&2; fail "README's rules never settle after a touch"; }
printf '<svg/>\n' >"$readme_make/data/css/icon.svg"
run_make "file added"
make_ran '--bundle' && make_ran 'cc ' || fail "README's bundle rule missed a file added"
run_make "after a file added"
! make_ran '--convert\|--bundle' || fail "README's rules ran again after a file added"
note "README's Makefile rules: made, kept on a touch, settled, a file added bundled"
echo "cmake project test passed"
