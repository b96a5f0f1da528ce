#!/usr/bin/env bash
# A 115 KB reply in 4-character pieces streamed into a real AI window: how long the GUI thread
# keeps a ping waiting meanwhile (target: p99 under 50 ms), and when the whole reply is shown
# against the server's own sending time (target: at most 1.2x). Once paced as a fast model
# writes (a piece every 200 us), once as one burst.
# Usage: bench/chat_stream_window_bench.sh <build dir>
set -euo pipefail
bench="$1/bench/chat_stream_window_bench"
[ -x "$bench" ] || { echo "missing $bench (configure with -DQUORVANE_BENCH=ON)" >&2; exit 1; }
"$bench" 200 3
"$bench" 0 3
