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

// The temporary file still to be removed on exit or on a signal: its
// directory and name, valid while temp_registered is set.
static int temp_directory = -1;
static char temp_name[64];
static volatile std::sig_atomic_t temp_registered;
// Numbers the names this process makes, after its process number (looked up
// once: extracting thousands of members should not ask the kernel each time).
static unsigned temp_counter;
static long temp_pid = -1;

static void RemoveRegistered()
{
	if (temp_registered) {
		temp_registered = 0;
		(void)unlinkat(temp_directory, temp_name, 0);
	}
}

// Removes the temporary file, then ends the process as the signal would.
static void RemoveAndRaise(int signal_number)
{
	RemoveRegistered();
	(void)signal(signal_number, SIG_DFL);
	(void)raise(signal_number);
}

void RemoveTempFilesOnSignal()
{
	struct sigaction action {
	};
	action.sa_handler = RemoveAndRaise;
	(void)sigemptyset(&action.sa_mask);
	static const int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
	for (int signal_number : SIGNALS)
		(void)sigaction(signal_number, &action, nullptr);
}

int CreateTempFile(int directory, char *name, std::size_t size)
{
	static bool exit_cleanup = false;
	if (!exit_cleanup)
		exit_cleanup = std::atexit(RemoveRegistered) == 0;
	if (temp_pid == -1)
		temp_pid = static_cast<long>(getpid());
	for (int attempt = 0; attempt < TEMP_ATTEMPTS; attempt++) {
		int length = FormatBounded(temp_name, sizeof(temp_name), ".bagtmp.%ld.%u", temp_pid,
		                           temp_counter++);
		if (length < 0 || static_cast<std::size_t>(length) >= size) {
			errno = ENAMETOOLONG;
			return -1;
		}
		int file = openat(directory, temp_name,
		                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
		if (file == -1 && errno == EEXIST)
			continue;
		if (file == -1)
			return -1;
		std::memcpy(name, temp_name, static_cast<std::size_t>(length) + 1);
		temp_directory = directory;
		temp_registered = 1;
		return file;
	}
	errno = EEXIST;
	return -1;
}

void DiscardTempFile(int directory, const char *name)
{
	if (temp_registered && directory == temp_directory && std::strcmp(name, temp_name) == 0)
		temp_registered = 0;
	(void)unlinkat(directory, name, 0);
}

// Renames without ever replacing an existing name, even one that appears
// while the program runs: renameat2 where the kernel and file system have
// it, else a hard link (which fails on an existing name) and an unlink. On
// file systems with neither, the name is claimed first by creating it
// exclusively (empty), and only that claimed name is renamed over.
static int RenameKeepingExisting(int directory, const char *name, const char *final_name)
{
#ifdef SYS_renameat2
	if (syscall(SYS_renameat2, directory, name, directory, final_name, RENAME_KEEP_EXISTING) ==
	    0)
		return 0;
	if (errno != ENOSYS && errno != EINVAL)
		return -1;
#endif
	if (linkat(directory, name, directory, final_name, 0) == 0) {
		(void)unlinkat(directory, name, 0);
		return 0;
	}
	if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK)
		return -1;
	int claim = openat(directory, final_name,
	                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
	if (claim == -1)
		return -1;
	(void)close(claim);
	if (renameat(directory, name, directory, final_name) == 0)
		return 0;
	int error = errno;
	(void)unlinkat(directory, final_name, 0);
	errno = error;
	return -1;
}

int CommitTempFile(int directory, const char *name, const char *final_name, bool replace)
{
	int result = replace ? renameat(directory, name, directory, final_name)
	                     : RenameKeepingExisting(directory, name, final_name);
	if (result == 0 && temp_registered && directory == temp_directory &&
	    std::strcmp(name, temp_name) == 0)
		temp_registered = 0;
	return result;
}
