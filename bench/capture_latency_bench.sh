#!/usr/bin/env bash
# Capture request to every overlay mapped and painted, on a two-monitor Xvfb (1920 x 1080 each)
# under openbox: `quorvane <capture URL>` against `flameshot gui`, median of several runs.
# Usage: bench/capture_latency_bench.sh <build dir> [runs]
set -euo pipefail
build=$(cd "$1" && pwd)
runs=${2:-7}
bench="$build/bench/capture_latency_bench"
app="$build/Quorvane/app/quorvane"
[ -x "$bench" ] || { echo "missing $bench (configure with -DQUORVANE_BENCH=ON)" >&2; exit 1; }
command -v flameshot >/dev/null || { echo "flameshot is not installed" >&2; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 3840x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"
xrandr --setmonitor R 1920/508x1080/286+1920+0 none >/dev/null
xrandr --setmonitor L 1920/508x1080/286+0+0 screen >/dev/null
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/run" LANGUAGE=en ASAN_OPTIONS=detect_leaks=0
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

dbus-run-session -- bash -s <<INNER
set -euo pipefail
openbox >/dev/null 2>&1 &
sleep 1
# A white window on each monitor: the probes sit on them, where any dimming shows.
xmessage -geometry 600x400+300+300 probe >/dev/null 2>&1 &
xmessage -geometry 600x400+2300+300 probe >/dev/null 2>&1 &
"$app" --login-item >/dev/null 2>&1 &
flameshot >/dev/null 2>&1 &
for _ in \$(seq 100); do [ -s "$XDG_DATA_HOME/Quorvane/.ipc_token" ] && break; sleep 0.1; done
sleep 2
token=\$(cat "$XDG_DATA_HOME/Quorvane/.ipc_token")
"$bench" "$runs" "600,600;2600,600" quorvane "$app" "quorvane://capture?token=\$token&mode=freeze" -- flameshot flameshot gui
kill %1 %2 %3 %4 %5 2>/dev/null || true
INNER
