#!/usr/bin/env bash
# Times zqmquery against 1, 10 and 100 stand-in masters on 127.0.0.1, each
# listing 50 servers, asked at once in one run (-q, so that the output is the
# merged list), and prints the mean wall time of a run and its peak memory.
# Usage: bench/zqmquery_bench.sh [build dir [runs, default 20]]
set -euo pipefail
build=$(cd "${1:-build/default}" && pwd)
runs=${2:-20}
work=$(mktemp -d "${TMPDIR:-/tmp}/zqmquery_bench.XXXXXX")
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; rm -rf "$work"' EXIT

servers=()
for i in $(seq 1 50); do servers+=("10.0.$((i / 250)).$((i % 250 + 1)):26950"); done

masters=()
for i in $(seq 1 100); do
	"$build/tools/zqpeer/zqpeer" master -t 0 "${servers[@]}" >"$work/peer$i.log" 2>&1 &
	pids+=($!)
done
for i in $(seq 1 100); do
	until grep -q 'listening on' "$work/peer$i.log" 2>/dev/null; do sleep 0.01; done
	masters+=("$(sed -n 's/.*listening on //p' "$work/peer$i.log" | head -n 1)")
done

for count in 1 10 100; do
	"$build/bench/measure_run" "$runs" "$build/tools/zqmquery/zqmquery" -q \
		"${masters[@]:0:$count}" >"$work/out" 2>/dev/null
	printf '%3d masters: %s\n' "$count" "$(cat "$work/out")"
done
