#!/usr/bin/env bash
# Resident memory of the tray application around a recognition, beside the flameshot daemon
# started the same way in the same run (Xvfb, openbox, a session bus of its own):
#   idle      30 s after launch, both programs;
#   working   just after an image from the file manager was recognised (its OCR window open),
#             the application and its recognition helper (quorvane-ocr, which holds the engines);
#   after     two minutes after that recognition, the window closed: the helper has ended and
#             the application should be within 15 MB of idle.
# Usage: bench/ocr_memory_bench.sh <build dir> [seconds idle before measuring, 30]
set -euo pipefail
build=$(cd "$1" && pwd)
idle=${2:-30}
app="$build/Quorvane/app/quorvane"
bench="$build/bench/ocr_bench"
[ -x "$app" ] && [ -x "$bench" ] || { echo "missing $app or $bench (configure with -DQUORVANE_BENCH=ON)" >&2; exit 1; }
. "$(dirname "$0")/xvfb_session.sh"
need flameshot Xvfb openbox xdotool

start_xvfb 1920x1080x24 "$work"
user_folders "$work"
export QT_QPA_PLATFORM=xcb
QT_QPA_PLATFORM=offscreen "$bench" make "$work/shot.png" "$work/known.txt" 2>/dev/null

dbus-run-session -- bash -s <<INNER
set -euo pipefail
rss() { awk '/^VmRSS:/ { printf "%.1f", \$2 / 1024 }' "/proc/\$1/status"; }
helper_rss() {
  local pid
  pid=\$(pgrep -P "\$1" -x quorvane-ocr | head -1 || true)
  if [ -n "\$pid" ]; then rss "\$pid"; else echo 0; fi
}
openbox >/dev/null 2>&1 &
sleep 1
"$app" --login-item >/dev/null 2>&1 &
ours=\$!
flameshot >/dev/null 2>&1 &
theirs=\$!
sleep "$idle"
ours_idle=\$(rss \$ours)
theirs_idle=\$(rss \$theirs)

token=\$(cat "$XDG_DATA_HOME/Quorvane/.ipc_token")
"$app" "quorvane://ocr-images?token=\$token&path=$work/shot.png" >/dev/null 2>&1
for _ in \$(seq 600); do
  window=\$(xdotool search --name "OCR — shot.png" 2>/dev/null | head -1 || true)
  [ -n "\$window" ] && break
  sleep 0.1
done
[ -n "\$window" ] || { echo "no OCR window came" >&2; exit 1; }
ours_working=\$(rss \$ours)
helper_working=\$(helper_rss \$ours)
xdotool windowactivate --sync "\$window" key Escape
sleep 120
ours_after=\$(rss \$ours)
helper_after=\$(helper_rss \$ours)
printf "resident MB: flameshot idle %s; quorvane idle %s, recognising %s + helper %s, 2 min later %s + helper %s (%+.1f from idle)\n" \
  "\$theirs_idle" "\$ours_idle" "\$ours_working" "\$helper_working" "\$ours_after" "\$helper_after" \
  "\$(awk -v a="\$ours_after" -v h="\$helper_after" -v b="\$ours_idle" 'BEGIN { print a + h - b }')"
kill \$ours \$theirs 2>/dev/null || true
INNER
