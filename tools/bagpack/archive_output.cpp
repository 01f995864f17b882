// The archive written to standard output ("-" as its name), for a pipe.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bagpack.h"
#include "pack.h"
#include "util.h"

void PackToOutput()
{
	// Archive bytes would garble a terminal; nothing is looked at first.
	if (isatty(STDOUT_FILENO) == 1)
		ErrorExit("Standard output is a terminal; the archive goes to a pipe or a file");
	if (ClosedAtStart(STDOUT_FILENO))
		ErrorExit(CLOSED_OUTPUT, "the archive");
	ArchivePlace place{};
	bool to_file = fstat(STDOUT_FILENO, &place.file) == 0 && S_ISREG(place.file.st_mode);
	// An archive's offsets count from the start of its file: one written
	// after other bytes (>>, or a shell that wrote first) would be wrong.
	// Appending writes at the end, whatever the offset says.
	if (to_file) {
		int flags = fcntl(STDOUT_FILENO, F_GETFL);
		off_t start = flags != -1 && (flags & O_APPEND) != 0
		                  ? place.file.st_size
		                  : lseek(STDOUT_FILENO, 0, SEEK_CUR);
		if (start != 0)
			ErrorExit(
			    "Standard output is at byte %lld of its file; the archive goes to a "
			    "pipe or to the start of a file",
			    static_cast<long long>(start));
	}
	// Standard output sent into the tree being packed is no member.
	place.name = nullptr;
	TreeMembers tree = CollectTreeMembers(to_file ? &place : nullptr);

	// A failure part way leaves part of an archive in the pipe: the exit
	// status says it is not one. Past a file-size limit (a file given with
	// >) the write fails as on a full disk, with a message.
	IgnoreFileSizeSignal();
	std::uint16_t crc = WritePackArchive(STDOUT_FILENO, "standard output", tree.root, tree_path,
	                                     tree.members, tree.count, nullptr);
	PrintPackSummary(stderr, "standard output", tree, crc, "");
	std::exit(0);
}
