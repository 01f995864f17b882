// A file written whole under a temporary name beside its final one and
// renamed into place only when complete, so that a failed or interrupted run
// never leaves a partial file under a real name nor loses the one it held.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "temp_files_seams.h"
#include "util.h"

int (*finish_close)(int) = close;

// Removes the temporary file and fails with the step's errno.
static int Fail(int directory, const char *temp, PlaceStep step, int error, PlaceStep *failed)
{
	DiscardTempFile(directory, temp);
	*failed = step;
	errno = error;
	return -1;
}

int WriteFileInPlace(const FilePlace &place, int (*write)(int file, void *context), void *context,
                     PlaceStep *failed)
{
	char temp[TEMP_NAME_SIZE];
	int file = CreateTempFile(place.directory, temp, sizeof(temp), place.name);
	if (file == -1) {
		*failed = PlaceStep::CREATE;
		return -1;
	}
	// The file is its owner's alone until it is complete: the access list
	// of the file it replaces goes in first, narrowed like the rest, and
	// the final permissions and group come just before the rename.
	bool replacing = place.replaced != nullptr && S_ISREG(place.replaced->st_mode);
	PlaceStep step = PlaceStep::ACCESS_LIST;
	int result = replacing ? KeepAccessList(file, place.directory, place.name) : 0;
	if (result == 0) {
		step = PlaceStep::WRITE;
		result = write(file, context);
	}
	if (result == 0) {
		step = PlaceStep::ATTRIBUTES;
		result =
		    replacing ? KeepFileAttributes(file, place.replaced) : GiveNewFileMode(file);
	}
	int error = errno;
	if (finish_close(file) != 0 && result == 0) {
		step = PlaceStep::CLOSE;
		result = -1;
		error = errno;
	}
	if (result != 0)
		return Fail(place.directory, temp, step, error, failed);
	if (CommitTempFile(place.directory, temp, place.name, place.replace) != 0)
		return Fail(place.directory, temp, PlaceStep::COMMIT, errno, failed);
	return 0;
}
