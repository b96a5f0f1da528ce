#!/usr/bin/env bash
# Streamed chat reply against curl -N on the same local stream: first-piece latency and
# throughput, once as one burst and once with a pause after the first piece (the client's own
# latency, without the burst behind it). Usage: bench/chat_stream_bench.sh <build dir>
set -euo pipefail
bench="$1/bench/chat_stream_bench"
[ -x "$bench" ] || { echo "missing $bench (configure with -DQUORVANE_BENCH=ON)" >&2; exit 1; }
QT_QPA_PLATFORM=offscreen "$bench"
QT_QPA_PLATFORM=offscreen "$bench" 20
