// A temporary file with no name, for data a run keeps only while it runs.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "util.h"

const char *TemporaryDirectory()
{
	const char *directory = std::getenv("TMPDIR");
	return directory != nullptr && directory[0] != 0 ? directory : "/tmp";
}

int PrivateTemporaryFile()
{
	const char *directory = TemporaryDirectory();
	// O_EXCL: the file can never be given a name later.
	int file = open(directory, O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, PRIVATE_FILE_MODE);
	if (file != -1)
		return file;
	// A file system or kernel without unnamed files: a fresh name, made
	// exclusively and private (mkstemp), removed at once. No handler runs
	// in between to leave it behind.
	char path[PATH_SIZE];
	int length = FormatBounded(path, sizeof(path), "%s/.zqtemp.XXXXXX", directory);
	if (length < 0 || static_cast<std::size_t>(length) >= sizeof(path)) {
		errno = ENAMETOOLONG;
		return -1;
	}
	sigset_t previous;
	HoldSignals(&previous);
	file = mkostemp(path, O_CLOEXEC);
	int error = errno;
	if (file != -1 && unlink(path) != 0) {
		error = errno;
		(void)close(file);
		file = -1;
	}
	ReleaseSignals(&previous);
	errno = error;
	return file;
}
