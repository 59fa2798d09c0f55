#!/usr/bin/env bash
# Verlinta's --bundle --gzip beside svelteesp32 and the two hand chains
# (gzip -9 | xxd -i, zopfli | xxd -i), on one site and one corpus of real web
# files from Debian packages: flash per file and in total, the header's text,
# the time to compile it and the time to make it again. Prints Markdown tables
# on standard output, progress on standard error. Not a test.
#
#   bench/bundle_bench.sh [--runs N] [--svelteesp32 DIR] [--work DIR] VERLINTA
#
# VERLINTA is the built program (build/release/verlinta). DIR, or
# $SVELTEESP32_DIR, is a folder where `npm install svelteesp32` was run; without
# one a svelteesp32 on PATH is taken, and without that its columns are left out.
# Nothing is installed here. --work keeps the files made (else a temporary
# folder, removed at the end). N runs of each timing (default 5).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
runs=5
sv_dir=${SVELTEESP32_DIR:-}
work=
verlinta=

usage() {
    sed -n '8p' "$0" | sed 's/^# *//'
}
die() {
    echo "bundle_bench: $*" >&2
    exit 1
}
note() {
    echo "$*" >&2
}

while [ $# -gt 0 ]; do
    case $1 in
        --runs) runs=${2:?--runs needs a number}; shift 2 ;;
        --svelteesp32) sv_dir=${2:?--svelteesp32 needs a folder}; shift 2 ;;
        --work) work=${2:?--work needs a folder}; shift 2 ;;
        -h | --help) usage; exit 0 ;;
        -*) usage >&2; exit 2 ;;
        *) verlinta=$1; shift ;;
    esac
done
[ -n "$verlinta" ] || { usage >&2; exit 2; }
[ -x "$verlinta" ] || die "$verlinta: not an executable"
verlinta=$(readlink -f "$verlinta")
[[ $runs =~ ^[1-9][0-9]*$ ]] || die "--runs: $runs is no count"

for tool in gzip xxd zopfli gcc g++ size; do
    command -v "$tool" >/dev/null || die "$tool is missing (Debian: apt-get install gzip xxd zopfli gcc g++ binutils)"
done
compilers=(gcc g++)
for tool in clang clang++; do
    if command -v "$tool" >/dev/null; then compilers+=("$tool"); else note "$tool: not installed, its column is left out"; fi
done

# svelteesp32: a node_modules/.bin of the folder given, else one on PATH.
sv=
sv_root=
if [ -n "$sv_dir" ]; then
    for candidate in "$sv_dir/node_modules/.bin/svelteesp32" "$sv_dir/.bin/svelteesp32"; do
        if [ -x "$candidate" ]; then sv=$candidate; break; fi
    done
    [ -n "$sv" ] || die "no svelteesp32 in $sv_dir (run 'npm install svelteesp32' there)"
    sv_root=$(cd "$(dirname "$sv")/../.." && pwd)
elif command -v svelteesp32 >/dev/null; then
    sv=$(command -v svelteesp32)
fi
sv_version=
if [ -n "$sv" ]; then
    sv_version=$(node -p "require('$(dirname "$(readlink -f "$sv")")/../package.json').version")
    note "svelteesp32 $sv_version: $sv (node $(node --version))"
else
    note "svelteesp32: not found (no --svelteesp32 DIR, no SVELTEESP32_DIR, none on PATH): its columns are left out."
    note "  To compare with it: 'npm install svelteesp32' in a folder of your choice, then SVELTEESP32_DIR=that-folder."
fi

if [ -n "$work" ]; then
    # Emptied only when it is new, empty or an earlier run's.
    if [ -d "$work" ] && [ -n "$(ls -A "$work")" ] && [ ! -f "$work/.bundle_bench" ]; then
        die "--work $work: a folder with other files in it"
    fi
    rm -rf "$work" && mkdir -p "$work" && touch "$work/.bundle_bench"
    work=$(cd "$work" && pwd)
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi

