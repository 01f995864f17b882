// Listing one archive: the summary, which needs the CRC of the whole
// directory, then a second pass over the directory for the lines.
#include <cstdio>
#include <cstring>

#include "bagscan.h"
#include "terminal_text.h"
#include "util.h"

static const char RULE[] =
    "============================================================================";
static_assert(sizeof(RULE) - 1 == 76);

// Held between the passes; 1 MiB of directory at a time.
static PackArchive archive;
static PackDirectoryReader reader;
static char problem[PACK_PROBLEM_SIZE];

// Prints the entry lines; false when the directory could not be read.
static bool ListEntries()
{
	StartPackDirectory(&reader, &archive, false);
	for (long size; (size = NextPackChunk(&reader)) != 0;) {
		if (size < 0)
			return false;
		for (long at = 0; at < size; at += PACK_ENTRY_LENGTH)
			AddEntryLine(reader.bytes + at);
	}
	WriteEntryLines();
	return true;
}

// The listing once the archive is open; false after a problem, shown.
static bool ListOpenArchive(const char *path)
{
	std::uint16_t crc;
	if (PackDirectoryCrc(&archive, &crc) != 0) {
		ShowError("Unable to read the directory of %s", archive.file_name);
		return false;
	}
	MakeTerminalSafe(archive.file_name, std::strlen(archive.file_name), false);
	std::printf("PAK file %s: %lld bytes, %i files, header crc %u.\n", archive.file_name,
	            static_cast<long long>(archive.file_length), archive.entry_count, crc);
	if (archive.entry_count == 0) {
		ShowError("%s has no files.", path);
		return false;
	}
	std::printf("%s\n%-56s%10s%10s\n%s\n", RULE, "Filename", "Length", "Offset", RULE);
	if (!ListEntries()) {
		WriteEntryLines();
		// The lines so far stand; the archive's own name says which failed.
		ShowError("Unable to read the directory of %s", path);
		return false;
	}
	return true;
}

bool ListArchive(const char *path)
{
	switch (OpenPackArchive(OpenArchiveFile(path), path, &archive, problem)) {
	case PackOpen::UNOPENED: ShowError("Unable to open file %s", path); return false;
	case PackOpen::REFUSED: ShowError("%s", problem); return false;
	case PackOpen::OPENED: break;
	}
	bool listed = ListOpenArchive(path);
	ClosePackArchive(&archive);
	return listed;
}
