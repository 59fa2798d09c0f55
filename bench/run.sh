#!/usr/bin/env bash
# Builds the release preset, runs the workspace benchmarks and the peak-memory
# check (one process per input), and prints the figures and the targets as
# Markdown tables. Extra arguments go to bench_workspace, e.g.
#   bench/run.sh --benchmark_filter=10MB
# The generated pages are cached in the temp folder (about 230 MB).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset release >/dev/null
cmake --build --preset release
bin=build/release/bench
out=build/release/bench-results
mkdir -p "$out"

"$bin/bench_file_peak" --make-inputs >/dev/null
"$bin/bench_workspace" --benchmark_out="$out/bench.json" --benchmark_out_format=json "$@"

: >"$out/peak.txt"
for input in lf_1MB lf_10MB lf_100MB crlf_1MB crlf_10MB crlf_100MB min_1MB min_10MB js_1MB js_10MB js_100MB; do
    "$bin/bench_file_peak" "$input" >>"$out/peak.txt"
    "$bin/bench_file_peak" --reference "$input" >>"$out/peak.txt"
done

echo
"$bin/bench_summary" "$out/bench.json" "$out/peak.txt" | tee "$out/summary.md"

# The command line as a whole process, beside a one-pass program and mawk.
echo
"$bin/bench_cli" | tee "$out/cli.md"
