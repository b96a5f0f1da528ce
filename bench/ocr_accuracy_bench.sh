#!/usr/bin/env bash
# Character accuracy on real captures, ours beside the tesseract command, same images, one run.
# Screenshots are taken here of real programs on a virtual display (xterm with English and
# Chinese text, a Files window, GNOME Text Editor) and cut at odd rectangles, as a user's
# region capture is: lines cut at the edges, icons beside labels, underlined words. A page with
# paragraphs in both languages, a list and a table is rendered by `chromium --headless`.
# The known text of each crop is in bench/ocr_accuracy/<crop>.known.
# Usage: bench/ocr_accuracy_bench.sh <build dir> [folder to keep the images and readings in]
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
data="$here/ocr_accuracy"
bench="$build/bench/ocr_bench"
[ -x "$bench" ] || { echo "missing $bench (configure with -DQUORVANE_BENCH=ON)" >&2; exit 1; }
for tool in tesseract xterm nautilus gnome-text-editor chromium Xvfb openbox xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh)" >&2; exit 1; }
done

work=${2:-$(mktemp -d)}
mkdir -p "$work"
[ -n "${2:-}" ] || trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

# A display of our own, with a window manager, so the programs look as they do on a desktop.
display=":$((100 + RANDOM % 800))"
Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
cleanup_display() { kill "$xvfb" 2>/dev/null || true; }
trap 'cleanup_display; [ -n "${2:-}" ] || rm -rf "$work"' EXIT
sleep 1
export DISPLAY=$display
openbox >/dev/null 2>&1 &
sleep 1

# Shows a program's window at a known place and size, takes the screen, then ends the program.
shoot() {
  local name=$1 class=$2
  shift 2
  "$@" >/dev/null 2>&1 &
  local pid=$!
  local window
  window=$(xdotool search --sync --onlyvisible --class "$class" | head -1)
  xdotool windowmove "$window" 20 20 windowsize "$window" 960 560
  xdotool mousemove 1390 890
  sleep 3
  import -window root "$work/$name.png"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

home="$work/home"
mkdir -p "$home/Projects/photos" "$home/Projects/invoices-2024"
for name in "Quarterly report.pdf" "会议记录.txt" "Budget 2025.xlsx" "notes.md"; do : >"$home/Projects/$name"; done
cp "$data/terminal.txt" "$work/notes.txt"
shoot terminal XTerm xterm -geometry 90x16 -fa "DejaVu Sans Mono" -fd "Noto Sans Mono CJK SC" -fs 12 \
  -e bash -c "cat '$work/notes.txt'; sleep 60"
HOME="$home" dbus-run-session -- bash -c "$(declare -f shoot); work='$work'; \
  shoot files org.gnome.Nautilus nautilus --new-window '$home/Projects'; \
  cp '$data/editor.txt' '$home/checklist.txt'; \
  shoot editor gnome-text-editor gnome-text-editor --standalone '$home/checklist.txt'"
chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=900,640 \
  --screenshot="$work/page.png" "file://$data/page.html" >/dev/null 2>&1

# crop name, screenshot, geometry (width x height + left + top)
crops=(
  "terminal-cut terminal 480x151+15+61"
  "terminal-tail terminal 600x115+17+137"
  "terminal-all terminal 900x240+15+40"
  "files-sidebar files 236x220+22+70"
  "files-icons files 700x300+262+70"
  "editor-lines editor 430x150+24+70"
  "editor-cut editor 400x85+24+92"
  "page page 900x400+0+0"
)

printf "%-16s %9s %9s %8s %8s %8s\n" crop ours command cli-s warm/cli cold/cli
worst=1
for crop in "${crops[@]}"; do
  read -r name shot geometry <<<"$crop"
  convert "$work/$shot.png" -crop "$geometry" +repage "$work/$name.png"
  # The machine may be shared: the best of three runs of each, taken in turn.
  cold=999 warm=999 cli=999
  for _ in 1 2 3; do
    read -r _ c _ w < <("$bench" recognize "$work/$name.png" "$work/$name.ours.txt" 2>/dev/null)
    start=$(date +%s.%N)
    tesseract "$work/$name.png" - -l chi_sim+chi_tra+eng+jpn+kor >"$work/$name.cli.txt" 2>/dev/null
    end=$(date +%s.%N)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    cold=$(awk -v a="$cold" -v b="$c" 'BEGIN { print (b < a ? b : a) }')
    warm=$(awk -v a="$warm" -v b="$w" 'BEGIN { print (b < a ? b : a) }')
    cli=$(awk -v a="$cli" -v b="$t" 'BEGIN { print (b < a ? b : a) }')
  done
  ours=$("$bench" accuracy "$data/$name.known" "$work/$name.ours.txt" 2>/dev/null)
  theirs=$("$bench" accuracy "$data/$name.known" "$work/$name.cli.txt" 2>/dev/null)
  printf "%-16s %9s %9s %8.3f %8.2f %8.2f\n" "$name" "$ours" "$theirs" "$cli" \
    "$(awk -v a="$warm" -v b="$cli" 'BEGIN { print a / b }')" "$(awk -v a="$cold" -v b="$cli" 'BEGIN { print a / b }')"
  awk -v a="$ours" -v b="$theirs" 'BEGIN { exit !(a + 0.00005 < b) }' && worst=0
done
[ "$worst" = 1 ] && echo "ours at least the command's accuracy on every crop" || echo "ours below the command on a crop"
