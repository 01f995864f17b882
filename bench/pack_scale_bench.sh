#!/usr/bin/env bash
# Times bagscan (the table and --json) and bagextract -l and -t on the two
# largest archives the format allows in practice, beside the plain streamed
# lister (bench/plain_lister.cpp), and prints time and peak memory of each
# run (--json is held to within 1.5 times the table's time):
#   - a sparse file of 2 GiB whose header claims the largest directory,
#     33,554,431 entries at 4096 bytes in (nearly all of it holes);
#   - 1,000,000 named members (a 64 MB directory).
# Usage: bench/pack_scale_bench.sh [build dir] [runs, default 1]
set -euo pipefail
build=$(cd "${1:-build/default}" && pwd)
runs=${2:-1}
work=$(mktemp -d "${TMPDIR:-/tmp}/pack_scale_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
measure=$build/bench/measure_run
tools=$build/tools

le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 >> 16 & 255)))\\x$(printf %02x $(($1 >> 24 & 255)))"; }
entries=33554431
{ printf PACK; le32 4096; le32 $((entries * 64)); } >"$work/sparse.pak"
truncate -s $((4096 + entries * 64)) "$work/sparse.pak"
"$build/bench/make_bench_pack" 1000000 "$work/named.pak"

for archive in sparse named; do
	file=$work/$archive.pak
	echo "$archive.pak: $(du -b --apparent-size "$file" | cut -f1) bytes, $(du -k "$file" | cut -f1) KiB on disk"
	# A first run warms the page cache.
	"$build/bench/plain_lister" "$file" >/dev/null
	printf '  %-22s %s\n' "plain lister" "$("$measure" "$runs" "$build/bench/plain_lister" "$file")"
	printf '  %-22s %s\n' "bagscan" "$("$measure" "$runs" "$tools/bagscan/bagscan" "$file")"
	printf '  %-22s %s\n' "bagscan --json" "$("$measure" "$runs" "$tools/bagscan/bagscan" --json "$file")"
	printf '  %-22s %s\n' "bagextract -l" "$("$measure" "$runs" "$tools/bagextract/bagextract" -l "$file")"
	printf '  %-22s %s\n' "bagextract -t" "$("$measure" "$runs" "$tools/bagextract/bagextract" -t "$file")"
done
