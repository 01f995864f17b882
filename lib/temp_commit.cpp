// Committing a temporary file: the rename to its final name, with or without
// replacing what is there, on file systems that lack some of the calls.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "temp_files_seams.h"
#include "temp_registry.h"

// renameat2's flag that refuses to replace an existing name (linux/fs.h).
constexpr unsigned RENAME_KEEP_EXISTING = 1U << 0;
// The empty file claiming a final name: its owner alone may touch it, as
// it holds nothing yet and is renamed over at once.
constexpr mode_t CLAIM_MODE = 0600;

static int RenameNoReplace(int directory, const char *from, const char *to)
{
#ifdef SYS_renameat2
	return static_cast<int>(
	    syscall(SYS_renameat2, directory, from, directory, to, RENAME_KEEP_EXISTING));
#else
	(void)directory, (void)from, (void)to;
	errno = ENOSYS;
	return -1;
#endif
}

static int LinkName(int directory, const char *from, const char *to)
{
	return linkat(directory, from, directory, to, 0);
}

static int RenameName(int directory, const char *from, const char *to)
{
	return renameat(directory, from, directory, to);
}

int (*commit_rename_no_replace)(int, const char *, const char *) = RenameNoReplace;
int (*commit_link)(int, const char *, const char *) = LinkName;
int (*commit_rename)(int, const char *, const char *) = RenameName;

// Claims the final name by creating it empty and exclusively, then renames
// the temporary file over that claim. The claim is removed when the rename
// fails, and by the signal clean-up while it is still empty.
static int CommitOverClaim(int directory, const char *name, const char *final_name)
{
	std::size_t length = std::strlen(final_name);
	if (length >= sizeof(claim_name)) {
		errno = ENAMETOOLONG;
		return -1;
	}
	sigset_t previous;
	HoldSignals(&previous);
	int claim = openat(directory, final_name,
	                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, CLAIM_MODE);
	struct stat info;
	if (claim != -1 && fstat(claim, &info) == 0) {
		std::memcpy(claim_name, final_name, length + 1);
		claim_device = info.st_dev;
		claim_inode = info.st_ino;
		temp_directory = directory;
		claim_registered = 1;
	}
	int error = errno;
	ReleaseSignals(&previous);
	if (claim == -1) {
		errno = error;
		return -1;
	}
	(void)close(claim);
	if (!claim_registered) {
		(void)unlinkat(directory, final_name, 0);
		errno = error;
		return -1;
	}
	int result = commit_rename(directory, name, final_name);
	error = errno;
	claim_registered = 0;
	if (result != 0)
		(void)unlinkat(directory, final_name, 0);
	errno = error;
	return result;
}

// Renames without ever replacing an existing name, even one that appears
// while the program runs: renameat2 where the kernel and file system have
// it, else a hard link (which fails on an existing name) and an unlink, else
// a claimed name.
static int RenameKeepingExisting(int directory, const char *name, const char *final_name)
{
	if (commit_rename_no_replace(directory, name, final_name) == 0)
		return 0;
	if (errno != ENOSYS && errno != EINVAL)
		return -1;
	if (commit_link(directory, name, final_name) == 0) {
		(void)unlinkat(directory, name, 0);
		return 0;
	}
	if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK)
		return -1;
	return CommitOverClaim(directory, name, final_name);
}

int CommitTempFile(int directory, const char *name, const char *final_name, bool replace)
{
	int result = replace ? commit_rename(directory, name, final_name)
	                     : RenameKeepingExisting(directory, name, final_name);
	if (result == 0)
		ForgetTempFile(directory, name);
	return result;
}
