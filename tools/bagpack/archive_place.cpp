// Where the new archive goes, and what it may replace there.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bagpack.h"
#include "pack.h"
#include "util.h"

// A typo must not cost the user a file: without -f nothing is replaced, and
// with it only an archive, nor may a device or pipe be swapped for a
// regular file. A symbolic link is replaced itself, never written through,
// so what it names is safe.
void RefuseToReplace(const struct stat *existing)
{
	if (existing == nullptr)
		return;
	const struct stat &info = *existing;
	if (S_ISDIR(info.st_mode))
		ErrorExit("%s is a directory, not an archive file", archive_path);
	if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode))
		ErrorExit("%s exists and is not a regular file; it is left as it is", archive_path);
	if (S_ISREG(info.st_mode) && info.st_size > 0) {
		int file = open(archive_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
		bool is_pack = file != -1 && IsPackArchive(file);
		if (file != -1)
			(void)close(file);
		if (!is_pack)
			ErrorExit(
			    "%s exists and is not a PACK archive; it is left as it is (remove "
			    "it first to use the name)",
			    archive_path);
	}
	if (!replace_archive)
		ErrorExit("%s already exists; it is left as it is (-f replaces it)", archive_path);
}

int OpenArchiveDirectory(const char **base)
{
	static char directory[PATH_SIZE];
	const char *slash = std::strrchr(archive_path, '/');
	*base = slash != nullptr ? slash + 1 : archive_path;
	if (**base == 0)
		ErrorExit("%s names a directory, not an archive file", archive_path);
	if (slash == nullptr) {
		BoundedCopy(directory, ".", sizeof(directory));
	} else {
		auto length = static_cast<std::size_t>(slash - archive_path);
		if (length >= sizeof(directory))
			ErrorExit("Archive path too long: %.64s...", archive_path);
		std::memcpy(directory, archive_path, length);
		directory[length] = 0;
		if (length == 0)
			BoundedCopy(directory, "/", sizeof(directory));
	}
	int file = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (file == -1)
		ErrorExit("Unable to open the archive's directory %s: %s", directory,
		          std::strerror(errno));
	return file;
}
