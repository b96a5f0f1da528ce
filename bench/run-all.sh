#!/usr/bin/env bash
# Runs every benchmark program of a build tree: bench/run-all.sh <build dir>
set -euo pipefail
build="${1:?usage: bench/run-all.sh <build dir>}"
status=0
for program in "$build"/bench/*_bench; do
  [[ -x "$program" ]] || continue
  echo "== $(basename "$program")"
  "$program" --benchmark_min_time=0.2 || status=1
done
exit "$status"
