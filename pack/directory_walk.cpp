// Walking the directory for the tools, which end on a failed read, and
// finding names in it again.
#include <algorithm>
#include <cstring>

#include "pack.h"
#include "util.h"

// Finds a name among sorted hash keys by reading candidate names from the archive again, so
// callers need not hold them. FindNamedKey narrows by hash, then compares through PackNameAt,
// whose 16 static slots save repeated reads. A slot knows its archive by address alone, so
// ForgetKeptNames must run before another archive takes that address.
void DirectoryReadFailed(const PackArchive *archive)
{
	ErrorExit("Unable to read the directory of %s", archive->file_name);
}

PackDirectoryReader *PackWalkReader()
{
	// Holds a 1 MiB buffer; a walk begun inside another would overwrite its chunk and progress.
	static PackDirectoryReader reader;
	return &reader;
}

PackEntry ReadPackEntryOrDie(const PackArchive *archive, std::int32_t index)
{
	PackEntry entry;
	if (ReadPackEntry(archive, index, &entry) != 0)
		DirectoryReadFailed(archive);
	return entry;
}

// The names PackNameAt read last, by index modulo KEPT.
constexpr std::size_t KEPT = 16;
static PackEntry kept[KEPT];
static const PackArchive *kept_archive[KEPT];
static std::int32_t kept_index[KEPT];

void ForgetKeptNames(const PackArchive *archive)
{
	for (const PackArchive *&kept_from : kept_archive)
		if (kept_from == archive)
			kept_from = nullptr;
}

const char *PackNameAt(const PackArchive *archive, std::int32_t index)
{
	// Entries 3 and 19 share slot 3: reading one replaces the text an earlier pointer to the other
	// shows.
	std::size_t slot = static_cast<std::size_t>(index) % KEPT;
	if (kept_archive[slot] != archive || kept_index[slot] != index) {
		kept[slot] = ReadPackEntryOrDie(archive, index);
		kept_archive[slot] = archive;
		kept_index[slot] = index;
	}
	return kept[slot].name;
}

std::uint64_t PackFoldedNameHash(const char *name, std::size_t length)
{
	char folded[PACK_NAME_LENGTH];
	length = std::min(length, sizeof(folded));
	for (std::size_t at = 0; at < length; at++)
		folded[at] = name[at] >= 'A' && name[at] <= 'Z' ? static_cast<char>(name[at] + 32)
		                                                : name[at];
	return PackNameHash(folded, length);
}

std::size_t FindNamedKey(const PackArchive *archive, const PackNameKey *keys, std::size_t count,
                         const char *name, std::size_t length, bool ignore_case)
{
	std::uint64_t hash = PackKeyHash(ignore_case ? PackFoldedNameHash(name, length)
	                                             : PackNameHash(name, length));
	// The hash has zero index bits, so the search lands on the lowest index of its run.
	for (const PackNameKey *key = std::lower_bound(keys, keys + count, hash);
	     key < keys + count && PackKeyHash(*key) == hash; key++) {
		const char *other = PackNameAt(archive, PackKeyIndex(*key));
		bool same = ignore_case ? NoCaseCompareN(other, name, length) == 0
		                        : std::strncmp(other, name, length) == 0;
		// With length 4, "maps" equals the start of "maps2", but byte 4 is '2', not the end.
		if (same && other[length] == 0)
			return static_cast<std::size_t>(key - keys);
	}
	return count;
}
