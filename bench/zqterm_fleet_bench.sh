#!/usr/bin/env bash
# Times zqterm -t 1 -c status on fleets of 1, 10 and 100 stand-in game
# servers on 127.0.0.1, half of them silent (stand-in masters that answer no
# rcon request), named in a servers file as one group; a fleet is asked at
# once, so a run costs about one time-out whatever its size. Then one local
# server's `zqterm -c status` with the end marker and with --no-marker.
# Prints the mean wall time of a run and its peak memory.
# Usage: bench/zqterm_fleet_bench.sh [build dir [runs, default 5]]
set -euo pipefail
build=$(cd "${1:-build/default}" && pwd)
runs=${2:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/zqterm_fleet_bench.XXXXXX")
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; rm -rf "$work"' EXIT

for i in $(seq 1 100); do
	if ((i % 2)); then
		"$build/tools/zqpeer/zqpeer" game -t 0 -d 0 pw >"$work/peer$i.log" 2>&1 &
	else
		"$build/tools/zqpeer/zqpeer" master -t 0 -m silent >"$work/peer$i.log" 2>&1 &
	fi
	pids+=($!)
done
: >"$work/servers"
for i in $(seq 1 100); do
	until grep -q 'listening on' "$work/peer$i.log" 2>/dev/null; do sleep 0.01; done
	echo "s$i $(sed -n 's/.*listening on //p' "$work/peer$i.log" | head -n 1) pw" >>"$work/servers"
done
for count in 1 10 100; do
	printf 'fleet%d' "$count" >>"$work/servers"
	for i in $(seq 1 "$count"); do printf ' @s%d' "$i" >>"$work/servers"; done
	echo >>"$work/servers"
done
chmod 600 "$work/servers"
export ZQ_SERVERS="$work/servers"

for count in 1 10 100; do
	"$build/bench/measure_run" "$runs" "$build/tools/zqterm/zqterm" -t 1 -c status \
		"@fleet$count" >"$work/out" 2>/dev/null || true
	printf '%3d servers, half silent, -t 1: %s\n' "$count" "$(cat "$work/out")"
done
for marker in "" --no-marker; do
	"$build/bench/measure_run" "$((runs * 4))" "$build/tools/zqterm/zqterm" $marker -c status \
		@s1 >"$work/out" 2>/dev/null
	printf 'one server, -c status %-12s %s\n' "$marker:" "$(cat "$work/out")"
done
