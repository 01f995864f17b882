// Sorting members by name. Names share long beginnings ("maps/area12/..."),
// so they are sorted a byte at a time (a three-way radix quicksort), which
// never compares the bytes that all names of a part share: at a million
// names four times as fast as comparing whole names, and with no room
// beside them.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "pack.h"
#include "util.h"

// Parts this small are sorted by whole names.
constexpr int SMALL_PART = 16;

static unsigned char ByteAt(const PackSource &source, int depth)
{
	return static_cast<unsigned char>(SourceName(source)[depth]);
}

// True when the name of `one` from `depth` on sorts before that of `other`.
static bool BeforeFrom(const PackSource &one, const PackSource &other, int depth)
{
	return std::strcmp(SourceName(one) + depth, SourceName(other) + depth) < 0;
}

// Sorts the `count` members, whose names agree before `depth`, by what
// follows. Each part sorted in a call below is at most half of this one, so
// the calls nest no deeper than the count's bits; `budget` counts the
// splits left before a run of bad pivots, as names made to defeat them
// give, is handed to a sort that cannot slow down.
static void SortFrom(PackSource *members, int count, int depth, int budget)
{
	while (count > SMALL_PART) {
		if (budget-- == 0) {
			std::sort(members, members + count,
			          [depth](const PackSource &one, const PackSource &other) {
				          return BeforeFrom(one, other, depth);
			          });
			return;
		}
		unsigned char first = ByteAt(members[0], depth);
		unsigned char middle = ByteAt(members[count / 2], depth);
		unsigned char last = ByteAt(members[count - 1], depth);
		unsigned char pivot =
		    std::max(std::min(first, middle), std::min(std::max(first, middle), last));
		// Before `below` the byte is less than the pivot, from `above` on
		// greater, and equal between.
		int below = 0, at = 0, above = count;
		while (at < above) {
			unsigned char byte = ByteAt(members[at], depth);
			if (byte < pivot)
				std::swap(members[below++], members[at++]);
			else if (byte > pivot)
				std::swap(members[at], members[--above]);
			else
				at++;
		}
		// The two smaller parts are sorted by calls, the largest by the
		// loop; the equal part goes on a byte further, unless its names
		// end here.
		struct Part {
			PackSource *start;
			int count, depth;
		} parts[3] = {{members, below, depth},
		              {members + below, pivot != 0 ? above - below : 0, depth + 1},
		              {members + above, count - above, depth}};
		std::sort(parts, parts + 3, [](const Part &one, const Part &other) {
			return one.count < other.count;
		});
		SortFrom(parts[0].start, parts[0].count, parts[0].depth, budget);
		SortFrom(parts[1].start, parts[1].count, parts[1].depth, budget);
		members = parts[2].start;
		count = parts[2].count;
		depth = parts[2].depth;
	}
	for (int i = 1; i < count; i++) {
		PackSource next = members[i];
		int place = i;
		for (; place > 0 && BeforeFrom(next, members[place - 1], depth); place--)
			members[place] = members[place - 1];
		members[place] = next;
	}
}

static bool NameBefore(const PackSource &one, const PackSource &other)
{
	return BeforeFrom(one, other, 0);
}

void SortPackSources(PackSource *members, int count, int splits)
{
	// An archive bagpack wrote comes in order already.
	if (std::is_sorted(members, members + count, NameBefore))
		return;
	// Names end within a field, so a byte further is taken no more often
	// than that; good pivots halve a part.
	if (splits < 0)
		splits = 2 * static_cast<int>(std::bit_width(static_cast<unsigned>(count))) +
		         PACK_NAME_LENGTH;
	SortFrom(members, count, 0, splits);
}

void SortAddedPackSources(PackSource *members, int start, int count)
{
	int added = count - start;
	SortPackSources(members + start, added);
	if (start == 0)
		return;
	// A few files into an archive in order: merged from the end, with room
	// for the few alone.
	if (added <= count / 16 && std::is_sorted(members, members + start, NameBefore)) {
		auto *few = static_cast<PackSource *>(
		    SafeMalloc(static_cast<std::size_t>(added) * sizeof(PackSource)));
		std::copy(members + start, members + count, few);
		int write = count, before = start - 1, next = added - 1;
		while (next >= 0)
			members[--write] = before >= 0 && NameBefore(few[next], members[before])
			                       ? members[before--]
			                       : few[next--];
		std::free(few);
		return;
	}
	SortPackSources(members, count);
}
