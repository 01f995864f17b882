// What a file written in place of another keeps of it: its access list,
// its permissions and its group; and the mode of a new file.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include "file_attributes.h"
#include "util.h"

bool CallNotHere(int error)
{
	return error == EPERM || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP ||
	       error == EINVAL;
}

// The permission bits a file passes on: read, write and execute for owner,
// group and others (set-id and sticky bits are not passed on).
constexpr mode_t PERMISSION_BITS = 0777;
// Where the kernel keeps a file's access ACL, and the most an extended
// attribute can hold (XATTR_SIZE_MAX).
constexpr char ACCESS_ACL[] = "system.posix_acl_access";
constexpr std::size_t ACL_SIZE = 65536;
static char access_list[ACL_SIZE];

// The access list of `name` in `directory`: its length, 0 for none (or a
// file system without them), or -1 with errno.
static ssize_t ReadAccessList(int directory, const char *name)
{
	int old =
	    openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
	ssize_t length = -1;
	if (old != -1) {
		length = fgetxattr(old, ACCESS_ACL, access_list, sizeof(access_list));
	} else if (errno == EACCES) {
		// A file the user may replace but not read: its list is read
		// through a descriptor that only names it.
		old = openat(directory, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
		char path[PATH_SIZE];
		if (old != -1 && FormatBounded(path, sizeof(path), "/proc/self/fd/%d", old) > 0)
			length = getxattr(path, ACCESS_ACL, access_list, sizeof(access_list));
	}
	int error = errno;
	if (old != -1)
		(void)close(old);
	if (length == -1 && (error == ENODATA || error == ENOTSUP || error == ENOSYS))
		return 0;
	errno = error;
	return length;
}

int KeepAccessList(int file, int directory, const char *name)
{
	ssize_t length = ReadAccessList(directory, name);
	if (length == -1)
		return -1;
	if (length == 0) {
		// Nor does the new file get one the directory would give it.
		if (fremovexattr(file, ACCESS_ACL) != 0 && errno != ENODATA && errno != ENOTSUP &&
		    errno != ENOSYS)
			return -1;
		return 0;
	}
	return fsetxattr(file, ACCESS_ACL, access_list, static_cast<std::size_t>(length), 0);
}

int KeepOwnerAndGroup(int file, const struct stat *old)
{
	struct stat info;
	if (fstat(file, &info) != 0)
		return -1;
	// Only root may give the file to its old owner: a run of root's leaves
	// another user's file that user's.
	if (info.st_uid != old->st_uid && fchown(file, old->st_uid, old->st_gid) == 0)
		return 0;
	// Otherwise only a group the user belongs to can be given, and the file
	// keeps the user's own, as a file the user creates would. A file system
	// without owners has nothing to give.
	if (info.st_gid != old->st_gid && fchown(file, static_cast<uid_t>(-1), old->st_gid) != 0 &&
	    !CallNotHere(errno))
		return -1;
	return 0;
}

// A file system without modes (FAT, Android's shared storage) refuses
// fchmod: the file then has what that file system gives every file, and a
// PACK member has no mode that would be lost.
static int GiveMode(int file, mode_t mode)
{
	return fchmod(file, mode) != 0 && !CallNotHere(errno) ? -1 : 0;
}

int KeepMode(int file, const struct stat *old)
{
	mode_t mode = old->st_mode & PERMISSION_BITS;
	// Where the old group could not be given, the file's own group gets no
	// more than everyone else: the old group's rights never pass to
	// another.
	struct stat info;
	if (fstat(file, &info) != 0)
		return -1;
	if (info.st_gid != old->st_gid)
		mode = (mode & ~S_IRWXG) | (mode & S_IRWXO) << 3;
	return GiveMode(file, mode);
}

int GiveNewFileMode(int file)
{
	static mode_t mask = static_cast<mode_t>(-1);
	if (mask == static_cast<mode_t>(-1)) {
		mask = umask(0);
		(void)umask(mask);
	}
	return GiveMode(file, NEW_FILE_MODE & ~mask);
}
