// Thin wrappers over the system's path operations, and the current directory.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util.h"

// Failure is handled in two ways here: Q_getwd and Q_createdir end the program, while the others
// return a system result, -1 or FILETYPE_NONE.
void Q_getwd(char *buffer, std::size_t size, bool add_slash)
{
	if (getcwd(buffer, size) == nullptr)
		ErrorExit("Couldn't determine current directory");
	std::size_t length = std::strlen(buffer);
	// The root directory already ends in a slash, so "/" does not become "//".
	if (add_slash && length > 0 && buffer[length - 1] != '/')
		CheckedAppend("Q_getwd", __LINE__, buffer, "/", size);
}

int Q_createdir(const char *path)
{
	if (mkdir(path, NEW_DIRECTORY_MODE) == 0)
		return 0;
	// Saved first, because the stat inside Q_filetype may overwrite errno before the message is
	// built.
	int error = errno;
	// EEXIST also comes back for a regular file of that name, which is still fatal.
	if (error == EEXIST && Q_filetype(path) == FILETYPE_DIRECTORY)
		return 0;
	ErrorExit("Unable to create directory %s: %s", path, std::strerror(error));
}

int Q_removedir(const char *path)
{
	return rmdir(path);
}

int Q_removefile(const char *path)
{
	return unlink(path);
}

int Q_renamefile(const char *old_path, const char *new_path)
{
	return std::rename(old_path, new_path);
}

std::int64_t Q_filesize(const char *path)
{
	struct stat info;
	if (stat(path, &info) != 0 || !S_ISREG(info.st_mode))
		return -1;
	return info.st_size;
}

int Q_filetype(const char *path)
{
	struct stat info;
	if (stat(path, &info) != 0)
		return FILETYPE_NONE;
	if (S_ISDIR(info.st_mode))
		return FILETYPE_DIRECTORY;
	return S_ISREG(info.st_mode) ? FILETYPE_REGULAR : FILETYPE_NONE;
}
