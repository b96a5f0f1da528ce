#!/usr/bin/env bash
# The overlay benchmark needs a session bus of its own: bench/translate_overlay_bench.sh <build dir>
set -euo pipefail
exec dbus-run-session -- "$1/bench/translate_overlay_bench" --benchmark_min_time=0.5
