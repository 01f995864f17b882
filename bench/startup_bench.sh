#!/usr/bin/env bash
# Start-up cost of each program beside /bin/true, on a path that ends at once
# (usage or help, or a zqterm session whose input is empty: it opens its
# socket and ends, sending nothing). The programs take turns in each of
# several rounds, so that a busy spell of the machine falls on all of them;
# each line gives the median of the rounds' mean wall times and its ratio to
# /bin/true's. Usage: bench/startup_bench.sh [build dir [rounds [runs]]]
set -euo pipefail
build=${1:-build/default}
rounds=${2:-10}
runs=${3:-300}
names=(true zqmquery zqrcon zqterm "zqterm <" bagscan)
commands=(
	"/bin/true"
	"$build/tools/zqmquery/zqmquery"
	"$build/tools/zqrcon/zqrcon"
	"$build/tools/zqterm/zqterm"
	"$build/tools/zqterm/zqterm 127.0.0.1:9 pw"
	"$build/tools/bagscan/bagscan -h"
)
results=$(mktemp)
trap 'rm -f "$results"' EXIT
for ((round = 0; round < rounds; round++)); do
	for i in "${!commands[@]}"; do
		# shellcheck disable=SC2086 # each command is split into its words
		wall=$("$build/bench/measure_run" "$runs" ${commands[$i]} </dev/null | awk '{print $1}')
		echo "$i $wall" >>"$results"
	done
done
median() { awk -v i="$1" '$1 == i {print $2}' "$results" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
base=$(median 0)
for i in "${!names[@]}"; do
	m=$(median "$i")
	printf '%-10s %8.1f us/run  %.2f x /bin/true\n' "${names[$i]}" "$m" "$(awk -v a="$m" -v b="$base" 'BEGIN {print a / b}')"
done