# --- The site and the corpus, from Debian packages' files -------------------
# path in the site or corpus | file | Debian package
site_files=(
    "css/bootstrap.min.css|/usr/share/javascript/bootstrap/css/bootstrap.min.css|libjs-bootstrap"
    "css/font-awesome.min.css|/usr/share/fonts-font-awesome/css/font-awesome.min.css|fonts-font-awesome"
    "fonts/fontawesome-webfont.woff2|/usr/share/fonts-font-awesome/fonts/fontawesome-webfont.woff2|fonts-font-awesome"
    "js/jquery.min.js|/usr/share/javascript/jquery/jquery.min.js|libjs-jquery"
    "js/jquery-ui.min.js|/usr/share/javascript/jquery-ui/jquery-ui.min.js|libjs-jquery-ui"
    "img/logo.png|/usr/share/icons/Adwaita/256x256/status/user-trash-full.png|adwaita-icon-theme"
    "favicon.ico|/usr/share/clang/scan-view-14/share/bugcatcher.ico|clang-tools-14"
    "docs/manual-core.html|/usr/share/doc/valgrind/html/manual-core.html|valgrind"
    "docs/The-Basics.html|/usr/share/doc/libffi-dev/html/The-Basics.html|libffi-dev"
)
corpus_files=(
    "index.html|$here/bundle_site/index.html|(bench/bundle_site)"
    "bootstrap3.min.css|/usr/share/javascript/bootstrap/css/bootstrap.min.css|libjs-bootstrap"
    "font-awesome.min.css|/usr/share/fonts-font-awesome/css/font-awesome.min.css|fonts-font-awesome"
    "jquery.min.js|/usr/share/javascript/jquery/jquery.min.js|libjs-jquery"
    "jquery-ui.min.js|/usr/share/javascript/jquery-ui/jquery-ui.min.js|libjs-jquery-ui"
    "manual-core.html|/usr/share/doc/valgrind/html/manual-core.html|valgrind"
    "The-Basics.html|/usr/share/doc/libffi-dev/html/The-Basics.html|libffi-dev"
    "bootstrap5.min.css|/usr/share/javascript/bootstrap5/css/bootstrap.min.css|libjs-bootstrap5"
    "bootstrap5.bundle.min.js|/usr/share/javascript/bootstrap5/js/bootstrap.bundle.min.js|libjs-bootstrap5"
    "jquery-ui.min.css|/usr/share/javascript/jquery-ui/themes/base/jquery-ui.min.css|libjs-jquery-ui"
    "xslt.html|/usr/share/doc/libxslt1-dev/html/xslt.html|libxslt1-dev"
    "fontawesome-webfont.svg|/usr/share/fonts-font-awesome/fonts/fontawesome-webfont.svg|fonts-font-awesome"
    "iso_639-3.json|/usr/share/iso-codes/json/iso_639-3.json|iso-codes"
    "three.min.js|/usr/share/javascript/three/build/three.min.js|libjs-three"
    "three.js|/usr/share/javascript/three/build/three.js|libjs-three"
)

