#!/usr/bin/env bash
# Action URL from its sender to the application's dispatcher: the extension's D-Bus Open, the
# gdbus command and `quorvane URL`, warm and cold, against a bare D-Bus round trip.
# Usage: bench/request_intake_bench.sh <build dir> [warm runs] [cold runs]
set -euo pipefail
build=$1
bench="$build/bench/request_intake_bench"
[ -x "$bench" ] || { echo "missing $bench (configure with -DQUORVANE_BENCH=ON)" >&2; exit 1; }
"$bench" "$build/Quorvane/app/quorvane" "$build/resources/local.quorvane.service" "${2:-40}" "${3:-5}"
