// What a file written in place of another keeps of it: its permissions and
// its group.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util.h"

// The permission bits a file passes on: read, write and execute for owner,
// group and others (set-id and sticky bits are not passed on).
constexpr mode_t PERMISSION_BITS = 0777;

int KeepFileAttributes(int file, const struct stat *old)
{
	struct stat info;
	if (fstat(file, &info) != 0)
		return -1;
	// Only a group the user belongs to can be given: otherwise the file
	// keeps the user's own, as a file the user creates would.
	if (info.st_gid != old->st_gid && fchown(file, static_cast<uid_t>(-1), old->st_gid) != 0 &&
	    errno != EPERM)
		return -1;
	return fchmod(file, old->st_mode & PERMISSION_BITS);
}
