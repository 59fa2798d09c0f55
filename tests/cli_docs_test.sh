#!/usr/bin/env bash
# The command line's options, as --help names them, are the ones the bash
# completion offers and the manual page and README document; the completion's
# values and file names work as a user would type them.
# Usage: cli_docs_test.sh PROGRAM SOURCE-DIR
set -euo pipefail

program=$1
source_dir=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

help_options=$("$program" --help | grep -oE '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' | sort -u)
[ -n "$help_options" ] || fail "--help names no options"

# shellcheck source=../packaging/verlinta.bash-completion
source "$source_dir/packaging/verlinta.bash-completion"
complete_words() { # the words of a command line; the last is being completed
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _verlinta
    printf '%s\n' "${COMPREPLY[@]}"
}

completed=$(complete_words verlinta - | sort -u)
[ "$completed" = "$help_options" ] \
    || fail "completion and --help differ:"$'\n'"$(diff <(echo "$help_options") <(echo "$completed"))"

man_text=$(sed 's/\\-/-/g' "$source_dir/packaging/verlinta.1")
readme=$(cat "$source_dir/README.md")
for option in $help_options; do
    grep -qF -- "$option" <<<"$man_text" || fail "the manual page does not name $option"
    grep -qF -- "$option" <<<"$readme" || fail "README does not name $option"
done

# Every code page offered is one the program takes.
for page in $(complete_words verlinta --code-page ''); do
    "$program" --convert - --code-page "$page" </dev/null >/dev/null \
        || fail "--code-page $page is offered but refused"
done
[ "$(complete_words verlinta --code-page 125 | wc -l)" -eq 9 ] || fail "125 does not give 1250-1258"

# File names, spaces and all, for SOURCE and -o; nothing for a free text.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/my page.html" "$work/page.h"
[ "$(complete_words verlinta --convert "$work/my")" = "$work/my page.html" ] \
    || fail "SOURCE is not completed as a file name"
[ "$(complete_words verlinta --convert x -o "$work/page.")" = "$work/page.h" ] \
    || fail "TARGET is not completed as a file name"
[ -z "$(complete_words verlinta --convert x --name "$work/")" ] || fail "--name offers file names"
# Every engine offered is one the program takes.
for engine in $(complete_words verlinta --server ''); do
    "$program" --bundle "$work/page.h" --name web --server "$engine" --quiet >/dev/null \
        || fail "--server $engine is offered but refused"
done
[ "$(complete_words verlinta --server '' | wc -l)" -eq 3 ] || fail "--server does not offer 3 engines"
echo "cli docs test passed"
