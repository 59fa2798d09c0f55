#!/usr/bin/env bash
# A small site (a page linking a style, a script, a picture and a font, in
# folders) made into one header with --bundle --gzip --progmem, served from
# its table alone by a tiny HTTP server on 127.0.0.1 (table_server.c), and
# fetched by curl --compressed: every path with its Content-Type,
# Content-Encoding where it is gzip, the exact bytes once decoded, and 304
# for a matching If-None-Match. The same header is built by avr-gcc for an
# ATmega328P, its arrays in flash.
# With "browser", the served site is opened in Debian's headless Chromium
# instead: the DOM it dumps must show that the script ran, the style
# applied and the picture and the font loaded. Without chromium that part
# is skipped (exit 77).
# Usage: cli_site_test.sh PROGRAM SOURCE-DIR [browser]
set -euo pipefail

program=$(realpath "$1")
source_dir=$(realpath "$2")
mode=${3:-curl}
fail() { echo "FAIL: $*" >&2; exit 1; }
note() { echo "-- $*"; }
font=/usr/share/qt6/doc/global/template/style/icomoon.woff
if [ "$mode" = browser ]; then
    if ! command -v chromium >/dev/null; then
        echo "SKIP   : cli_browser_test() chromium is not installed"
        exit 77
    fi
    tools=(gcc)
else
    tools=(gcc curl avr-gcc avr-objdump avr-size)
fi
for tool in "${tools[@]}"; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (tools/install-deps.sh test)"
done
[ -r "$font" ] || fail "$font is missing (qt6-base-dev)"

