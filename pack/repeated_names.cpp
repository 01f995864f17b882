// Finding members whose name an earlier member already has, remembering per
// member a hash and an index, never the name.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pack.h"
#include "util.h"

using NameKey = PackNameKey;

// FNV-1a: equal names give equal hashes; unequal ones that meet are told
// apart by reading the names again.
static std::uint64_t HashName(const char *name)
{
	std::uint64_t hash = 14695981039346656037u;
	for (; *name != 0; name++)
		hash = (hash ^ static_cast<unsigned char>(*name)) * 1099511628211u;
	return hash;
}

// By hash, then by position in the directory, so the first of equal names
// comes first.
static bool KeyBefore(const NameKey &left, const NameKey &right)
{
	return left.hash != right.hash ? left.hash < right.hash : left.index < right.index;
}

static PackEntry ReadEntryOrDie(const PackArchive *archive, std::int32_t index)
{
	PackEntry entry;
	if (ReadPackEntry(archive, index, &entry) != 0)
		ErrorExit("Unable to read the directory of %s", archive->file_name);
	return entry;
}

// One hash for every entry whose name could be extracted.
static NameKey *HashNames(const PackArchive *archive, std::size_t *count)
{
	auto *keys = static_cast<NameKey *>(SafeMalloc(sizeof(NameKey)));
	std::size_t capacity = 1;
	*count = 0;
	static PackDirectoryReader reader;
	StartPackDirectory(&reader, archive, false);
	std::int32_t index = 0;
	for (long size; (size = NextPackChunk(&reader)) != 0;) {
		if (size < 0)
			ErrorExit("Unable to read the directory of %s", archive->file_name);
		for (long at = 0; at < size; at += PACK_ENTRY_LENGTH, index++) {
			PackEntry entry = PackEntryAt(reader.bytes + at);
			if (CheckMemberName(entry.name) != nullptr)
				continue;
			if (*count == capacity) {
				auto *grown = static_cast<NameKey *>(
				    SafeMalloc(2 * capacity * sizeof(NameKey)));
				std::memcpy(grown, keys, capacity * sizeof(NameKey));
				std::free(keys);
				keys = grown;
				capacity *= 2;
			}
			keys[(*count)++] = {HashName(entry.name), index};
		}
	}
	return keys;
}

// A name read again, for the rare hashes that two different names share.
struct NamedIndex {
	char name[PACK_NAME_LENGTH + 1];
	std::int32_t index;
};

static bool NamedBefore(const NamedIndex &left, const NamedIndex &right)
{
	int order = std::strcmp(left.name, right.name);
	return order != 0 ? order < 0 : left.index < right.index;
}

// Indices found so far, in a block that doubles as it fills.
static std::int32_t *repeated;
static std::size_t repeated_count, repeated_capacity;

static void AddRepeated(std::int32_t index)
{
	if (repeated_count == repeated_capacity) {
		repeated_capacity = repeated_capacity == 0 ? 64 : 2 * repeated_capacity;
		auto *grown = static_cast<std::int32_t *>(
		    SafeMalloc(repeated_capacity * sizeof(std::int32_t)));
		if (repeated_count > 0)
			std::memcpy(grown, repeated, repeated_count * sizeof(std::int32_t));
		std::free(repeated);
		repeated = grown;
	}
	repeated[repeated_count++] = index;
}

// Keys of one hash, in directory order: those named as the first repeat it.
// Any others (names that differ but share the hash) are sorted by name.
static void SortOutOneHash(const PackArchive *archive, const NameKey *keys, std::size_t count)
{
	PackEntry first = ReadEntryOrDie(archive, keys[0].index);
	NamedIndex *others = nullptr;
	std::size_t other_count = 0;
	for (std::size_t i = 1; i < count; i++) {
		PackEntry entry = ReadEntryOrDie(archive, keys[i].index);
		if (std::strcmp(entry.name, first.name) == 0) {
			AddRepeated(keys[i].index);
			continue;
		}
		if (others == nullptr)
			others = static_cast<NamedIndex *>(SafeMalloc(count * sizeof(NamedIndex)));
		std::memcpy(others[other_count].name, entry.name, sizeof(entry.name));
		others[other_count++].index = keys[i].index;
	}
	if (others == nullptr)
		return;
	std::sort(others, others + other_count, NamedBefore);
	for (std::size_t i = 1; i < other_count; i++)
		if (std::strcmp(others[i - 1].name, others[i].name) == 0)
			AddRepeated(others[i].index);
	std::free(others);
}

std::int32_t *FindRepeatedNamesWithKeys(const PackArchive *archive, std::size_t *found,
                                        PackNameKey **kept_keys, std::size_t *key_count)
{
	std::size_t count;
	NameKey *keys = HashNames(archive, &count);
	// In place: a million members must not cost a second block of keys.
	std::sort(keys, keys + count,
	          [](const NameKey &a, const NameKey &b) { return KeyBefore(a, b); });
	repeated = nullptr;
	repeated_count = repeated_capacity = 0;
	for (std::size_t start = 0; start < count;) {
		std::size_t end = start + 1;
		while (end < count && keys[end].hash == keys[start].hash)
			end++;
		if (end - start > 1)
			SortOutOneHash(archive, keys + start, end - start);
		start = end;
	}
	if (kept_keys != nullptr) {
		*kept_keys = keys;
		*key_count = count;
	} else {
		std::free(keys);
	}
	AddRepeated(0); // a block even when nothing repeats; not counted
	*found = --repeated_count;
	std::sort(repeated, repeated + *found);
	return repeated;
}

std::int32_t *FindRepeatedNames(const PackArchive *archive, std::size_t *found)
{
	return FindRepeatedNamesWithKeys(archive, found, nullptr, nullptr);
}