# assemble FOLDER ENTRY... copies each entry's file (links followed) into FOLDER.
assemble() {
    local folder=$1 entry path file package missing=()
    shift
    mkdir -p "$folder"
    for entry in "$@"; do
        IFS='|' read -r path file package <<<"$entry"
        if [ ! -f "$file" ]; then
            missing+=("$package")
            note "missing: $file (Debian package $package)"
            continue
        fi
        mkdir -p "$folder/$(dirname "$path")"
        cp -L "$file" "$folder/$path"
    done
    [ ${#missing[@]} -eq 0 ] || die "apt-get install $(printf '%s\n' "${missing[@]}" | sort -u | tr '\n' ' ')"
}

site=$work/site
corpus=$work/corpus
mkdir -p "$work/h"
cp -R "$here/bundle_site" "$site"
assemble "$site" "${site_files[@]}"
assemble "$corpus" "${corpus_files[@]}"
site_paths=$(cd "$site" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
corpus_paths=$(for entry in "${corpus_files[@]}"; do echo "${entry%%|*}"; done)

# --- Flash per file -------------------------------------------------------
# Each lister prints "path bytes gzip" per file: the bytes its header puts in
# flash for that file's data, and 1 where they are gzip.

# verlinta_bundle FOLDER NAME HEADER
verlinta_bundle() {
    "$verlinta" --bundle "$1" -o "$3" --name "$2" --gzip --quiet
}
# verlinta_list FOLDER NAME HEADER: the bundle compiled and read back through
# its table; every entry must give its source's bytes again.
verlinta_list() {
    local folder=$1 name=$2 header=$3 back=$work/back_$2 path size gzip shared i=0
    mkdir -p "$back"
    gcc -O0 -o "$work/dump_$name" "$here/bundle_dump.c" -DBUNDLE_HEADER="\"$header\"" \
        -DBUNDLE_FILES="${name}_files" -DBUNDLE_COUNT="${name}_count"
    "$work/dump_$name" "$back" >"$back.txt"
    while read -r path size gzip shared; do
        if [ "$gzip" = 1 ]; then
            gzip -dc <"$back/$i" | cmp -s - "$folder$path" || die "$path: the bundle's gzip is not the file"
        else
            cmp -s "$back/$i" "$folder$path" || die "$path: the bundle's data is not the file"
        fi
        # A string literal: the array holds a closing NUL after the data.
        echo "${path#/} $((shared ? 0 : size + 1)) $gzip"
        i=$((i + 1))
    done <"$back.txt"
}

# svelteesp32 ENGINE FOLDER HEADER, and the bytes of each handler's response.
svelteesp32() {
    "$sv" -e "$1" -s "$2" -o "$3" --etag=true --gzip=true >/dev/null
}
svelteesp32_list() {
    awk '/^\/\/ / { path = substr($0, 4) }
         /Content-Encoding/ { gz[path] = 1 }
         /beginResponse\(200,/ { n = $0; sub(/\).*/, "", n); sub(/.*, /, "", n); bytes[path] = n }
         END { for (p in bytes) print p, bytes[p], (p in gz) ? 1 : 0 }' "$1"
}

# chain TOOL FOLDER HEADER: the hand chain, every file through gzip -9 (or
# zopfli) and xxd -i, one array each, as a shell script does it.
c_name() {
    printf '%s' "$1" | tr -c 'A-Za-z0-9' '_'
}
chain() {
    local tool=$1 folder=$2 header=$3 path
    : >"$header.new"
    while read -r path; do
        case $tool in
            gzip) gzip -9 -c <"$folder/$path" ;;
            zopfli) zopfli -c "$folder/$path" ;;
        esac | xxd -i -n "$(c_name "$path")" >>"$header.new"
    done <<<"$(cd "$folder" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)"
    mv "$header.new" "$header"
}
chain_list() {
    local header=$1 path
    while read -r path; do
        echo "$path $(sed -n "s/^unsigned int $(c_name "$path")_len = \([0-9]*\);/\1/p" "$header") 1"
    done
}

note "making the headers"
verlinta_bundle "$site" web "$work/h/verlinta.h"
verlinta_bundle "$corpus" corpus "$work/h/verlinta_corpus.h"
verlinta_list "$site" web "$work/h/verlinta.h" >"$work/site.verlinta"
verlinta_list "$corpus" corpus "$work/h/verlinta_corpus.h" >"$work/corpus.verlinta"
for tool in gzip zopfli; do
    chain $tool "$site" "$work/h/$tool.h"
    chain $tool "$corpus" "$work/h/${tool}_corpus.h"
    chain_list "$work/h/$tool.h" <<<"$site_paths" >"$work/site.$tool"
    chain_list "$work/h/${tool}_corpus.h" <<<"$corpus_paths" >"$work/corpus.$tool"
done
if [ -n "$sv" ]; then
    svelteesp32 async "$site" "$work/h/sv_async.h"
    svelteesp32 espidf "$site" "$work/h/sv_espidf.h"
    svelteesp32 async "$corpus" "$work/h/sv_corpus.h"
    svelteesp32_list "$work/h/sv_async.h" >"$work/site.sv"
    svelteesp32_list "$work/h/sv_corpus.h" >"$work/corpus.sv"
else
    : >"$work/site.sv"
    : >"$work/corpus.sv"
fi

# flash_table KIND PATHS FOLDER: one row per file, a total, and the goals
# against svelteesp32 (a file either stores gzip: at most 0.96; the site in
# all: at most 0.97). Without svelteesp32 its columns are left out.
flash_table() {
    local kind=$1 paths=$2 folder=$3 path
    while read -r path; do echo "$path $(stat -c %s "$folder/$path")"; done <<<"$paths" >"$work/$kind.bytes"
    awk -v sv_on="${sv:+1}" -v kind="$kind" '
        FILENAME ~ /bytes$/ { order[++n] = $1; raw[$1] = $2; next }
        { k = split(FILENAME, part, "."); tool = part[k]; size[tool, $1] = $2; gz[tool, $1] = $3 }
        function ratio(a, b) { return (b > 0) ? sprintf("%.4f", a / b) : "–" }
        function cell(tool, p) { return size[tool, p] (gz[tool, p] ? "" : " raw") }
        END {
            head = "| file | bytes |"; rule = "|---|---:|"
            if (sv_on) { head = head " svelteesp32 |"; rule = rule "---:|" }
            head = head " gzip -9 \\| xxd -i | zopfli \\| xxd -i | verlinta |"; rule = rule "---:|---:|---:|"
            if (sv_on) {
                head = head " verlinta / svelteesp32 | zopfli / svelteesp32 | goal ≤ 0.96 |"
                rule = rule "---:|---:|---|"
            }
            print head; print rule
            for (i = 1; i <= n; ++i) {
                p = order[i]; v = size["verlinta", p]; z = size["zopfli", p]
                line = "| " p " | " raw[p] " |"
                if (sv_on) line = line " " cell("sv", p) " |"
                line = line " " cell("gzip", p) " | " cell("zopfli", p) " | " cell("verlinta", p) " |"
                if (sv_on) {
                    s = size["sv", p]
                    goal = (gz["sv", p] || gz["verlinta", p]) ? ((v <= 0.96 * s) ? "met" : "**missed**") : "raw in both"
                    line = line " " ratio(v, s) " | " ratio(z, s) " | " goal " |"
                    ts += s
                }
                print line
                tr += raw[p]; tg += size["gzip", p]; tz += z; tv += v
            }
            line = "| **total** | " tr " |"
            if (sv_on) line = line " " ts " |"
            line = line " " tg " | " tz " | " tv " |"
            if (sv_on) {
                goal = (kind != "site") ? "" : (tv <= 0.97 * ts) ? "≤ 0.97: met" : "≤ 0.97: **missed**"
                line = line " " ratio(tv, ts) " | " ratio(tz, ts) " | " goal " |"
            }
            print line
        }' "$work/$kind.bytes" "$work/$kind.sv" "$work/$kind.gzip" "$work/$kind.zopfli" "$work/$kind.verlinta"
}

# --- Compile time of each header ------------------------------------------
# Each header is compiled as one translation unit that includes it and uses
# its table or its server function, so the compiler has to emit every array.
tu=$work/tu
mkdir -p "$tu"
unit() {
    local name=$1 ext=$2
    shift 2
    printf '%s\n' "$@" >"$tu/$name.$ext"
}
for ext in c cpp; do
    unit verlinta $ext '#include "verlinta.h"' 'const void *bench_keep(void);' \
        'const void *bench_keep(void) { return web_files; }'
    unit gzip $ext '#include "gzip.h"'
    unit zopfli $ext '#include "zopfli.h"'
    unit sv_espidf $ext '#include "sv_espidf.h"' 'void bench_keep(httpd_handle_t server);' \
        'void bench_keep(httpd_handle_t server) { initSvelteStaticFiles(server); }'
done
unit sv_async cpp '#include "sv_async.h"'

now_ns() {
    date +%s%N
}
# stats MS...: "min – median – max"
stats() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.0f – %.0f – %.0f", v[1], m, v[NR] }'
}
median() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
        printf "%.0f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# elapsed_ms START_NS: milliseconds since then.
