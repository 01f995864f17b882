#!/usr/bin/env bash
# Times whole bagscan runs and reads their peak memory on synthetic archives
# of 1 000, 10 000 and 100 000 entries. Usage: bench/bagscan_bench.sh [build dir]
set -euo pipefail
build=${1:-build/default}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for entries in 1000 10000 100000; do
	"$build/bench/make_bench_pack" "$entries" "$work/$entries.pak"
	runs=$((entries >= 100000 ? 10 : 50))
	printf '%7d entries: ' "$entries"
	"$build/bench/measure_run" "$runs" "$build/tools/bagscan/bagscan" "$work/$entries.pak"
done
