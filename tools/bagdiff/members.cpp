// The two archives: opened, their members read and sorted by name, and
// their data compared member by member.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "bagdiff.h"
#include "terminal_text.h"
#include "util.h"

// Standard input as an archive file; only one of the two may be it.
static int OpenNamed(const char *path)
{
	return std::strcmp(path, "-") == 0 ? PackArchiveFromStandardInput() : OpenArchiveFile(path);
}

static bool Inside(const PackArchive &archive, const PackEntry &entry)
{
	return entry.position >= 0 && entry.length >= 0 &&
	       static_cast<long long>(entry.position) + entry.length <= archive.file_length;
}

void ReadSortedArchive(const char *path, SortedArchive *sorted)
{
	const char *name = std::strcmp(path, "-") == 0 ? PACK_STANDARD_INPUT_NAME : path;
	int file = OpenNamed(path);
	// The file's state before its header is read: any write after shows.
	if (file != -1 && fstat(file, &sorted->opened) != 0)
		Trouble("Unable to open file %s: %s", name, std::strerror(errno));
	static char problem[PACK_PROBLEM_SIZE];
	switch (OpenPackArchive(file, name, &sorted->archive, problem)) {
	case PackOpen::UNOPENED: Trouble("Unable to open file %s: %s", name, std::strerror(errno));
	case PackOpen::REFUSED: Trouble("%s", problem);
	case PackOpen::OPENED: break;
	}
	const PackArchive &archive = sorted->archive;
	auto count = static_cast<std::size_t>(archive.entry_count);
	sorted->members = static_cast<PackEntry *>(SafeMalloc((count + 1) * sizeof(PackEntry)));
	sorted->count = count;
	ForEachPackEntry(&archive, [&](const PackEntry &entry, std::int32_t index) {
		if (!Inside(archive, entry)) {
			char shown[PACK_NAME_LENGTH + 1];
			BoundedCopy(shown, entry.name, sizeof(shown));
			MakeTerminalSafeFor(stderr, shown, std::strlen(shown), false);
			Trouble("Damaged packfile %s: the data of %s lies outside it (offset %d, "
			        "length %d, file %lld bytes)",
			        name, shown, entry.position, entry.length,
			        static_cast<long long>(archive.file_length));
		}
		sorted->members[index] = entry;
	});
	// Alike names in directory order. (std::sort of the indices: a stable
	// sort would allocate, and bring the C++ runtime's exception support
	// into the program's start.) The order is then laid out in place, cycle
	// by cycle, each index marked once its member is in place.
	auto *order = static_cast<std::int32_t *>(SafeMalloc((count + 1) * sizeof(std::int32_t)));
	for (std::size_t i = 0; i < count; i++)
		order[i] = static_cast<std::int32_t>(i);
	PackEntry *members = sorted->members;
	std::sort(order, order + count, [members](std::int32_t one, std::int32_t other) {
		int compared = std::strcmp(members[one].name, members[other].name);
		return compared != 0 ? compared < 0 : one < other;
	});
	for (std::size_t start = 0; start < count; start++) {
		if (order[start] < 0)
			continue;
		PackEntry held = members[start];
		for (std::size_t at = start;;) {
			auto from = static_cast<std::size_t>(order[at]);
			order[at] = -1;
			if (from == start) {
				members[at] = held;
				break;
			}
			members[at] = members[from];
			at = from;
		}
	}
	std::free(order);
}

bool DataDiffers(const SortedArchive &old_archive, const PackEntry &old_member,
                 const SortedArchive &new_archive, const PackEntry &new_member)
{
	if (old_member.length != new_member.length)
		return true;
	int old_file = fileno(old_archive.archive.stream);
	int new_file = fileno(new_archive.archive.stream);
	int failed = -1;
	int compared = CompareFileRanges(old_file, old_member.position, new_file,
	                                 new_member.position, old_member.length, &failed);
	if (compared < 0) {
		const SortedArchive &which = failed == old_file ? old_archive : new_archive;
		// Its members lay inside it when the directory was read.
		if (errno == ENODATA)
			Trouble("%s changed while it was read", which.archive.file_name);
		Trouble("Unable to read %s: %s", which.archive.file_name, std::strerror(errno));
	}
	return compared != 0;
}

void CheckUnchanged(const SortedArchive &sorted)
{
	if (!UnchangedSince(fileno(sorted.archive.stream), sorted.opened))
		Trouble("%s changed while it was read", sorted.archive.file_name);
}