elapsed_ms() {
    awk -v a="$1" -v b="$(now_ns)" 'BEGIN { printf "%.1f", (b - a) / 1e6 }'
}
# time_runs COMMAND...: N wall times in ms into run_ms, each the whole process,
# after one warm-up run.
run_ms=()
time_runs() {
    local r start
    run_ms=()
    "$@" >/dev/null 2>"$work/run.err" || die "$* failed: $(head -1 "$work/run.err")"
    for ((r = 0; r < runs; ++r)); do
        start=$(now_ns)
        "$@" >/dev/null 2>&1
        run_ms+=("$(elapsed_ms "$start")")
    done
}
# compile_cell COMPILER UNIT: "median ms (min–max)", or why it did not
# compile, into cell.
compile_cell() {
    local compiler=$1 unit=$2
    local -a command=("$compiler" -O2 -Wall -Wextra -I"$here/stand_ins" -I"$work/h" -c "$unit"
        -o "$work/unit.o")
    if [ ! -f "$unit" ]; then
        cell="– (C++ only)"
    elif ! "${command[@]}" 2>"$work/unit.err"; then
        # The first error, cut at a word near 60 characters.
        cell=$(grep -m1 -o 'error: .*' "$work/unit.err" | awk '{ t = $0; if (length(t) > 60) {
            t = substr(t, 1, 60); sub(/ [^ ]*$/, "", t); t = t " …" } gsub(/\|/, "\\|", t); print t }')
    else
        time_runs "${command[@]}"
        cell="$(median "${run_ms[@]}") ($(stats "${run_ms[@]}" | sed 's/ – [0-9]* – /–/'))"
    fi
}
data_in_object() {
    size -A "$1" | awk '$1 ~ /^\.(rodata|data)/ { s += $2 } END { print s + 0 }'
}

