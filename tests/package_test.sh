#!/usr/bin/env bash
# The Debian package: cpack builds it from this build folder; its name,
# version, dependencies and files must be right. As root it is also installed
# into the system with apt-get, started, closed, and purged without a trace.
# Usage: package_test.sh BUILD-DIR X11-CLOSE-HELPER
set -euo pipefail

build=$(cd "$1" && pwd)
x11_close=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=x11_session.sh
source "$here/x11_session.sh"

new_work_folder package

installed_by_us=
cleanup() {
    stop_x_server
    if [ -n "$installed_by_us" ]; then
        apt-get purge -y -o DPkg::Lock::Timeout=300 verlinta >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out") \
    >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
deb="$work/out/verlinta_1.02_amd64.deb"
[ -f "$deb" ] || { ls -la "$work/out" >&2; fail "no verlinta_1.02_amd64.deb"; }
note "built $(basename "$deb")"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = verlinta ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = 1.02 ] || fail "Version is '$(field Version)'"
[ "$(field Architecture)" = amd64 ] || fail "Architecture is '$(field Architecture)'"
case "$(field Section)" in devel|utils) ;; *) fail "Section is '$(field Section)'" ;; esac
field Maintainer | grep -Eq '^[^<]+ <[^>]+@[^>]+>$' || fail "Maintainer is '$(field Maintainer)'"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
for dep in libqt6core6 libqt6gui6 libqt6widgets6 libqt6multimedia6 libqscintilla2-qt6 libc6 \
           fonts-liberation fonts-dejavu-core; do
    grep -Eq "(^|, )$dep" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
note "control: Depends: $depends"
grep -q "qt6-translations-l10n" <<<"$(field Recommends)" || fail "Recommends lacks qt6-translations-l10n"

# The imported program's file is named after the build's configuration.
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" | tr 'A-Z' 'a-z')
build_type=${build_type:-noconfig}
expected=(
    ./usr/bin/verlinta
    ./usr/lib/verlinta/verlinta-window.so
    ./usr/share/verlinta/about.html
    ./usr/share/verlinta/Audio/Snd_Rnd.wav
    ./usr/share/icons/hicolor/32x32/apps/verlinta.png
    ./usr/share/icons/hicolor/scalable/apps/verlinta.svg
    ./usr/share/applications/verlinta.desktop
    ./usr/share/metainfo/invalid.verlinta.Verlinta.metainfo.xml
    ./usr/share/doc/verlinta/copyright
    ./usr/share/doc/verlinta/changelog.gz
    ./usr/share/man/man1/verlinta.1.gz
    ./usr/share/bash-completion/completions/verlinta
    ./usr/lib/cmake/Verlinta/VerlintaConfig.cmake
    ./usr/lib/cmake/Verlinta/VerlintaConfigVersion.cmake
    ./usr/lib/cmake/Verlinta/VerlintaTargets.cmake
    "./usr/lib/cmake/Verlinta/VerlintaTargets-$build_type.cmake"
)
dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $6}' | sort >"$work/files"
printf '%s\n' "${expected[@]}" | sort >"$work/expected"
diff -u "$work/expected" "$work/files" >&2 || fail "the package's files differ from the list above"
dpkg-deb --contents "$deb" | awk '$2 != "root/root" {bad=1} END {exit bad}' \
    || fail "files not owned by root/root"

dpkg-deb -x "$deb" "$work/tree"
grep -qx 'Path=/usr/share/verlinta' "$work/tree/usr/share/applications/verlinta.desktop" \
    || fail "the packaged desktop entry does not start in /usr/share/verlinta"
grep -q 'GNU General Public License' "$work/tree/usr/share/doc/verlinta/copyright" \
    || fail "the copyright file names no licence"
if readelf -S "$work/tree/usr/bin/verlinta" | grep -q '\.debug_'; then
    fail "the packaged program is not stripped"
fi
note "files are right"

# A CMake project that finds the package (in the unpacked tree, a prefix
# other than the one it was made for, or in the system), makes its header
# with the packaged program and prints the page.
printf '<p>Привет</p>\n' >"$work/page.html"
check_cmake_package() {
    local project="$work/cmake-$1" found
    shift
    mkdir -p "$project"
    cp "$work/page.html" "$project/"
    cat >"$project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(page_printer C)
find_package(Verlinta 1.02 REQUIRED)
add_executable(printer main.c)
verlinta_add_header(TARGET printer OUTPUT page.h SOURCE page.html NAME page LENGTH GZIP)
CMAKE
    printf '#include <stdio.h>\n#include "page.h"\n'\
'int main(void) { return fwrite(page, 1, page_len, stdout) == page_len ? 0 : 1; }\n' \
        >"$project/main.c"
    cmake -S "$project" -B "$project/build" -G Ninja "$@" >"$project/cmake.log" 2>&1 \
        && cmake --build "$project/build" >>"$project/cmake.log" 2>&1 \
        || { cat "$project/cmake.log" >&2; fail "a CMake project with the package failed"; }
    "$project/build/printer" | gzip -dc | cmp - "$work/page.html" \
        || fail "the CMake project's header does not hold the page"
    found=$(sed -n 's/^Verlinta_DIR:PATH=//p' "$project/build/CMakeCache.txt")
    echo "$found"
}
found=$(check_cmake_package tree -DCMAKE_PREFIX_PATH="$work/tree/usr")
[ "$found" = "$work/tree/usr/lib/cmake/Verlinta" ] || fail "the package was found in '$found'"
note "the packaged CMake files work from the unpacked tree"

# The rest is skipped where it cannot run: exit 77, which CTest shows as
# skipped, with a line test.sh counts.
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP   : package_test(install, start, purge) needs root, to install it into the system"
    exit 77
fi
if dpkg-query -W -f='${Status}' verlinta 2>/dev/null | grep -q 'install ok installed'; then
    echo "SKIP   : package_test(install, start, purge) verlinta is already installed here"
    exit 77
fi
for f in "${expected[@]}"; do
    [ ! -e "${f#.}" ] || fail "${f#.} exists before the package is installed"
done

export DEBIAN_FRONTEND=noninteractive
installed_by_us=1
apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=300 "$deb" \
    >"$work/apt-install.log" 2>&1 || { cat "$work/apt-install.log" >&2; fail "apt-get install failed"; }
[ -x /usr/bin/verlinta ] || fail "/usr/bin/verlinta is not there after installing"
note "installed"
found=$(check_cmake_package system)
[ "$found" = /usr/lib/cmake/Verlinta ] || fail "the installed package was found in '$found'"
note "find_package(Verlinta) finds the installed package"

make_user_home
start_x_server
run_and_close /usr/bin/verlinta /usr/share/verlinta "$work/run.log"
[ -f "$user_config/Verlinta/Qel_html.ini" ] || fail "no per-user settings after the run"
stop_x_server

apt-get purge -y -o DPkg::Lock::Timeout=300 verlinta >"$work/apt-purge.log" 2>&1 \
    || { cat "$work/apt-purge.log" >&2; fail "apt-get purge failed"; }
installed_by_us=
if dpkg-query -W -f='${Status}' verlinta 2>/dev/null | grep -q 'installed'; then
    fail "dpkg still knows verlinta after the purge"
fi
for f in "${expected[@]}"; do
    [ ! -e "${f#.}" ] || fail "${f#.} is left after the purge"
done
for d in /usr/share/verlinta /usr/share/doc/verlinta /usr/bin/Qel_html.ini; do
    [ ! -e "$d" ] || fail "$d is left after the purge"
done
note "purged, nothing left"
echo "package test passed"
