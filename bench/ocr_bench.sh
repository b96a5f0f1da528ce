#!/usr/bin/env bash
# Offline recognition against the tesseract command, same image, one run:
#   a 1920 x 1080 screenshot of mixed Chinese and English text (made by ocr_bench), recognised by
#   our engine pool (cold: including engine start-up; warm: started engines) and by
#   `tesseract IMAGE - -l chi_sim+chi_tra+eng+jpn+kor`; prints the time ratios (ours / theirs;
#   below 1 means faster) and the character accuracy of both against the known text.
# Usage: bench/ocr_bench.sh <build dir>
set -euo pipefail
build=$1
bench="$build/bench/ocr_bench"
[ -x "$bench" ] || { echo "missing $bench (configure with -DQUORVANE_BENCH=ON)" >&2; exit 1; }
command -v tesseract >/dev/null || { echo "missing the tesseract command (tesseract-ocr)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

"$bench" make "$work/shot.png" "$work/known.txt" 2>/dev/null
read -r _ cold _ warm < <("$bench" recognize "$work/shot.png" "$work/ours.txt" 2>/dev/null)

start=$(date +%s.%N)
tesseract "$work/shot.png" - -l chi_sim+chi_tra+eng+jpn+kor >"$work/cli.txt" 2>/dev/null
end=$(date +%s.%N)
cli=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')

ours_acc=$("$bench" accuracy "$work/known.txt" "$work/ours.txt" 2>/dev/null)
cli_acc=$("$bench" accuracy "$work/known.txt" "$work/cli.txt" 2>/dev/null)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "ocr 1920x1080 mixed zh/en: tesseract $cli s (accuracy $cli_acc)," \
  "ours warm $warm s (ratio $(ratio "$warm" "$cli")), cold $cold s (ratio $(ratio "$cold" "$cli")), accuracy $ours_acc"
