// Opening directories below a directory the user named, one component at a
// time, so that no symbolic link on the way can lead somewhere else.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util.h"

static int OpenAt(int directory, const char *name, int flags)
{
	return openat(directory, name, flags);
}

const FileSystemCalls SYSTEM_CALLS = {OpenAt, mkdirat, fstatat, close};

// Flags for every step: a directory, never through a link.
constexpr int STEP_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens one component below `directory`, creating it when asked. A
// component that is a symbolic link fails with ELOOP, whatever the system
// reports for it, so callers can say why.
static int OpenStep(int directory, const char *name, bool create, const FileSystemCalls &calls)
{
	int next = calls.open_at(directory, name, STEP_FLAGS);
	if (next == -1 && errno == ENOENT && create) {
		if (calls.make_directory_at(directory, name, NEW_DIRECTORY_MODE) != 0 &&
		    errno != EEXIST)
			return -1;
		next = calls.open_at(directory, name, STEP_FLAGS);
	}
	if (next == -1 && (errno == ENOTDIR || errno == ELOOP)) {
		int error = errno;
		struct stat info;
		bool link = calls.status_at(directory, name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
		            S_ISLNK(info.st_mode);
		errno = link ? ELOOP : error;
	}
	return next;
}

int OpenDirectoryBeneath(int root, const char *path, std::size_t length, bool create,
                         std::size_t *failed_length, const FileSystemCalls &calls)
{
	int directory = calls.open_at(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	std::size_t start = 0;
	while (directory != -1 && start < length) {
		std::size_t end = start;
		while (end < length && path[end] != '/')
			end++;
		char name[256]; // NAME_MAX and its terminator
		std::size_t size = end - start;
		int next = -1;
		if (size >= sizeof(name)) {
			errno = ENAMETOOLONG;
		} else {
			std::memcpy(name, path + start, size);
			name[size] = 0;
			// Empty, "." and ".." would not go one level down.
			if (size == 0 || std::strcmp(name, ".") == 0 ||
			    std::strcmp(name, "..") == 0)
				errno = EINVAL;
			else
				next = OpenStep(directory, name, create, calls);
		}
		int error = errno;
		(void)calls.close(directory);
		if (next == -1) {
			*failed_length = end;
			errno = error;
			return -1;
		}
		directory = next;
		start = end + 1;
	}
	if (directory == -1)
		*failed_length = 0;
	return directory;
}