# header_row LABEL HEADER UNIT DATA_BYTES SV_TEXT
header_row() {
    local label=$1 header=$2 unit=$3 data=$4 sv_text=$5 text cells="" compiler src
    text=$(stat -c %s "$header")
    for compiler in "${compilers[@]}"; do
        case $compiler in *++) src=$tu/$unit.cpp ;; *) src=$tu/$unit.c ;; esac
        compile_cell "$compiler" "$src"
        cells+=" $cell |"
    done
    # The object of the C++ compile (or the C one where C++ fails), for the data it holds.
    local obj_data="–"
    for src in "$tu/$unit.cpp" "$tu/$unit.c"; do
        compiler=g++
        [ "${src##*.}" = c ] && compiler=gcc
        if [ -f "$src" ] && "$compiler" -O2 -w -I"$here/stand_ins" -I"$work/h" -c "$src" \
            -o "$work/data.o" 2>/dev/null; then
            obj_data=$(data_in_object "$work/data.o")
            break
        fi
    done
    awk -v l="$label" -v t="$text" -v d="$data" -v s="$sv_text" -v c="$cells" -v o="$obj_data" 'BEGIN {
        printf "| %s | %d | %d | %.2f | %s |%s %s |\n", l, t, d, t / d, (s > 0) ? sprintf("%.3f", t / s) : "–", c, o }'
}
flash_total() {
    awk '{ s += $2 } END { print s + 0 }' "$1"
}

# --- Making the header again ----------------------------------------------
# Each job rewrites its header for the whole site, once with the site as it
# was and once after js/app.js changed.
regen_verlinta() { verlinta_bundle "$site" web "$work/h/verlinta.h"; }
regen_svelteesp32() { svelteesp32 async "$site" "$work/h/sv_async.h"; }
regen_svelteesp32_npx() {
    (cd "$sv_root" && npx --no -- svelteesp32 -e async -s "$site" -o "$work/h/sv_async.h" \
        --etag=true --gzip=true >/dev/null)
}
regen_gzip() { chain gzip "$site" "$work/h/gzip.h"; }
regen_zopfli() { chain zopfli "$site" "$work/h/zopfli.h"; }
regen_jobs=(verlinta gzip zopfli)
[ -n "$sv" ] && regen_jobs+=(svelteesp32)
[ -n "$sv_root" ] && regen_jobs+=(svelteesp32_npx)

declare -A changed_ms unchanged_ms
verlinta_untouched=yes
regen_times() {
    local r job start mtime
    for job in "${regen_jobs[@]}"; do "regen_$job"; done
    for ((r = 1; r <= runs; ++r)); do
        echo "/* edit $r */" >>"$site/js/app.js"
        for job in "${regen_jobs[@]}"; do
            start=$(now_ns)
            "regen_$job"
            changed_ms[$job]+="$(elapsed_ms "$start") "
        done
        for job in "${regen_jobs[@]}"; do
            mtime=$(stat -c %y "$work/h/verlinta.h")
            start=$(now_ns)
            "regen_$job"
            unchanged_ms[$job]+="$(elapsed_ms "$start") "
            [ "$mtime" = "$(stat -c %y "$work/h/verlinta.h")" ] || verlinta_untouched=no
        done
    done
}
regen_label() {
    case $1 in
        verlinta) echo "verlinta --bundle site -o web.h --name web --gzip" ;;
        svelteesp32) echo "svelteesp32 -e async --etag=true --gzip=true (node_modules/.bin)" ;;
        svelteesp32_npx) echo "the same through npx --no -- svelteesp32" ;;
        gzip) echo "gzip -9 \\| xxd -i, a shell loop over the files" ;;
        zopfli) echo "zopfli -c \\| xxd -i, a shell loop over the files" ;;
    esac
}

# --- The tables -------------------------------------------------------------
if [ -n "$sv" ]; then
    printf '## Bundles: verlinta beside svelteesp32 %s and the hand chains\n\n' "$sv_version"
