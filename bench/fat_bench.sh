#!/usr/bin/env bash
# Times bagextract onto a FAT file system (an image mounted with fusefat,
# as the first target's shared storage behaves) against `cp -r` of the same
# files onto it, side by side, for each archive given (default: the real
# archives in ../shared/realdata). Needs /dev/fuse, mkfs.vfat and fusefat.
# Usage: bench/fat_bench.sh [build dir] [runs, default 5] [archive ...]
set -euo pipefail
build=$(cd "${1:-build/default}" && pwd)
runs=${2:-5}
shift $(($# > 2 ? 2 : $#))
archives=("$@")
[ ${#archives[@]} -gt 0 ] || archives=("$(dirname "$0")"/../../shared/realdata/*.pak)
export PATH="$PATH:/usr/sbin:/sbin"
work=$(mktemp -d "${TMPDIR:-/tmp}/fat_bench.XXXXXX")
fat=$work/fat
cleanup() { fusermount -u "$fat" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
mkfs.vfat -C "$work/fat.img" $((512 * 1024)) >/dev/null
mkdir "$fat"
fusefat -o rw+ "$work/fat.img" "$fat" >/dev/null 2>&1
bagextract=$build/tools/bagextract/bagextract

# The median of `runs` timed runs of a command, in ms, each into an empty
# target (removed outside the timing).
median() {
	local target=$1; shift
	local times=()
	for _ in $(seq "$runs"); do
		rm -rf "$target"; sync
		local start end
		start=$(date +%s%N)
		"$@" >/dev/null
		end=$(date +%s%N)
		times+=($(((end - start) / 1000000)))
	done
	printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}

for archive in "${archives[@]}"; do
	name=$(basename "$archive")
	"$bagextract" -q -C "$work/files" "$archive" >/dev/null
	count=$(find "$work/files" -type f | wc -l)
	size=$(du -sb --apparent-size "$work/files" | cut -f1)
	theirs=$(median "$fat/copy" cp -r "$work/files" "$fat/copy")
	mine=$(median "$fat/out" "$bagextract" -q -C "$fat/out" "$archive")
	# The last timed run's files are the archive's.
	cmp -s <(cd "$work/files" && find . -type f | sort | xargs cat) \
		<(cd "$fat/out" && find . -type f | sort | xargs cat) ||
		echo "$name: the files on FAT differ from the archive's"
	printf '%-16s %5d files %10d bytes: bagextract %6d ms, cp -r %6d ms, ratio %s\n' \
		"$name" "$count" "$size" "$mine" "$theirs" \
		"$(awk -v a="$mine" -v b="$theirs" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
	rm -rf "$work/files" "$fat/out" "$fat/copy"
done
