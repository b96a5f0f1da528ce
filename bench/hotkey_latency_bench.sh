#!/usr/bin/env bash
# A global shortcut from the key press to its handler, beside `xdotool key` delivering a press,
# on an X server of its own. Usage: bench/hotkey_latency_bench.sh <build dir> [presses]
set -euo pipefail
build=$1
bench="$build/bench/hotkey_latency_bench"
[ -x "$bench" ] || { echo "missing $bench (configure with -DQUORVANE_BENCH=ON)" >&2; exit 1; }
xvfb-run -a -s "-screen 0 1280x800x24" "$bench" "${2:-200}"
