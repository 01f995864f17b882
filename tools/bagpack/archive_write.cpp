// Writing the archive file in its place, for packing and editing alike.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "bagpack.h"
#include "pack.h"
#include "terminal_text.h"
#include "util.h"

// Fails only by ending the program, which removes the temporary file.
static int WriteArchive(int file, void *context)
{
	auto *writing = static_cast<ArchiveWriting *>(context);
	writing->crc = WritePackArchive(file, archive_path, writing->root, tree_path,
	                                writing->members, writing->count, writing->kept);
	// The kept members' bytes are one state of the archive only when it did
	// not change since it was opened: checked before the new one replaces it.
	if (writing->kept != nullptr &&
	    !UnchangedSince(fileno(writing->kept->stream), *writing->kept_opened))
		ErrorExit("%s changed while it was read; it is left as it is", archive_path);
	return 0;
}

void WriteArchiveInPlace(int directory, const char *base, const struct stat *existing, bool replace,
                         ArchiveWriting *writing)
{
	// No one but the user can open the new archive until it is complete; a
	// replaced archive's access list, permissions and group then stay.
	FilePlace target{directory, base, existing, replace};
	PlaceStep failed;
	if (WriteFileInPlace(target, WriteArchive, writing, &failed) == 0)
		return;
	int error = errno;
	if (failed == PlaceStep::CREATE)
		ErrorExit("Unable to create a file beside %s: %s", archive_path,
		          std::strerror(error));
	if (failed == PlaceStep::ACCESS_LIST)
		ErrorExit("Unable to give %s the access list of the old one: %s", archive_path,
		          std::strerror(error));
	if (failed == PlaceStep::ATTRIBUTES && existing != nullptr)
		ErrorExit("Unable to give %s the permissions of the old one: %s", archive_path,
		          std::strerror(error));
	if (failed == PlaceStep::ATTRIBUTES)
		ErrorExit("Unable to give %s the mode of a new file: %s", archive_path,
		          std::strerror(error));
	if (failed == PlaceStep::COMMIT && error == EEXIST)
		ErrorExit("%s appeared while packing; it is left as it is (-f replaces it)",
		          archive_path);
	if (failed == PlaceStep::COMMIT)
		ErrorExit("Unable to put %s in place: %s", archive_path, std::strerror(error));
	ErrorExit("Unable to write %s: %s", archive_path, std::strerror(error));
}

void ExitAfterArchiveSummary()
{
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
