#!/usr/bin/env bash
# Runs every benchmark of a build tree: bench/run-all.sh <build dir>
# A script bench/<name>.sh compares a program against the public tool and runs it itself;
# every other program named *_bench in the build's bench folder runs on its own.
set -euo pipefail
build=$(cd "${1:?usage: bench/run-all.sh <build dir>}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
status=0
for script in "$here"/*_bench.sh; do
  [[ -e "$script" ]] || continue
  echo "== $(basename "$script" .sh)"
  bash "$script" "$build" || status=1
done
for program in "$build"/bench/*_bench; do
  [[ -x "$program" ]] || continue
  [[ -e "$here/$(basename "$program").sh" ]] && continue
  echo "== $(basename "$program")"
  "$program" --benchmark_min_time=0.2 || status=1
done
exit "$status"
