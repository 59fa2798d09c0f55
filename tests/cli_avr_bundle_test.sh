#!/usr/bin/env bash
# A bundle for an ATmega328P: a small site made into one header with --gzip
# --progmem --max-size 32767, and a sketch-like C (and C++) program that
# sends every file's stored bytes out of its serial port from flash, built
# by Debian's avr-gcc in strict modes. The arrays must lie in flash
# (.progmem.data in the object, .text once linked), byte for byte, and not
# in RAM. And --max-size counts the literal's NUL: an array of 32767 bytes
# and its NUL is one byte more than AVR takes, which avr-gcc refuses.
# Usage: cli_avr_bundle_test.sh PROGRAM SOURCE-DIR
set -euo pipefail

program=$(realpath "$1")
source_dir=$(realpath "$2")
fail() { echo "FAIL: $*" >&2; exit 1; }
note() { echo "-- $*"; }
for tool in avr-gcc avr-g++ avr-size avr-nm avr-objdump avr-objcopy gzip; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (gcc-avr, binutils-avr: tools/install-deps.sh)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/verlinta-avr-bundle.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

mkdir -p site/css site/js site/img
{
    echo '<!DOCTYPE html><html><head><title>Реле</title>'
    echo '<link rel="stylesheet" href="css/app.css"><script src="js/app.js"></script></head><body>'
    for i in $(seq 1 12); do
        echo "<p>Канал $i: <a href=\"/toggle?ch=$i\">переключить</a> <span class='on'>??</span></p>"
    done
    echo '</body></html>'
} >site/index.html
echo 'body{font:14px sans-serif}.on{color:#0a0}' >site/css/app.css
for i in $(seq 1 20); do echo "document.getElementById('c$i').onclick=()=>fetch('/toggle?ch=$i');"; done >site/js/app.js
cp "$source_dir/assets/verlinta.png" site/img/logo.png

"$program" --bundle site -o web.h --name web --gzip --progmem --max-size 32767 --quiet \
    || fail "the bundle failed"

cat >sketch.c <<'C'
#include <avr/io.h>
#include <avr/pgmspace.h>
#include "web.h"

static void serial_begin(void)
{
    UBRR0 = 8; /* 115200 baud at 16 MHz */
    UCSR0B = _BV(TXEN0);
}

static void serial_write(char c)
{
    loop_until_bit_is_set(UCSR0A, UDRE0);
    UDR0 = c;
}

int main(void)
{
    unsigned i;
    unsigned long n;
    serial_begin();
    for (i = 0; i < web_count; ++i) {
        for (n = 0; n < web_files[i].size; ++n)
            serial_write((char)pgm_read_byte(&web_files[i].data[n]));
    }
    for (;;) {
    }
}
C
cp sketch.c sketch.cpp
flags=(-mmcu=atmega328p -Os -pedantic -Wall -Wextra -Werror)
avr-gcc "${flags[@]}" -std=c11 -c sketch.c -o sketch.o || fail "avr-gcc failed"
avr-gcc "${flags[@]}" -std=c11 sketch.o -o sketch.elf || fail "avr-gcc could not link"
avr-g++ "${flags[@]}" -std=c++11 sketch.cpp -o sketch-cpp.elf || fail "avr-g++ failed"

flash_size=$(awk '$2 == "WEB_FLASH_SIZE" { print $3 }' web.h)
count=$(awk '$2 == "WEB_COUNT" { print $3 }' web.h)
arrays=$(grep -c '^static const unsigned char web_data_' web.h)
# Each array is its bytes and the literal's NUL, in the object's .progmem.data.
progmem_hex=$(avr-objdump -h sketch.o | awk '$2 == ".progmem.data" { print $3 }')
progmem=$((16#${progmem_hex:-0}))
note "$count files, $arrays arrays, $flash_size bytes of data; .progmem.data $progmem"
[ "$progmem" -eq $((flash_size + arrays)) ] \
    || fail ".progmem.data is $progmem bytes, the arrays $((flash_size + arrays))"

section() { avr-size -A "$1" | awk -v s="$2" '$1 == s { print $2 }'; }
for elf in sketch.elf sketch-cpp.elf; do
    text=$(section "$elf" .text)
    data=$(section "$elf" .data)
    note "$elf: .text $text, .data ${data:-0}"
    [ "$text" -gt "$flash_size" ] || fail "$elf: .text ($text) cannot hold the data ($flash_size)"
    # The table and its strings are in RAM; no array is.
    [ "${data:-0}" -lt 1024 ] || fail "$elf: .data is $data bytes: the arrays take RAM"
    avr-nm -S "$elf" | awk '$4 ~ /web_data_/ && $3 !~ /^[tT]$/ { bad = 1 } END { exit bad }' \
        || fail "$elf: a data array is not in .text"
done

# The flash image holds each array's bytes: the page's gzip member decodes
# to the page.
avr-objcopy -O binary -j .text sketch.elf flash.bin
index_data=$(sed -n 's/.*{"\/index.html", "[^"]*", \(web_data_[0-9]*\), \([0-9]*\), 1,.*/\1 \2/p' web.h)
read -r symbol size <<<"$index_data"
[ -n "${symbol:-}" ] || fail "/index.html is not stored gzip"
address=$(avr-nm sketch.elf | awk -v s="$symbol" '$3 == s { print $1 }')
dd if=flash.bin of=index.gz bs=1 skip=$((16#$address)) count="$size" status=none
gzip -dc index.gz | cmp - site/index.html || fail "the page in flash is not the page"
note "the page's gzip lies in flash and decodes to the page"

# 32767 stored bytes and a NUL: too large for AVR, and refused by --max-size.
mkdir big
head -c 32767 /dev/urandom >big/blob.bin
"$program" --bundle big -o big.h --name big --progmem --quiet || fail "the big bundle failed"
printf '#include <avr/pgmspace.h>\n#include "big.h"\nint main(void) { return pgm_read_byte(&big_files[0].data[1]); }\n' >big.c
if avr-gcc "${flags[@]}" -std=c11 -c big.c -o big.o 2>/dev/null; then
    fail "avr-gcc took an array of 32768 bytes"
fi
set +e
said=$("$program" --bundle big -o big-checked.h --name big --progmem --max-size 32767 2>&1)
code=$?
set -e
[ "$code" -eq 1 ] || fail "--max-size 32767 let 32767 bytes and a NUL through (exit $code)"
[ ! -e big-checked.h ] || fail "--max-size wrote the header"
note "--max-size 32767: $said"
echo "avr bundle test passed"
