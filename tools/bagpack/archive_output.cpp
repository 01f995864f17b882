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
	// Standard output sent into the tree being packed is no member.
	ArchivePlace place{};
	bool to_file = fstat(STDOUT_FILENO, &place.file) == 0 && S_ISREG(place.file.st_mode);
	place.name = nullptr;
	int root = open(tree_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (root == -1)
		ErrorExit("Unable to open directory %s: %s", tree_path, std::strerror(errno));
	int count = 0;
	int excluded = 0;
	PackSource *members = CollectPackSources(tree_path, to_file ? &place : nullptr, exclusions,
	                                         exclusion_count, &count, &excluded);
	if (count == 0)
		ErrorExit("%s holds no files to pack.", tree_path);
	std::int64_t length = PackArchiveLength(members, count);
	if (length > INT32_MAX)
		ErrorExit("The files of %s make more than the %d bytes a PACK archive can hold.",
		          tree_path, INT32_MAX);

	// A failure part way leaves part of an archive in the pipe: the exit
	// status says it is not one. Past a file-size limit (a file given with
	// >) the write fails as on a full disk, with a message.
	IgnoreFileSizeSignal();
	std::uint16_t crc =
	    WritePackArchive(STDOUT_FILENO, "standard output", root, tree_path, members, count);
	(void)std::fprintf(stderr, "PAK file standard output: %lld bytes, %i files, header crc %u",
	                   static_cast<long long>(length), count, crc);
	if (exclusion_count > 0)
		(void)std::fprintf(stderr, "; %d left out by -x", excluded);
	(void)std::fprintf(stderr, ".\n");
	std::exit(0);
}
