#!/usr/bin/env bash
# Times bagextract against copying the same bytes and bagpack against
# `tar cf` of the same tree, side by side on one 256 MB tree of 2000 files,
# and reads their peak memory.
# Usage: bench/bagtools_bench.sh [build dir] [runs, default 3]
set -euo pipefail
build=$(cd "${1:-build/default}" && pwd)
runs=${2:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/bagtools_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
measure=$build/bench/measure_run
tools=$build/tools

# 2000 members of 134217 or 134218 bytes (256 MiB in all) in 20 directories.
mkdir -p "$work/tree"
head -c $((256 * 1024 * 1024)) /dev/urandom >"$work/blob"
(cd "$work/tree" && split -n 2000 -d -a 4 "$work/blob" part.)
rm "$work/blob"
for d in $(seq -w 0 19); do
	mkdir "$work/tree/d$d"
	mv "$work/tree/part.$d"?? "$work/tree/d$d/"
done
printf 'tree: %s files, %s bytes\n' "$(find "$work/tree" -type f | wc -l)" \
	"$(du -sb --apparent-size "$work/tree" | cut -f1)"

# Runs the command `runs` times, each into a fresh target (`target` is
# removed first, and dirty pages are written out, outside the timing), and
# prints "<label>: <mean us> us/run, peak <KiB> KiB". The first, untimed run
# warms the page cache.
declare -A mean peak
run() {
	local label=$1 target=$2; shift 2
	rm -rf "$target"; "$@" >/dev/null
	local total=0 most=0 line
	for _ in $(seq "$runs"); do
		rm -rf "$target"; sync
		line=$("$measure" 1 "$@")
		total=$(awk -v t="$total" -v m="$(awk '{print $1}' <<<"$line")" 'BEGIN { print t + m }')
		most=$(awk -v a="$most" -v b="$(awk '{print $(NF - 1)}' <<<"$line")" 'BEGIN { print (b > a ? b : a) }')
	done
	mean[$label]=$(awk -v t="$total" -v n="$runs" 'BEGIN { print t / n }')
	peak[$label]=$most
	printf '%-30s %10.0f us/run  peak %6d KiB\n' "$label" "${mean[$label]}" "${peak[$label]}"
}
ratio() { awk -v a="${mean[$1]}" -v b="${mean[$2]}" 'BEGIN { printf "%.2f", a / b }'; }

run "bagpack" "$work/bench.pak" "$tools/bagpack/bagpack" "$work/bench.pak" "$work/tree"
run "tar cf" "$work/bench.tar" "$(command -v tar)" cf "$work/bench.tar" -C "$work" tree
run "bagextract" "$work/out" "$tools/bagextract/bagextract" -C "$work/out" "$work/bench.pak"
run "cp of the archive" "$work/copy.pak" "$(command -v cp)" "$work/bench.pak" "$work/copy.pak"
run "cp -r of the tree" "$work/copytree" "$(command -v cp)" -r "$work/tree" "$work/copytree"

echo
echo "bagpack / tar cf:            $(ratio bagpack "tar cf")   (goal: at most 1)"
echo "bagextract / cp of archive:  $(ratio bagextract "cp of the archive")   (goal: at most 1.2)"
echo "bagextract / cp -r of tree:  $(ratio bagextract "cp -r of the tree")   (goal: at most 1.15)"
echo "peak memory: bagpack ${peak[bagpack]} KiB, bagextract ${peak[bagextract]} KiB (goal: under 16384)"
cmp -s <(cd "$work/tree" && find . -type f | sort | xargs cat) \
	<(cd "$work/out" && find . -type f | sort | xargs cat) && echo "round trip: identical"