work=$(mktemp -d "${TMPDIR:-/tmp}/verlinta-site.XXXXXX")
server_pid=
cleanup() {
    [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

mkdir -p site/css site/js site/img site/fonts
{
    echo '<!DOCTYPE html>'
    echo '<html><head><meta charset="utf-8"><title>Реле</title>'
    echo '<link rel="stylesheet" href="css/style.css"></head><body>'
    echo '<div id="probe"></div><img id="logo" src="img/logo.png" alt="logo">'
    echo '<p id="result">the script did not run</p>'
    for i in $(seq 1 16); do
        echo "<p>Канал $i: <a href=\"/toggle?ch=$i\">переключить</a> <span class=\"icon\">&#xe600;</span></p>"
    done
    echo '<script src="js/app.js"></script></body></html>'
} >site/index.html
cat >site/css/style.css <<'CSS'
@font-face { font-family: icons; src: url(../fonts/icons.woff) format("woff"); }
body { font-family: sans-serif; margin: 0 2em; }
#probe { width: 123px; height: 4px; background: #0a0; }
.icon { font-family: icons; }
CSS
cat >site/js/app.js <<'JS'
// Says what the page got: the style's width of #probe, the picture's size,
// and whether the font loaded, in #result and in attributes of <body>.
window.addEventListener('load', function () {
  var probe = getComputedStyle(document.getElementById('probe')).width;
  var logo = document.getElementById('logo');
  document.fonts.load('16px icons').then(function (fonts) {
    var result = document.getElementById('result');
    result.textContent = 'script ran; probe ' + probe + '; logo ' + logo.naturalWidth + 'x' +
      logo.naturalHeight + '; font ' + (fonts.length > 0 ? 'loaded' : 'missing');
    document.body.setAttribute('data-probe', probe);
    document.body.setAttribute('data-font', fonts.length > 0 ? 'loaded' : 'missing');
  });
});
JS
cp "$source_dir/assets/verlinta.png" site/img/logo.png
cp "$font" site/fonts/icons.woff

"$program" --bundle site -o site.h --name site --gzip --progmem --max-size 32767 --quiet \
    || fail "the bundle failed"
gcc -std=c11 -pedantic -Wall -Wextra -Werror -o table_server "$source_dir/tests/table_server.c" \
    -I. || fail "the server did not build"

./table_server >port.txt &
server_pid=$!
for _ in $(seq 1 100); do
    [ -s port.txt ] && break
    sleep 0.05
done
port=$(head -n1 port.txt)
[ -n "$port" ] || fail "the server gave no port"
base="http://127.0.0.1:$port"
note "serving on $base"

if [ "$mode" = browser ]; then
    sandbox=()
    [ "$(id -u)" -ne 0 ] || sandbox=(--no-sandbox)
    profile=$(mktemp -d "$work/profile.XXXXXX")
    # Its crash reports and dconf's cache go to a home of its own, not ours.
    dom=$(HOME="$profile" XDG_CONFIG_HOME="$profile/.config" XDG_CACHE_HOME="$profile/.cache" \
        timeout 120 chromium --headless --disable-gpu --no-first-run \
        --disable-background-networking --disable-component-update --disable-sync \
        --user-data-dir="$profile" "${sandbox[@]}" --virtual-time-budget=10000 \
        --dump-dom "$base/" 2>chromium.log) || fail "chromium failed: $(tail -3 chromium.log)"
    result=$(grep -o '<p id="result">[^<]*</p>' <<<"$dom" || true)
    note "chromium: $result"
    grep -qF '<p id="result">script ran; probe 123px; logo 32x32; font loaded</p>' <<<"$dom" \
        || fail "the page did not come out whole: ${result:-no result in $(head -c 300 <<<"$dom")}"
    grep -q 'data-probe="123px"' <<<"$dom" || fail "the style did not apply"
    echo "browser test passed"
    exit 0
fi

# Each file: its type, gzip where the table says so, its bytes once decoded.
row() { # PATH: the table's row of it
    grep -F "    {\"$1\", " site.h
}
for file in index.html css/style.css js/app.js img/logo.png fonts/icons.woff; do
    line=$(row "/$file")
    [ -n "$line" ] || fail "/$file is not in the table"
    type=$(sed 's/^    {"[^"]*", "\([^"]*\)".*/\1/' <<<"$line")
    gzip=$(sed 's/.*, \([01]\), "\\"[0-9a-f]*\\""},$/\1/' <<<"$line")
    tag=$(sed 's/.*"\\"\([0-9a-f]*\)\\""},$/"\1"/' <<<"$line")
    curl -sS --compressed -D head.txt -o body.bin "$base/$file" || fail "curl /$file failed"
    tr -d '\r' <head.txt >head.lf
    grep -qx 'HTTP/1.1 200 OK' head.lf || fail "/$file: $(head -n1 head.lf)"
    grep -qix "content-type: $type" head.lf || fail "/$file: not $type"
    grep -qix "etag: $tag" head.lf || fail "/$file: not the tag $tag"
    if [ "$gzip" = 1 ]; then
        grep -qix 'content-encoding: gzip' head.lf || fail "/$file: stored gzip, sent without"
    elif grep -qi '^content-encoding' head.lf; then
        fail "/$file: sent with an encoding it is not stored in"
    fi
    cmp -s body.bin "site/$file" || fail "/$file: the bytes differ after decoding"
    code=$(curl -sS -o /dev/null -w '%{http_code}' -H "If-None-Match: $tag" "$base/$file")
    [ "$code" = 304 ] || fail "/$file: a matching If-None-Match got $code"
    code=$(curl -sS -o /dev/null -w '%{http_code}' -H 'If-None-Match: "other"' "$base/$file")
    [ "$code" = 200 ] || fail "/$file: another tag got $code"
    note "/$file: $type, gzip $gzip, 304 for $tag"
done
curl -sS --compressed -o root.html "$base/" && cmp -s root.html site/index.html \
    || fail "/ is not the page"
code=$(curl -sS -o /dev/null -w '%{http_code}' "$base/missing.js")
[ "$code" = 404 ] || fail "a missing file got $code"
grep -q '^#define SITE_COUNT 5$' site.h || fail "the table does not hold the five files"

# The same header for an ATmega328P: every array in flash.
cat >sketch.c <<'C'
#include <avr/pgmspace.h>
#include "site.h"

int main(void)
{
    unsigned long sum = 0;
    unsigned i;
    unsigned long n;
    for (i = 0; i < site_count; ++i) {
        for (n = 0; n < site_files[i].size; ++n)
            sum += pgm_read_byte(&site_files[i].data[n]);
    }
    return (int)(sum & 1);
}
C
avr-gcc -mmcu=atmega328p -Os -std=c11 -pedantic -Wall -Wextra -Werror -c sketch.c -o sketch.o \
    || fail "avr-gcc failed"
avr-gcc -mmcu=atmega328p -Os sketch.o -o sketch.elf || fail "avr-gcc could not link"
flash=$(awk '$2 == "SITE_FLASH_SIZE" { print $3 }' site.h)
arrays=$(grep -c '^static const unsigned char site_data_' site.h)
progmem=$((16#$(avr-objdump -h sketch.o | awk '$2 == ".progmem.data" { print $3 }')))
[ "$progmem" -eq $((flash + arrays)) ] \
    || fail ".progmem.data is $progmem bytes, the arrays and their NULs $((flash + arrays))"
data=$(avr-size -A sketch.elf | awk '$1 == ".data" { print $2 }')
[ "${data:-0}" -lt 512 ] || fail ".data is $data bytes: the arrays take RAM"
note "avr: $arrays arrays, $flash bytes and their NULs in .progmem.data, .data ${data:-0}"
echo "site test passed"
