// Members whose names differ only in ASCII case ("maps/e1m1.bsp" and
// "MAPS/E1M1.BSP"): on a target that folds case, as FAT and Android's
// shared storage do, both reach one file. Found once before the walk, so
// that a later twin is told from a file that was there before the run.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "bagextract.h"
#include "util.h"

// A member of a group of twins, by entry index in increasing order, with
// its group; and for each group the member written first, or -1. The usual
// archive has none.
struct Twin {
	std::int32_t index;
	std::int32_t group;
};
static Twin *twins;
static std::size_t twin_count, twin_capacity;
static std::int32_t *first_written;
static std::size_t group_count, group_capacity;
static std::size_t next_twin;

// Puts the members of one run of keys of a hash into groups of names that
// fold alike; a group of one is none.
static void GroupRun(const PackArchive *archive, const PackNameKey *run, std::size_t count)
{
	// The members already put in a group.
	auto *grouped = static_cast<bool *>(SafeMalloc(count * sizeof(bool)));
	for (std::size_t i = 0; i < count; i++) {
		if (grouped[i])
			continue;
		char name[PACK_NAME_LENGTH + 1];
		BoundedCopy(name, PackNameAt(archive, PackKeyIndex(run[i])), sizeof(name));
		std::size_t first = twin_count;
		for (std::size_t j = i + 1; j < count; j++) {
			if (grouped[j] ||
			    NoCaseCompare(name, PackNameAt(archive, PackKeyIndex(run[j]))) != 0)
				continue;
			if (twin_count == first) {
				twins = static_cast<Twin *>(
				    RoomForOne(twins, twin_count, &twin_capacity, sizeof(*twins)));
				twins[twin_count++] = {PackKeyIndex(run[i]),
				                       static_cast<std::int32_t>(group_count)};
			}
			twins = static_cast<Twin *>(
			    RoomForOne(twins, twin_count, &twin_capacity, sizeof(*twins)));
			twins[twin_count++] = {PackKeyIndex(run[j]),
			                       static_cast<std::int32_t>(group_count)};
			grouped[j] = true;
		}
		if (twin_count == first)
			continue;
		first_written = static_cast<std::int32_t *>(RoomForOne(
		    first_written, group_count, &group_capacity, sizeof(*first_written)));
		first_written[group_count++] = -1;
	}
	std::free(grouped);
}

void FindCaseTwins(const PackArchive *archive, PackNameKey **folded_keys, std::size_t *folded_count)
{
	// A key per name that could be written: a later member of an earlier
	// one's very name never is.
	PackNameKey *keys = nullptr;
	std::size_t count = 0, capacity = 0;
	ForEachPackEntry(archive, [&](const PackEntry &entry, std::int32_t index) {
		if (!SafeNameAt(names, index) ||
		    std::binary_search(names.repeated, names.repeated + names.repeated_count,
		                       index))
			return;
		keys =
		    static_cast<PackNameKey *>(RoomForOne(keys, count, &capacity, sizeof(*keys)));
		keys[count++] =
		    MakePackNameKey(PackFoldedNameHash(entry.name, std::strlen(entry.name)), index);
	});
	std::sort(keys, keys + count);
	for (std::size_t start = 0, end; start < count; start = end) {
		for (end = start + 1;
		     end < count && PackKeyHash(keys[end]) == PackKeyHash(keys[start]);)
			end++;
		if (end - start > 1)
			GroupRun(archive, keys + start, end - start);
	}
	if (folded_keys != nullptr) {
		*folded_keys = keys;
		*folded_count = count;
	} else {
		std::free(keys);
	}
	std::sort(twins, twins + twin_count,
	          [](const Twin &one, const Twin &other) { return one.index < other.index; });
}

// The group of the member, or -1; members come in order.
static std::int32_t GroupOf(std::int32_t index)
{
	while (next_twin < twin_count && twins[next_twin].index < index)
		next_twin++;
	return next_twin < twin_count && twins[next_twin].index == index ? twins[next_twin].group
	                                                                 : -1;
}

std::int32_t WrittenCaseTwin(std::int32_t index)
{
	std::int32_t group = GroupOf(index);
	return group == -1 ? -1 : first_written[group];
}

void NoteWritten(std::int32_t index)
{
	std::int32_t group = GroupOf(index);
	if (group != -1 && first_written[group] == -1)
		first_written[group] = index;
}
