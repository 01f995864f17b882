// Whether the names of an edited archive's members could all be files of one
// tree, as plain packing needs them to be: an archive or a tree may bring a
// file "a" while the other brings "a/b", and on storage that folds case
// "maps/E1M1.BSP" and "maps/e1m1.bsp" are one file.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "bagpack.h"
#include "pack.h"
#include "terminal_text.h"
#include "util.h"

// The members in the order of their names, by one of the two comparisons.
struct NameOrder {
	const PackSource *members;
	const std::int32_t *order; // nullptr: the members' own order
	int count;
	int (*compare)(const char *, const char *);
};

static const char *NameAt(const NameOrder &names, int place)
{
	return SourceName(names.members[names.order != nullptr ? names.order[place] : place]);
}

// The place of a member named `name` by the order's comparison, or -1.
static int Find(const NameOrder &names, const char *name)
{
	int low = 0, high = names.count;
	while (low < high) {
		int middle = low + (high - low) / 2;
		if (names.compare(NameAt(names, middle), name) < 0)
			low = middle + 1;
		else
			high = middle;
	}
	return low < names.count && names.compare(NameAt(names, low), name) == 0 ? low : -1;
}

[[noreturn]] static void Refuse(const char *one, const char *other, const char *why)
{
	char shown_one[PACK_NAME_LENGTH + 1], shown_other[PACK_NAME_LENGTH + 1];
	MakeTerminalSafeFor(stderr, shown_one, BoundedCopy(shown_one, one, sizeof(shown_one)),
	                    false);
	MakeTerminalSafeFor(stderr, shown_other,
	                    BoundedCopy(shown_other, other, sizeof(shown_other)), false);
	ErrorExit("Members %s and %s %s; %s is left as it is", shown_one, shown_other, why,
	          archive_path);
}

// Ends the program at the first name whose directory above is a member. A
// directory the name before was in too has been looked for already: in
// order, names of one directory come together.
static void RefuseCrossings(const NameOrder &names, const char *why)
{
	const char *before = "";
	for (int place = 0; place < names.count; place++) {
		const char *name = NameAt(names, place);
		char above[PACK_NAME_LENGTH + 1];
		for (const char *slash = std::strchr(name, '/'); slash != nullptr;
		     slash = std::strchr(slash + 1, '/')) {
			auto length = static_cast<std::size_t>(slash - name);
			if (std::strncmp(before, name, length + 1) == 0)
				continue;
			std::memcpy(above, name, length);
			above[length] = 0;
			int found = Find(names, above);
			if (found != -1)
				Refuse(NameAt(names, found), name, why);
		}
		before = name;
	}
}

static const PackSource *sorted_members;
static bool FoldedBefore(std::int32_t one, std::int32_t other)
{
	int order =
	    NoCaseCompare(SourceName(sorted_members[one]), SourceName(sorted_members[other]));
	return order != 0 ? order < 0 : one < other;
}

void RefuseClashingNames(const PackSource *members, int count, bool folds_case)
{
	RefuseCrossings({members, nullptr, count, std::strcmp},
	                "cannot both be files: the first would be a directory above the second");
	if (!folds_case)
		return;
	// Four bytes a member, only where case folds.
	auto *order = static_cast<std::int32_t *>(
	    SafeMalloc(static_cast<std::size_t>(count) * sizeof(std::int32_t)));
	for (int i = 0; i < count; i++)
		order[i] = i;
	sorted_members = members;
	std::sort(order, order + count, FoldedBefore);
	for (int i = 1; i < count; i++)
		if (NoCaseCompare(SourceName(members[order[i - 1]]),
		                  SourceName(members[order[i]])) == 0)
			Refuse(SourceName(members[order[i - 1]]), SourceName(members[order[i]]),
			       "are one file where case folds, as it does here");
	RefuseCrossings({members, order, count, NoCaseCompare},
	                "cannot both be files where case folds, as it does here: the first "
	                "would be a directory above the second");
	std::free(order);
}
