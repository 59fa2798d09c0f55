#!/usr/bin/env bash
# Every shell example of README and of the manual page runs as written, in
# their order, in a small folder of pages, with the built program first on
# PATH, and gives what it shows. An example is marked where it stands:
#   README.md        <!-- example -->          before its code block
#   verlinta.1       .\" example               before its .nf block
# The mark may name a kind: "Makefile" (the block is a Makefile; make runs it),
# "until Ctrl+C" (it runs until its first report, then gets SIGINT and must
# end with 0) and, in the manual page, "output" (the block is what the example
# before it writes). In README a block whose first line begins with "$ " is
# that command followed by its output. Every other example must exit 0.
# A code block that starts with a verlinta command and has no mark fails.
# Usage: docs_examples_test.sh PROGRAM SOURCE-DIR
set -euo pipefail

program=$(realpath "$1")
source_dir=$(realpath "$2")
fail() { echo "FAIL: $*" >&2; exit 1; }
note() { echo "-- $*"; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# README: writes each marked block to DIR/NNN.sh and its kind to DIR/NNN.kind.
extract_readme() {
    awk -v out="$1" '
        function flush() {
            sub(/\n+$/, "\n", text)
            f = sprintf("%s/%03d", out, ++count)
            printf "%s", text > (f ".sh"); close(f ".sh")
            print kind > (f ".kind"); close(f ".kind")
            text = ""; block = 0; fenced = 0; armed = 0
        }
        /^<!-- example(: [^>]*)? -->$/ {
            kind = $0; sub(/ -->$/, "", kind); sub(/^<!-- example:? ?/, "", kind)
            armed = 1; next
        }
        block && fenced { if (/^```/) flush(); else text = text $0 "\n"; next }
        block && /^    / { text = text substr($0, 5) "\n"; next }
        block && /^$/ { text = text "\n"; next }
        block { flush() }
        armed && /^$/ { next }
        armed && /^```/ { block = 1; fenced = 1; next }
        armed && /^    / { block = 1; text = substr($0, 5) "\n"; next }
        armed { print "README.md:" NR ": a mark with no code block after it"; armed = 0; next }
        previous ~ /^$/ && /^    (\$ )?verlinta / {
            print "README.md:" NR ": an example with no mark: " substr($0, 5)
        }
        { previous = $0 }
        END { if (block) flush() }
    ' "$source_dir/README.md"
}

# The manual page: the same from its .nf blocks, roff escapes undone.
extract_manual() {
    sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\(dq/"/g' -e 's/\\&//g' -e 's/\\e/\\/g' \
        "$source_dir/packaging/verlinta.1" | awk -v out="$1" '
        /^\.\\" example/ {
            kind = $0; sub(/^\.\\" example:? ?/, "", kind); armed = 1; next
        }
        /^\.nf$/ { block = 1; text = ""; first = ""; next }
        block && /^\.fi$/ {
            block = 0
            if (armed) {
                f = sprintf("%s/%03d", out, ++count)
                printf "%s", text > (f ".sh"); close(f ".sh")
                print kind > (f ".kind"); close(f ".kind")
            } else if (first ~ /^(verlinta|gzip) /) {
                print "verlinta.1: an example with no mark: " first
            }
            armed = 0; next
        }
        block { if (first == "") first = $0; text = text $0 "\n"; next }
    '
}

# The pages the examples name.
make_fixture() {
    local site=$1
    mkdir -p "$site/dist" "$site/data/css"
    printf '<!DOCTYPE html>\n<p class="x">Привет</p>\n' >"$site/index.html"
    printf '<p>a "quoted" page</p>\n<script>if (a ??= b) go();</script>\n' >"$site/page.html"
    gzip -c "$site/page.html" >"$site/page.html.gz"
    printf '<!DOCTYPE html>\n<title>site</title>\n<script src="app.js"></script>\n' \
        >"$site/dist/index.html"
    printf 'console.log("up");\n' >"$site/dist/app.js"
    printf '{"version":3}\n' >"$site/dist/app.js.map"
    printf '<p>site</p>\n' >"$site/data/index.html"
    printf 'body{margin:0}\n' >"$site/data/css/app.css"
}

# Runs one example in `site`; its standard output goes to $work/out.
run_example() {
    local where=$1 text=$2 kind=$3 expected=
    if [ -z "$kind" ] && [[ $text == '$ '* ]]; then
        expected=$(sed 1d <<<"$text")
        text=$(head -n1 <<<"$text")
        text=${text#'$ '}
    fi
    case "$kind" in
        output)
            [ "$(tr -d '\r' <"$work/out")" = "$text" ] \
                || fail "$where: the example before it wrote"$'\n'"$(cat "$work/out")"
            return
            ;;
        Makefile)
            printf '%s' "$text" >"$site/Makefile"
            text=make
            ;;
    esac
    if [ "$kind" = "until Ctrl+C" ]; then
        (cd "$site" && exec env --default-signal=INT bash -c "$text") >"$work/out" 2>"$work/err" &
        local pid=$! i
        for i in $(seq 200); do
            [ -s "$work/err" ] && break
            sleep 0.05
        done
        [ -s "$work/err" ] || { kill "$pid"; fail "$where: no report from: $text"; }
        kill -INT "$pid"
        wait "$pid" || fail "$where: ended with $? on Ctrl+C: $text"$'\n'"$(cat "$work/err")"
    else
        (cd "$site" && bash -e -c "$text") >"$work/out" 2>"$work/err" \
            || fail "$where: exit $?: $text"$'\n'"$(cat "$work/err")"
    fi
    if [ -n "$expected" ]; then
        [ "$(tr -d '\r' <"$work/out")" = "$expected" ] \
            || fail "$where: $text wrote"$'\n'"$(cat "$work/out")"$'\n'"instead of"$'\n'"$expected"
    fi
}

mkdir -p "$work/bin"
ln -s "$program" "$work/bin/verlinta"
export PATH="$work/bin:$PATH" HOME="$work/home"
for document in README manual; do
    examples="$work/$document"
    mkdir -p "$examples"
    if [ $document = README ]; then
        unmarked=$(extract_readme "$examples")
    else
        unmarked=$(extract_manual "$examples")
    fi
    [ -z "$unmarked" ] || fail "$unmarked"
    site="$work/site-$document"
    make_fixture "$site"
    count=0
    for example in "$examples"/*.sh; do
        [ -e "$example" ] || fail "no marked examples in the $document"
        run_example "$document example $((++count))" "$(cat "$example")" \
            "$(cat "${example%.sh}.kind")"
    done
    note "the $document's $count examples ran as written"
done
echo "docs examples test passed"
