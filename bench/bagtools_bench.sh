#!/usr/bin/env bash
# Times bagextract against copying the same bytes and bagpack against
# `tar cf` of the same tree, side by side on one 256 MB tree of 2000 files,
# and reads their peak memory. Each command runs once to warm the page cache,
# then `runs` times for the figures.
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

# Prints "<label>: <mean us> us/run, peak <KiB> KiB" and remembers the mean.
declare -A mean peak
run() {
	local label=$1; shift
	"$@" >/dev/null
	local line
	line=$("$measure" "$runs" "$@")
	mean[$label]=$(awk '{print $1}' <<<"$line")
	peak[$label]=$(awk '{print $4}' <<<"$line")
	printf '%-34s %10.0f us/run  peak %6d KiB\n' "$label" "${mean[$label]}" "${peak[$label]}"
}
ratio() { awk -v a="${mean[$1]}" -v b="${mean[$2]}" 'BEGIN { printf "%.2f", a / b }'; }

run "bagpack tree" "$tools/bagpack/bagpack" "$work/bench.pak" "$work/tree"
run "tar cf tree" "$(command -v tar)" cf "$work/bench.tar" -C "$work" tree
run "bagextract -f (2000 members)" "$tools/bagextract/bagextract" -f -C "$work/out" "$work/bench.pak"
run "cp archive (one file)" "$(command -v cp)" "$work/bench.pak" "$work/copy.pak"
run "cp -r tree (2000 files)" "$(command -v cp)" -r "$work/tree" "$work/copytree"

echo
echo "bagpack / tar cf:              $(ratio "bagpack tree" "tar cf tree")   (goal: at most 1)"
echo "bagextract / cp of archive:    $(ratio "bagextract -f (2000 members)" "cp archive (one file)")   (goal: at most 1.2)"
echo "bagextract / cp -r of tree:    $(ratio "bagextract -f (2000 members)" "cp -r tree (2000 files)")"
echo "peak memory: bagpack ${peak[bagpack tree]} KiB, bagextract ${peak[bagextract -f (2000 members)]} KiB (goal: under 16384)"
cmp -s <(cd "$work/tree" && find . -type f | sort | xargs cat) \
	<(cd "$work/out" && find . -type f | sort | xargs cat) && echo "round trip: identical"
