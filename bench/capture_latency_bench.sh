#!/usr/bin/env bash
# Capture request to every overlay mapped and painted, under openbox on Xvfb, in one run on two
# layouts: two 1920 x 1080 monitors, and one 3840 x 2160 display. Each layout times
# `quorvane <capture URL>` (the forwarder path) and Alt+S (the hotkey path) against
# `flameshot gui`, median of several runs, and gives each as a share of flameshot's.
# Usage: bench/capture_latency_bench.sh <build dir> [runs]
set -euo pipefail
build=$(cd "$1" && pwd)
runs=${2:-7}
bench="$build/bench/capture_latency_bench"
app="$build/Quorvane/app/quorvane"
[ -x "$bench" ] || { echo "missing $bench (configure with -DQUORVANE_BENCH=ON)" >&2; exit 1; }
. "$(dirname "$0")/xvfb_session.sh"
need flameshot Xvfb openbox xrandr xmessage

# layout <name> <Xvfb screen> <probes> <monitor>...: one layout, its own server and session.
layout() {
  local name=$1 screen=$2 probes=$3
  shift 3
  echo "== $name"
  rm -rf "$work/session" && mkdir -p "$work/session"
  start_xvfb "$screen" "$work/session"
  local monitor
  for monitor in "$@"; do xrandr --setmonitor $monitor >/dev/null; done
  user_folders "$work/session"
  export ASAN_OPTIONS=detect_leaks=0
  # Probes on white windows, one per monitor, where any dimming shows.
  local geometries
  geometries=$(echo "$probes" | tr ';' '\n' | awk -F, '{printf "600x400+%d+%d\n", $1 - 300, $2 - 300}')
  dbus-run-session -- bash -s "$probes" "$geometries" <<INNER
set -euo pipefail
openbox >/dev/null 2>&1 &
sleep 1
for g in \$2; do xmessage -geometry "\$g" probe >/dev/null 2>&1 & done
"$app" --login-item >/dev/null 2>&1 &
flameshot >/dev/null 2>&1 &
for _ in \$(seq 100); do [ -s "$XDG_DATA_HOME/Quorvane/.ipc_token" ] && break; sleep 0.1; done
sleep 2
token=\$(cat "$XDG_DATA_HOME/Quorvane/.ipc_token")
# Alt+S: Alt_L (evdev 56) and s (evdev 31), X key codes evdev + 8.
"$bench" "$runs" "\$1" quorvane-url "$app" "quorvane://capture?token=\$token&mode=freeze" \
  -- quorvane-hotkey --press 64 39 -- flameshot flameshot gui
kill \$(jobs -p) 2>/dev/null || true
INNER
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
}

layout "two 1920 x 1080 monitors" 3840x1080x24 "600,600;2600,600" \
  "L 1920/508x1080/286+0+0 screen" "R 1920/508x1080/286+1920+0 none"
layout "one 3840 x 2160 display" 3840x2160x24 "600,600"
