#!/usr/bin/env bash
# Start-up cost of each program beside /bin/true, over many runs of a path
# that ends at once (usage or help, or a zqterm session whose input is empty:
# it opens its socket and ends, sending nothing). Usage:
# bench/startup_bench.sh [build dir]
set -euo pipefail
build=${1:-build/default}
runs=2000
measure() { printf '%-10s' "$1"; shift; "$build/bench/measure_run" "$runs" "$@"; }
measure true /bin/true
measure zqmquery "$build/tools/zqmquery/zqmquery"
measure zqrcon "$build/tools/zqrcon/zqrcon"
measure zqterm "$build/tools/zqterm/zqterm"
measure "zqterm <" "$build/tools/zqterm/zqterm" 127.0.0.1:9 pw </dev/null
measure bagscan "$build/tools/bagscan/bagscan" -h
measure true /bin/true
