#!/usr/bin/env bash
# The screen segments' resident memory in the tray application (the shared memory the X server
# writes snapshots into, `memfd:quorvane-screen`), under openbox on Xvfb, per display size:
#   idle     30 s after `--login-item`, no capture yet: should be 0;
#   during   while a capture (Alt+S) is on screen: one display's pixels;
#   after    2 s after Esc ended it: should be 0 again.
# Usage: bench/screen_memory_bench.sh <build dir> [seconds idle before measuring, 30]
set -euo pipefail
build=$(cd "$1" && pwd)
idle=${2:-30}
app="$build/Quorvane/app/quorvane"
[ -x "$app" ] || { echo "missing $app" >&2; exit 1; }
. "$(dirname "$0")/xvfb_session.sh"
need Xvfb openbox xdotool

# layout <Xvfb screen>: one server and session, the three figures in MB.
layout() {
  rm -rf "$work/session" && mkdir -p "$work/session"
  start_xvfb "$1" "$work/session"
  user_folders "$work/session"
  export QT_QPA_PLATFORM=xcb
  dbus-run-session -- bash -s "$1" 2>/dev/null <<INNER
set -euo pipefail
# The segments' resident pages of process \$1, in MB.
segments() {
  awk '/memfd:quorvane-screen/ { on = 1; next } /^[0-9a-f]+-/ { on = 0 }
       on && /^Rss:/ { kb += \$2 } END { printf "%.1f", kb / 1024 }' "/proc/\$1/smaps"
}
openbox >/dev/null 2>&1 &
sleep 1
# The command execs the application when none runs: the same process.
"$app" --login-item >/dev/null 2>&1 &
app=\$!
sleep $idle
idle=\$(segments \$app)
xdotool keydown alt keydown s; sleep 0.1; xdotool keyup s keyup alt
sleep 1.5
during=\$(segments \$app)
xdotool key Escape
sleep 2
echo "\$1: idle \$idle MB, during a capture \$during MB, after it \$(segments \$app) MB"
kill \$(jobs -p) 2>/dev/null || true
INNER
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
}

layout 1920x1080x24
layout 3840x2160x24
