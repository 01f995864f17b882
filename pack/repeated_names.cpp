// Finding members whose name an earlier member already has.
#include <cstdlib>
#include <cstring>

#include "pack.h"
#include "util.h"

// The archive being sorted by qsort, which passes no context.
static const PackArchive *sorted_archive;

// By name, then by position in the directory, so the first of equal names
// comes first.
static int CompareByName(const void *a, const void *b)
{
	std::int32_t left = *static_cast<const std::int32_t *>(a);
	std::int32_t right = *static_cast<const std::int32_t *>(b);
	int order =
	    std::strcmp(sorted_archive->entries[left].name, sorted_archive->entries[right].name);
	if (order != 0)
		return order;
	return left < right ? -1 : (left > right ? 1 : 0);
}

bool *FindRepeatedNames(const PackArchive *archive)
{
	auto count = static_cast<std::size_t>(archive->entry_count > 0 ? archive->entry_count : 0);
	auto *repeated = static_cast<bool *>(SafeMalloc(count + 1));
	auto *order = static_cast<std::int32_t *>(SafeMalloc((count + 1) * sizeof(std::int32_t)));
	for (std::size_t i = 0; i < count; i++)
		order[i] = static_cast<std::int32_t>(i);
	sorted_archive = archive;
	std::qsort(order, count, sizeof(order[0]), CompareByName);
	for (std::size_t i = 1; i < count; i++)
		if (std::strcmp(archive->entries[order[i - 1]].name,
		                archive->entries[order[i]].name) == 0)
			repeated[order[i]] = true;
	std::free(order);
	return repeated;
}
