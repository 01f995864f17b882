#!/usr/bin/env bash
# Times bagwhich against bagscan of the same archives (10 of 100,000 members,
# in a base folder and a mod folder, each name in all ten), and bagdiff
# against cmp of two 256 MB archives of 2000 members that differ in one byte
# of the last, side by side in one run, with the peak memory of each.
# Usage: bench/bagwhich_bagdiff_bench.sh [build dir] [runs, default 5]
set -euo pipefail
build=$(cd "${1:-build/default}" && pwd)
runs=${2:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/bagwhich_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
measure=$build/bench/measure_run
tools=$build/tools

mkdir -p "$work/base" "$work/mod"
"$build/bench/make_bench_pack" 100000 "$work/base/pak0.pak"
for n in 1 2 3 4; do cp "$work/base/pak0.pak" "$work/base/pak$n.pak"; done
for n in 0 1 2 3 4; do cp "$work/base/pak0.pak" "$work/mod/pak$n.pak"; done

# 2000 members of 134217 or 134218 bytes (256 MiB in all), packed twice: the
# second time with the last byte of the last member changed, so that every
# byte is compared.
mkdir -p "$work/tree"
head -c $((256 * 1024 * 1024)) /dev/urandom >"$work/blob"
(cd "$work/tree" && split -n 2000 -d -a 4 "$work/blob" part.)
rm "$work/blob"
"$tools/bagpack/bagpack" "$work/old.pak" "$work/tree" >/dev/null
printf 'x' | dd of="$work/tree/part.1999" bs=1 seek=$(($(stat -c %s "$work/tree/part.1999") - 1)) conv=notrunc status=none
"$tools/bagpack/bagpack" "$work/new.pak" "$work/tree" >/dev/null
rm -r "$work/tree"

# Prints "<label>: <measure_run's line>" and keeps the mean wall time; the
# first, untimed run warms the page cache.
declare -A mean
run() {
	local label=$1; shift
	"$@" >/dev/null 2>&1 || true
	local line
	line=$("$measure" "$runs" "$@")
	mean[$label]=$(awk '{print $1}' <<<"$line")
	printf '%-34s %s\n' "$label" "$line"
}
ratio() { awk -v a="${mean[$1]}" -v b="${mean[$2]}" 'BEGIN { printf "%.2f", a / b }'; }

archives=("$work"/base/pak?.pak "$work"/mod/pak?.pak)
run "bagscan of the 10 archives" "$tools/bagscan/bagscan" "${archives[@]}"
run "bagwhich, every name" "$tools/bagwhich/bagwhich" "$work/base:$work/mod"
run "bagwhich -a, every name" "$tools/bagwhich/bagwhich" -a "$work/base:$work/mod"
run "bagwhich, one name" "$tools/bagwhich/bagwhich" "$work/base:$work/mod" maps/area999/part99999.bsp
run "cmp of the two archives" "$(command -v cmp)" "$work/old.pak" "$work/new.pak"
run "bagdiff of the two archives" "$tools/bagdiff/bagdiff" "$work/old.pak" "$work/new.pak"

echo
echo "bagwhich / bagscan:          $(ratio "bagwhich, every name" "bagscan of the 10 archives")   (goal: within 2)"
echo "bagwhich -a / bagscan:       $(ratio "bagwhich -a, every name" "bagscan of the 10 archives")"
echo "bagwhich one name / bagscan: $(ratio "bagwhich, one name" "bagscan of the 10 archives")"
echo "bagdiff / cmp:               $(ratio "bagdiff of the two archives" "cmp of the two archives")   (goal: within 1.5)"
"$tools/bagdiff/bagdiff" "$work/old.pak" "$work/new.pak" || true
