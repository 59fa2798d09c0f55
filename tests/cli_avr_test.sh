#!/usr/bin/env bash
# A sketch-like C program for an ATmega328P that includes a --name page
# --progmem header and sends the page out of its serial port byte by byte
# from flash, built with Debian's avr-gcc and avr-libc: the page must lie in
# flash (.text), exactly, and not in RAM (.data). The same page without
# --progmem lands in .data, which shows the measure tells the two apart.
# Usage: cli_avr_test.sh PROGRAM
set -euo pipefail

program=$(realpath "$1")
fail() { echo "FAIL: $*" >&2; exit 1; }
note() { echo "-- $*"; }
for tool in avr-gcc avr-size avr-nm avr-objcopy; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (gcc-avr, binutils-avr: tools/install-deps.sh)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/verlinta-avr.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

{
    echo '<!DOCTYPE html><html><head><title>Реле</title>'
    echo '<style>body{font:14px sans-serif}.on{color:#0a0}</style></head><body>'
    for i in $(seq 1 12); do
        echo "<p>Канал $i: <a href=\"/toggle?ch=$i\">переключить</a> <span class='on'>??</span></p>"
    done
    echo '<script>setInterval(()=>fetch("/state").then(r=>r.text()),1000);</script></body></html>'
} >page.html

cat >sketch.c <<'C'
#include <avr/io.h>
#include <avr/pgmspace.h>
#include "page.h"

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
    serial_begin();
    for (unsigned long i = 0; i < page_len; ++i)
        serial_write((char)pgm_read_byte(&page[i]));
    for (;;) {
    }
}
C

# Section sizes of an ELF, and where and how big the symbol page is.
section() { avr-size -A "$1" | awk -v s="$2" '$1 == s { print $2 }'; }
page_symbol() { avr-nm -S "$1" | awk '$4 == "page" { print $1, $2, $3 }'; }

build() { # HEADER-OPTIONS... : page.h, then sketch.elf
    "$program" --convert page.html -o page.h --name page --length "$@" || fail "conversion failed"
    avr-gcc -mmcu=atmega328p -Os -std=c11 -Wall -Wextra -Werror -o sketch.elf sketch.c \
        || fail "avr-gcc failed"
}

page_bytes=$(( $(awk '{ n += length($0) + 2 } END { print n }' page.html) + 1 ))

build --progmem
text=$(section sketch.elf .text)
data=$(section sketch.elf .data)
read -r address size kind <<<"$(page_symbol sketch.elf)"
note "with --progmem: .text $text, .data ${data:-0}, page at 0x$address, $((16#$size)) bytes, type $kind"
[ "$((16#$size))" -eq "$page_bytes" ] || fail "page is $((16#$size)) bytes, the page and its NUL are $page_bytes"
[ "$kind" = T ] || [ "$kind" = t ] || fail "page is of type $kind, not in .text"
[ "$text" -gt "$page_bytes" ] || fail ".text ($text) cannot hold the page ($page_bytes)"
[ "${data:-0}" -lt 64 ] || fail ".data is ${data} bytes: the page takes RAM"

# The flash image holds the page's bytes exactly: each line and \n\r, then NUL.
avr-objcopy -O binary -j .text sketch.elf flash.bin
dd if=flash.bin of=in_flash.bin bs=1 skip=$((16#$address)) count="$page_bytes" status=none
{ awk '{ printf "%s\n\r", $0 }' page.html; printf '\0'; } >expected.bin
cmp in_flash.bin expected.bin || fail "the page in flash differs from the page"
note "the page lies in flash as it is"

build
data=$(section sketch.elf .data)
read -r _ _ kind <<<"$(page_symbol sketch.elf)"
note "without --progmem: .data $data, type $kind"
[ "$data" -ge "$page_bytes" ] || fail "without --progmem the page should take RAM (.data $data)"
echo "avr test passed"
