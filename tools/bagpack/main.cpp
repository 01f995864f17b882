// bagpack: packs every regular file of a directory tree into a new PACK
// archive, in name order, so the same tree always gives the same bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bagpack.h"
#include "pack.h"
#include "terminal_text.h"
#include "util.h"

int main(int argc, char **argv)
{
	ReserveStandardDescriptors();
	// Errors go to standard error; standard output has the summary only.
	fatal_errors_to_stderr = true;
	InitTerminalText();
	ReadArguments(argc, argv);
	if (archive_to_output)
		PackToOutput();
	if (edit != Edit::NONE)
		EditArchive();

	// Everything is checked before a byte is written: the archive's place,
	// the tree, every name and the size the archive would have.
	struct stat existing;
	bool exists = lstat(archive_path, &existing) == 0;
	RefuseToReplace(exists ? &existing : nullptr);
	// A symbolic link there is replaced by the new archive, not written
	// through, so only a file in the archive's own place is left out.
	if (exists && S_ISLNK(existing.st_mode))
		exists = false;
	const char *base = nullptr;
	int directory = OpenArchiveDirectory(&base);
	ArchivePlace place{};
	place.file = existing;
	place.name = base;
	if (exists && fstat(directory, &place.directory) != 0)
		ErrorExit("Unable to open directory of %s: %s", archive_path, std::strerror(errno));
	TreeMembers tree = CollectTreeMembers(exists ? &place : nullptr);

	// Written beside the archive under a temporary name, and renamed over
	// it only when complete and checked: a failure leaves any earlier
	// archive as it was. Without -f the name is never replaced, even by a
	// file that appeared there during the run.
	RemoveTempFilesOnSignal();
	ArchiveWriting writing{tree.root, tree.members, tree.count, nullptr, nullptr, 0};
	WriteArchiveInPlace(directory, base, exists ? &existing : nullptr, replace_archive,
	                    &writing);

	// The summary bagscan would print, from what was written, and what -x
	// left out.
	PrintPackSummary(stdout, archive_path, tree, writing.crc, "");
	ExitAfterArchiveSummary();
}
