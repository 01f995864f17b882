// Files written under a temporary name and renamed into place only when
// complete, so that a failed or interrupted run never leaves a partial file
// under a real name and never loses the file that name held.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "util.h"

// renameat2's flag that refuses to replace an existing name (linux/fs.h).
constexpr unsigned RENAME_KEEP_EXISTING = 1U << 0;
// Attempts at a fresh name before giving up on a directory.
constexpr int TEMP_ATTEMPTS = 100;
// Temporary names start with this; the process number and a count follow.
constexpr char TEMP_PREFIX[] = ".bagtmp.";

// The temporary file still to be removed on exit or on a signal: its
// directory and name, valid while temp_registered is set.
static int temp_directory = -1;
static char temp_name[64];
static volatile std::sig_atomic_t temp_registered;
// A final name claimed empty by the last-resort commit, in temp_directory,
// and the identity of the empty file: removed on a signal while it is still
// that file, so that no name is left claimed with nothing in it.
static char claim_name[256];
static dev_t claim_device;
static ino_t claim_inode;
static volatile std::sig_atomic_t claim_registered;
// Numbers the names this process makes, after its process number (looked up
// once: extracting thousands of members should not ask the kernel each time).
static unsigned temp_counter;
static long temp_pid = -1;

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

// Runs in a signal handler too: only calls that are safe there.
static void RemoveRegistered()
{
	if (claim_registered) {
		claim_registered = 0;
		struct stat info;
		if (fstatat(temp_directory, claim_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
		    info.st_dev == claim_device && info.st_ino == claim_inode)
			(void)unlinkat(temp_directory, claim_name, 0);
	}
	if (temp_registered) {
		temp_registered = 0;
		(void)unlinkat(temp_directory, temp_name, 0);
	}
}

// Removes the temporary file, then ends the process as the signal would.
static void RemoveAndRaise(int signal_number)
{
	RemoveRegistered();
	EndBySignal(signal_number);
}

void RemoveTempFilesOnSignal()
{
	// A file-size limit then fails the write (EFBIG), which is reported
	// like a full disk instead of ending the process.
	if (AtDefault(SIGXFSZ))
		(void)signal(SIGXFSZ, SIG_IGN);
	CatchEndingSignals(RemoveAndRaise);
}

// Signals are held while a file is created and registered, so that no
// handler can run between the two and leave the file behind.
static void HoldSignals(sigset_t *previous)
{
	sigset_t all;
	(void)sigfillset(&all);
	(void)sigprocmask(SIG_BLOCK, &all, previous);
}

static void ReleaseSignals(const sigset_t *previous)
{
	(void)sigprocmask(SIG_SETMASK, previous, nullptr);
}

int CreateTempFile(int directory, char *name, std::size_t size, const char *avoid)
{
	static bool exit_cleanup = false;
	if (!exit_cleanup)
		exit_cleanup = std::atexit(RemoveRegistered) == 0;
	if (temp_pid == -1)
		temp_pid = static_cast<long>(getpid());
	for (int attempt = 0; attempt < TEMP_ATTEMPTS; attempt++) {
		char candidate[sizeof(temp_name)];
		int length = FormatBounded(candidate, sizeof(candidate), "%s%ld.%u", TEMP_PREFIX,
		                           temp_pid, temp_counter++);
		if (length < 0 || static_cast<std::size_t>(length) >= size) {
			errno = ENAMETOOLONG;
			return -1;
		}
		// The name the file will get is never its temporary name.
		if (avoid != nullptr && std::strcmp(candidate, avoid) == 0)
			continue;
		sigset_t previous;
		HoldSignals(&previous);
		int file = openat(directory, candidate,
		                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
		if (file != -1) {
			std::memcpy(temp_name, candidate, static_cast<std::size_t>(length) + 1);
			temp_directory = directory;
			temp_registered = 1;
		}
		int error = errno;
		ReleaseSignals(&previous);
		if (file == -1 && error == EEXIST)
			continue;
		if (file == -1) {
			errno = error;
			return -1;
		}
		std::memcpy(name, candidate, static_cast<std::size_t>(length) + 1);
		return file;
	}
	errno = EEXIST;
	return -1;
}

bool IsTempFileName(const char *name)
{
	if (std::strncmp(name, TEMP_PREFIX, sizeof(TEMP_PREFIX) - 1) != 0)
		return false;
	const char *at = name + sizeof(TEMP_PREFIX) - 1;
	for (int part = 0; part < 2; part++) {
		if (*at < '0' || *at > '9')
			return false;
		while (*at >= '0' && *at <= '9')
			at++;
		if (part == 0 && *at++ != '.')
			return false;
	}
	return *at == 0;
}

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
	return fchmod(file, old->st_mode & 0777);
}

void DiscardTempFile(int directory, const char *name)
{
	(void)unlinkat(directory, name, 0);
	if (temp_registered && directory == temp_directory && std::strcmp(name, temp_name) == 0)
		temp_registered = 0;
}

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
	                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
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
	if (result == 0 && temp_registered && directory == temp_directory &&
	    std::strcmp(name, temp_name) == 0)
		temp_registered = 0;
	return result;
}