else
    printf '## Bundles: verlinta beside the hand chains (svelteesp32 not found: its columns are left out)\n\n'
fi
version_of() {
    "$@" 2>&1 | head -1 | grep -o '[0-9][0-9.-]*[0-9]' | tail -1
}
tools="$(for c in "${compilers[@]}"; do printf '%s %s, ' "$c" "$(version_of "$c" --version)"; done)"
tools+="gzip $(version_of gzip --version), xxd $(version_of xxd -v), zopfli $(dpkg-query -W -f='${Version}' zopfli 2>/dev/null || echo '?')"
[ -z "$sv" ] || tools+=", node $(node --version)"
printf '%s (%s), runs per timing: %d; %s.\n\n' "$verlinta" "$("$verlinta" --version | head -1)" "$runs" "$tools"

note "flash per file"
printf '### Site: flash per file (bytes of the arrays)\n\n'
flash_table site "$site_paths" "$site"
printf '\n### Corpus: flash per file (bytes of the arrays)\n\n'
flash_table corpus "$corpus_paths" "$corpus"

note "compile times"
printf '\n### Header text and compile time\n\nms, median (min–max) of %d runs; -O2 -Wall -Wextra -c.\n\n' "$runs"
head_line="| header | text bytes | data bytes | chars per data byte | text / svelteesp32 (async) |"
rule_line="|---|---:|---:|---:|---:|"
for compiler in "${compilers[@]}"; do head_line+=" $compiler |"; rule_line+="---:|"; done
echo "$head_line data in the object |"
echo "$rule_line---:|"
sv_text=0
if [ -n "$sv" ]; then
    sv_text=$(stat -c %s "$work/h/sv_async.h")
    header_row "svelteesp32 -e async" "$work/h/sv_async.h" sv_async "$(flash_total "$work/site.sv")" "$sv_text"
    header_row "svelteesp32 -e espidf" "$work/h/sv_espidf.h" sv_espidf "$(flash_total "$work/site.sv")" "$sv_text"
fi
header_row "gzip -9 \\| xxd -i" "$work/h/gzip.h" gzip "$(flash_total "$work/site.gzip")" "$sv_text"
header_row "zopfli \\| xxd -i" "$work/h/zopfli.h" zopfli "$(flash_total "$work/site.zopfli")" "$sv_text"
header_row "verlinta --bundle --gzip" "$work/h/verlinta.h" verlinta "$(flash_total "$work/site.verlinta")" "$sv_text"
if [ -n "$sv" ]; then
    awk -v v="$(stat -c %s "$work/h/verlinta.h")" -v s="$sv_text" 'BEGIN {
        printf "\nGoal, header text at most 2/3 of svelteesp32'"'"'s: %.3f, %s.\n", v / s, (v * 3 <= s * 2) ? "met" : "**missed**" }'
fi

# The bundle compresses its files in parallel, so its time is about that of
# its slowest file; each file alone, as --convert FILE --gzip does it:
note "one file each"
printf '\n### verlinta --convert FILE --gzip, each file the bundle stores gzip\n\nWhole process, ms, min – median – max of %d runs.\n\n' "$runs"
echo "| file | bytes | encoder | ms |"
echo "|---|---:|---|---:|"
while read -r path size gzip; do
    [ "$gzip" = 1 ] || continue
    bytes=$(stat -c %s "$site/$path")
    encoder="zopfli"
    [ "$bytes" -lt 131072 ] || encoder="libdeflate 12"
    time_runs "$verlinta" --convert "$site/$path" --gzip --name one -o "$work/one.h"
    echo "| $path | $bytes | $encoder | $(stats "${run_ms[@]}") |"
done <"$work/site.verlinta"

note "regeneration times"
regen_times
printf '\n### Making the header again\n\nWhole process, ms, min – median – max of %d runs.\n\n' "$runs"
echo "| job | site unchanged | js/app.js changed |"
echo "|---|---:|---:|"
for job in "${regen_jobs[@]}"; do
    read -r -a un <<<"${unchanged_ms[$job]}"
    read -r -a ch <<<"${changed_ms[$job]}"
    echo "| $(regen_label "$job") | $(stats "${un[@]}") | $(stats "${ch[@]}") |"
done
printf '\nverlinta left its header untouched (same time) on every unchanged run: %s.\n' "$verlinta_untouched"
