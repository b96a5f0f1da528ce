#!/usr/bin/env bash
# Inspector against the public tools, same input, one run, warm cache:
#   size scan of a large tree  vs  du -sb and gdu -n -s -p (the fastest, on every core)
#   SHA-256 + MD5 of 1 GiB     vs  sha256sum then md5sum
# Prints each ratio (ours / theirs; below 1 means faster). Then the summary of 1,000, 10,000
# and 100,000 selected items (empty files in one folder), and what ten inspectors of 10,000
# items leave resident once closed, against the idle figure.
# Usage: bench/inspector_bench.sh <build dir> [tree]   (tree defaults to /usr)
set -euo pipefail
build=$1
tree=${2:-${INSPECTOR_BENCH_TREE:-/usr}}
bench="$build/bench/inspector_bench"
[ -x "$bench" ] || { echo "missing $bench (configure with -DQUORVANE_BENCH=ON)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Mean seconds of result row $2 (0-based) in a hyperfine CSV export.
mean() { awk -F, -v row="$2" 'NR == row + 2 { print $2 }' "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

hyperfine --style basic --warmup 2 --runs 10 --export-csv "$work/scan.csv" \
  -n "du -sb" "du -sb '$tree'" \
  -n "gdu -n -s -p" "gdu -n -s -p '$tree'" \
  -n "inspector scan" "'$bench' scan '$tree'" >/dev/null
du_s=$(mean "$work/scan.csv" 0)
gdu_s=$(mean "$work/scan.csv" 1)
scan_s=$(mean "$work/scan.csv" 2)
echo "scan $tree: du -sb $(printf %.3f "$du_s") s, gdu $(printf %.3f "$gdu_s") s," \
  "inspector $(printf %.3f "$scan_s") s, ratio to du $(ratio "$scan_s" "$du_s")," \
  "to gdu $(ratio "$scan_s" "$gdu_s")"

head -c 1G /dev/urandom >"$work/data"
hyperfine --style basic --warmup 1 --runs 5 --export-csv "$work/hash.csv" \
  -n "sha256sum + md5sum" "sha256sum '$work/data' && md5sum '$work/data'" \
  -n "inspector checksums" "'$bench' hash '$work/data'" >/dev/null
tools_s=$(mean "$work/hash.csv" 0)
hash_s=$(mean "$work/hash.csv" 1)
echo "checksums 1 GiB: sha256sum + md5sum $(printf %.3f "$tools_s") s," \
  "inspector $(printf %.3f "$hash_s") s, ratio $(ratio "$hash_s" "$tools_s")"

for n in 1000 10000 100000; do "$bench" several "$n" "$work/items"; done
"$bench" memory 10000 "$work/memory" 2>/dev/null
