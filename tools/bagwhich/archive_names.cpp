// The names of one archive, read into the index a chunk of its directory at
// a time. What an archive that fails half way gave is taken back: it holds
// nothing, rather than some of its names.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "bagwhich.h"
#include "util.h"

// The groups this archive was put on top of, to take it off again.
static std::int32_t *touched;
static std::size_t touched_count, touched_capacity;

static PackArchive archive;
static PackDirectoryReader reader;
static char problem[PACK_PROBLEM_SIZE];

// Puts the source on the name's group; a name an archive holds twice is a
// problem, told once: which copy a game loads is not defined.
static void TakeName(const unsigned char *entry, std::int32_t source, bool listing)
{
	const char *name = reinterpret_cast<const char *>(entry);
	std::size_t length = PackNameLength(entry);
	std::int32_t group = FindNameGroup(name, length, listing);
	if (group == -1)
		return;
	switch (HoldName(group, source, name, length, false)) {
	case Held::NEW:
		touched = static_cast<std::int32_t *>(
		    RoomForOne(touched, touched_count, &touched_capacity, sizeof(*touched)));
		touched[touched_count++] = group;
		break;
	case Held::REPEATED:
		Problem("%s: %.*s is named more than once; which copy a game loads is not defined",
		        archive.file_name, static_cast<int>(length), name);
		break;
	case Held::REPEATED_AGAIN: break;
	}
}

// Reads the directory; false when a read failed.
static bool ReadNames(std::int32_t source)
{
	bool listing = asked_count == 0;
	StartPackDirectory(&reader, &archive, false);
	for (long size; (size = NextPackChunk(&reader)) != 0;) {
		if (size < 0)
			return false;
		for (long at = 0; at < size; at += PACK_ENTRY_LENGTH)
			TakeName(reader.bytes + at, source, listing);
	}
	return true;
}

void ReadArchiveNames(const char *archive_name, std::int32_t source)
{
	char path[SOURCE_TEXT_SIZE];
	if (FolderPath(sources[source].folder, archive_name, std::strlen(archive_name), path) >=
	    PATH_SIZE) {
		Problem("Unable to open file %s: %s", path, std::strerror(ENAMETOOLONG));
		return;
	}
	int file = OpenArchiveFile(path);
	// The file's state before its header is read: any write after shows.
	struct stat opened;
	if (file != -1 && fstat(file, &opened) != 0) {
		(void)close(file);
		file = -1;
	}
	switch (OpenPackArchive(file, path, &archive, problem)) {
	case PackOpen::UNOPENED:
		Problem("Unable to open file %s: %s", path, std::strerror(errno));
		return;
	case PackOpen::REFUSED: Problem("%s", problem); return;
	case PackOpen::OPENED: break;
	}
	touched_count = 0;
	bool read = ReadNames(source);
	if (!read)
		Problem("Unable to read the directory of %s", path);
	else if (!UnchangedSince(fileno(archive.stream), opened)) {
		Problem("%s changed while it was read", path);
		read = false;
	}
	if (!read)
		for (std::size_t i = 0; i < touched_count; i++)
			DropTopHolder(touched[i]);
	ClosePackArchive(&archive);
}
