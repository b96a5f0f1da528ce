#!/usr/bin/env bash
# Left Half through WindowManager::perform against wmctrl, on an Xvfb display of its own with openbox.
# Usage: bench/window_tiling_bench.sh <build dir> [runs]
set -euo pipefail
build=$1
bench="$build/bench/window_tiling_bench"
[ -x "$bench" ] || { echo "missing $bench (configure with -DQUORVANE_BENCH=ON)" >&2; exit 1; }
command -v wmctrl >/dev/null || { echo "wmctrl is missing (scripts/install-deps.sh)" >&2; exit 1; }
number=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$number" 2>/dev/null &
server=$!
manager=
cleanup() {
  [ -n "$manager" ] && kill "$manager" 2>/dev/null || true
  kill "$server" 2>/dev/null || true
  rm -f "$number"
}
trap cleanup EXIT
for _ in $(seq 200); do [ -s "$number" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$number")"
openbox --sm-disable 2>/dev/null &
manager=$!
for _ in $(seq 200); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.05; done
# openbox manages new windows only a moment after it names itself
sleep 1
"$bench" "${2:-40}"
