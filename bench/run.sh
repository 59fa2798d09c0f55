#!/usr/bin/env bash
# Builds the release preset, runs the benchmarks and prints their figures and
# targets as Markdown tables:
#
#   bench/run.sh              the core, then the command line
#   bench/run.sh core [ARG]   the core only; ARGs go to bench_workspace,
#                             e.g. --benchmark_filter=10MB
#   bench/run.sh cli [ARG]    the command line's table only (bench_cli), e.g.
#                             --rounds 9, --hog 1024
#
# The core: bench_workspace runs ROUNDS times (default 5), each round a
# process of its own in which every case runs beside its references, then the
# peak-memory check (one process per input). The generated pages are cached
# in the temp folder (about 230 MB).
set -euo pipefail
cd "$(dirname "$0")/.."

what=all
case "${1:-}" in
    core | cli | all)
        what=$1
        shift
        ;;
esac
rounds=${ROUNDS:-5}

cmake --preset release >/dev/null
cmake --build --preset release
bin=build/release/bench
out=build/release/bench-results
mkdir -p "$out"

if [ "$what" != cli ]; then
    "$bin/bench_file_peak" --make-inputs >/dev/null
    rm -f "$out"/bench-*.json
    for round in $(seq 1 "$rounds"); do
        echo "bench_workspace: round $round of $rounds" >&2
        "$bin/bench_workspace" --benchmark_out="$out/bench-$round.json" \
            --benchmark_out_format=json "$@" >"$out/bench-$round.txt"
    done
    : >"$out/peak.txt"
    for input in lf_1MB lf_10MB lf_100MB crlf_1MB crlf_10MB crlf_100MB min_1MB min_10MB js_1MB \
        js_10MB js_100MB; do
        "$bin/bench_file_peak" "$input" >>"$out/peak.txt"
        "$bin/bench_file_peak" --reference "$input" >>"$out/peak.txt"
    done
    echo
    "$bin/bench_summary" "$out/peak.txt" "$out"/bench-*.json | tee "$out/summary.md"
fi

if [ "$what" != core ]; then
    # The command line as a whole process, beside the one-pass programs and
    # the standard tools.
    echo
    if [ "$what" = cli ]; then
        "$bin/bench_cli" "$@" | tee "$out/cli.md"
    else
        "$bin/bench_cli" | tee "$out/cli.md"
    fi
fi
