#!/usr/bin/env bash
# Times bagpack -u and -d against `cp` of the same archive on the same disk,
# side by side in one run, and reads the peak memory of an update of an
# archive of 1,000,000 members:
#   - replacing one 1 MB member of a 256 MB archive of 2000 members;
#   - deleting one member of it;
#   - -u of one member into bench/make_bench_pack's 1,000,000 members.
# Usage: bench/pack_edit_bench.sh [build dir] [runs, default 5]
set -euo pipefail
build=$(cd "${1:-build/default}" && pwd)
runs=${2:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/pack_edit_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
measure=$build/bench/measure_run
bagpack=$build/tools/bagpack/bagpack

# 1999 members of about 134 KB and one of 1 MB (256 MiB in all) in 20
# directories, and a tree with a new 1 MB file of the big member's name.
mkdir -p "$work/tree" "$work/edits/d10"
head -c $((255 * 1024 * 1024)) /dev/urandom >"$work/blob"
(cd "$work/tree" && split -n 1999 -d -a 4 "$work/blob" part.)
rm "$work/blob"
for d in $(seq -w 0 19); do
	mkdir "$work/tree/d$d"
	mv "$work/tree/part.$d"?? "$work/tree/d$d/" 2>/dev/null || true
done
head -c $((1024 * 1024)) /dev/urandom >"$work/tree/d10/big.bin"
head -c $((1024 * 1024)) /dev/urandom >"$work/edits/d10/big.bin"
"$bagpack" "$work/bench.pak" "$work/tree" >/dev/null
rm -rf "$work/tree"
printf 'archive: %s members, %s bytes\n' \
	"$("$build/tools/bagscan/bagscan" "$work/bench.pak" | head -1 | sed 's/.* bytes, \([0-9]*\) files.*/\1/')" \
	"$(du -b --apparent-size "$work/bench.pak" | cut -f1)"

# Runs `runs` times "<prepare>" then the timed command (dirty pages written
# out between, outside the timing); prints "<label>: <mean us> us/run, peak
# <KiB> KiB". A first, untimed run warms the page cache.
declare -A mean
run() {
	local label=$1 prepare=$2; shift 2
	eval "$prepare"; "$@" >/dev/null
	local total=0 most=0 line
	for _ in $(seq "$runs"); do
		eval "$prepare"; sync
		line=$("$measure" 1 "$@")
		total=$(awk -v t="$total" -v m="$(awk '{print $1}' <<<"$line")" 'BEGIN { print t + m }')
		most=$(awk -v a="$most" -v b="$(awk '{print $(NF - 1)}' <<<"$line")" 'BEGIN { print (b > a ? b : a) }')
	done
	mean[$label]=$(awk -v t="$total" -v n="$runs" 'BEGIN { print t / n }')
	peak_kib=$most
	printf '%-34s %10.0f us/run  peak %7d KiB\n' "$label" "${mean[$label]}" "$most"
}
ratio() { awk -v a="${mean[$1]}" -v b="${mean[$2]}" 'BEGIN { printf "%.2f", a / b }'; }

# `cp` to a new name only writes; an edit also replaces the old archive,
# which on ext4 costs the old file's pages and blocks freed, and the new
# one's data sent to the disk ahead of the rename, so that a crash leaves
# one archive or the other, never an empty one. `cp` over the archive pays
# the same (the truncation and the write-out at close), and so does
# replacing it by hand as safely, with `cp` to a new name and `mv` over it.
fresh="rm -f '$work/edit.pak'; cp '$work/bench.pak' '$work/edit.pak'"
run "cp of the archive to a new name" "rm -f '$work/copy.pak'" "$(command -v cp)" \
	"$work/bench.pak" "$work/copy.pak"
run "cp over the archive" "$fresh" "$(command -v cp)" "$work/bench.pak" "$work/edit.pak"
run "cp to a new name, mv over it" "$fresh; rm -f '$work/copy.pak'" /bin/sh -c \
	"cp '$work/bench.pak' '$work/copy.pak' && mv '$work/copy.pak' '$work/edit.pak'"
run "bagpack -u (one 1 MB member)" "$fresh" "$bagpack" -u "$work/edit.pak" "$work/edits"
run "bagpack -d (one member)" "$fresh" "$bagpack" -d "$work/edit.pak" d05/part.0500
for edit in "bagpack -u (one 1 MB member)" "bagpack -d (one member)"; do
	printf '%s against cp to a new name %s, cp over the archive %s, cp and mv %s\n' \
		"${edit%% (*}" "$(ratio "$edit" "cp of the archive to a new name")" \
		"$(ratio "$edit" "cp over the archive")" "$(ratio "$edit" "cp to a new name, mv over it")"
done
rm -f "$work/bench.pak" "$work/edit.pak" "$work/copy.pak"

"$build/bench/make_bench_pack" 1000000 "$work/named.pak"
mkdir -p "$work/one/maps/area5000"
printf 'new' >"$work/one/maps/area5000/part500000.bsp"
run "bagpack -u, 1,000,000 members" "cp '$work/named.pak' '$work/named.edit.pak'" \
	"$bagpack" -u "$work/named.edit.pak" "$work/one"
# The goal is 16 MiB beside the names themselves, a byte each and one to
# end it.
names_kib=$("$build/tools/bagscan/bagscan" "$work/named.pak" |
	awk 'NR > 3 && NF == 3 { bytes += length($1) + 1 } END { printf "%d", bytes / 1024 }')
printf 'names: %s KiB; beyond them: %s KiB (goal: within 16384)\n' "$names_kib" \
	"$(awk -v p="$peak_kib" -v n="$names_kib" 'BEGIN { print p - n }')"
