#!/usr/bin/env bash
# Directory tree against `tree` on the same folder, one run, warm cache. Our tree stops at
# 600 entries, so `tree` is timed twice: in full, and cut to the same 600 entries by `head`.
# Then the redactor's throughput on 512 KiB of mixed source text, clean and with secrets, and
# its time on a crafted text that several rules would each take quadratic time on.
# Usage: bench/more_copy_bench.sh <build dir> [folder]   (folder defaults to /usr)
set -euo pipefail
build=$1
folder=${2:-/usr}
bench="$build/bench/more_copy_bench"
[ -x "$bench" ] || { echo "missing $bench (configure with -DQUORVANE_BENCH=ON)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

hyperfine --style basic --warmup 3 --runs 20 --export-csv "$work/tree.csv" \
  -n "tree -L 5 --dirsfirst" "tree -L 5 --dirsfirst '$folder' >/dev/null" \
  -n "tree -L 5 --dirsfirst | head -n 602" "tree -L 5 --dirsfirst '$folder' | head -n 602 >/dev/null" \
  -n "directoryTreeText" "'$bench' tree '$folder' >/dev/null" >/dev/null
# CSV columns: command,mean,stddev,median,user,system,min,max
awk -F, -v folder="$folder" 'NR > 1 { mean[NR - 1] = $2 }
  END {
    printf "tree of %s: tree %.4f s, tree | head %.4f s, ours %.4f s\n", folder, mean[1], mean[2], mean[3]
    printf "ratio ours / tree = %.3f, ours / (tree | head) = %.3f\n", mean[3] / mean[1], mean[3] / mean[2]
  }' "$work/tree.csv"

"$bench" --benchmark_filter=BM_SecretRedactor --benchmark_min_time=0.5 2>/dev/null
