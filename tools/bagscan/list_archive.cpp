// Listing one archive: the summary, which needs the CRC of the whole
// directory, then a second pass over the directory for the entries.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "bagscan.h"
#include "util.h"

const ListingForm *form = &TABLE_FORM;

// Held between the passes; 1 MiB of directory at a time.
static PackArchive archive;
static PackDirectoryReader reader;
static char problem[PACK_PROBLEM_SIZE];
// Standard input as an archive file, for every "-".
static int standard_input = -1;

void TakeStandardInput()
{
	standard_input = PackArchiveFromStandardInput();
}

// Shows the entries; false when the directory could not be read.
static bool ListEntries()
{
	StartPackDirectory(&reader, &archive, false);
	for (long size; (size = NextPackChunk(&reader)) != 0;) {
		if (size < 0)
			return false;
		for (long at = 0; at < size; at += PACK_ENTRY_LENGTH)
			form->entry(reader.bytes + at);
	}
	return true;
}

// The listing once the archive is open; false after a problem, shown.
static bool ListOpenArchive(const char *name)
{
	std::uint16_t crc;
	if (PackDirectoryCrc(&archive, &crc) != 0) {
		ShowError("Unable to read the directory of %s", archive.file_name);
		return false;
	}
	form->summary(&archive, crc);
	if (archive.entry_count == 0) {
		form->end();
		ShowError("%s has no files.", name);
		return false;
	}
	form->heading();
	bool listed = ListEntries();
	// The entries so far stand; the archive's own name says which failed.
	form->end();
	if (!listed)
		ShowError("Unable to read the directory of %s", name);
	return listed;
}

bool ListArchive(const char *path)
{
	// Each "-" reads standard input afresh through a descriptor of its own,
	// which the archive closes.
	bool from_input = std::strcmp(path, "-") == 0;
	const char *name = from_input ? PACK_STANDARD_INPUT_NAME : path;
	int file = from_input ? fcntl(standard_input, F_DUPFD_CLOEXEC, STDERR_FILENO + 1)
	                      : OpenArchiveFile(path);
	switch (OpenPackArchive(file, name, &archive, problem)) {
	case PackOpen::UNOPENED: ShowError("Unable to open file %s", name); return false;
	case PackOpen::REFUSED: ShowError("%s", problem); return false;
	case PackOpen::OPENED: break;
	}
	bool listed = ListOpenArchive(name);
	ClosePackArchive(&archive);
	return listed;
}
