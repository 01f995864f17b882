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

// What the archive is written from, and the header CRC it got.
struct ArchiveWriting {
	int root;
	PackSource *members;
	int count;
	std::uint16_t crc;
};

// Fails only by ending the program, which removes the temporary file.
static int WriteArchive(int file, void *context)
{
	auto *writing = static_cast<ArchiveWriting *>(context);
	writing->crc = WritePackArchive(file, archive_path, writing->root, tree_path,
	                                writing->members, writing->count);
	return 0;
}

int main(int argc, char **argv)
{
	ReserveStandardDescriptors();
	// Errors go to standard error; standard output has the summary only.
	fatal_errors_to_stderr = true;
	InitTerminalText();
	ReadArguments(argc, argv);
	if (archive_to_output)
		PackToOutput();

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
	// file that appeared there during the run. No one but the user can
	// open the new archive until it is complete; a replaced archive's
	// access list, permissions and group then stay.
	RemoveTempFilesOnSignal();
	ArchiveWriting writing{tree.root, tree.members, tree.count, 0};
	FilePlace target{directory, base, exists ? &existing : nullptr, replace_archive};
	PlaceStep failed;
	if (WriteFileInPlace(target, WriteArchive, &writing, &failed) != 0) {
		int error = errno;
		if (failed == PlaceStep::CREATE)
			ErrorExit("Unable to create a file beside %s: %s", archive_path,
			          std::strerror(error));
		if (failed == PlaceStep::ACCESS_LIST)
			ErrorExit("Unable to give %s the access list of the old one: %s",
			          archive_path, std::strerror(error));
		if (failed == PlaceStep::ATTRIBUTES && exists)
			ErrorExit("Unable to give %s the permissions of the old one: %s",
			          archive_path, std::strerror(error));
		if (failed == PlaceStep::ATTRIBUTES)
			ErrorExit("Unable to give %s the mode of a new file: %s", archive_path,
			          std::strerror(error));
		if (failed == PlaceStep::COMMIT && error == EEXIST)
			ErrorExit("%s appeared while packing; it is left as it is (-f replaces it)",
			          archive_path);
		if (failed == PlaceStep::COMMIT)
			ErrorExit("Unable to put %s in place: %s", archive_path,
			          std::strerror(error));
		ErrorExit("Unable to write %s: %s", archive_path, std::strerror(error));
	}

	// The summary bagscan would print, from what was written, and what -x
	// left out.
	PrintPackSummary(stdout, archive_path, tree, writing.crc);
	// The archive is in place whatever happens to the summary: say so, or a
	// second run would meet it as already there.
	if (!OutputWritten()) {
		char note[4200];
		(void)FormatBounded(note, sizeof(note), "; the archive %s itself was written",
		                    archive_path);
		MakeTerminalSafeFor(stderr, note, std::strlen(note), false);
		ReportUnwrittenOutput(note);
		std::exit(1);
	}
	std::exit(0);
}
