// A file written whole beside its final name and put in place only when
// complete, so that a failed or interrupted run never leaves a partial file
// under a real name nor loses the one it held. A file is first written with
// no name: a new one is linked at its name at the end, one that replaces
// another is linked at a hidden temporary name and renamed at once. Where
// the file system has no such files it is written under the temporary
// name: the temporary names, their removal at exit and on the signals that
// end the process, and the commit on file systems that lack some of the
// calls.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "file_attributes.h"
#include "util.h"

// Temporary names start with this; the process number and a count follow.
constexpr char TEMP_PREFIX[] = ".bagtmp.";
// Room for such a name with its ending zero byte.
constexpr std::size_t TEMP_NAME_SIZE = 64;
// Attempts at a fresh name before giving up on a directory.
constexpr int TEMP_ATTEMPTS = 100;
// renameat2's flag that refuses to replace an existing name (linux/fs.h).
constexpr unsigned RENAME_KEEP_EXISTING = 1U << 0;
// The most a final name claimed empty may hold (NAME_MAX with its zero).
constexpr std::size_t CLAIM_NAME_SIZE = 256;

// Numbers the names this process makes, after its process number (looked up
// once: extracting thousands of members should not ask the kernel each time).
static unsigned temp_counter;
static long temp_pid = -1;

// What a run must remove when it ends early, valid while its flag is set:
// the temporary file being written, and a final name claimed empty by the
// last-resort commit (removed only while it is still that empty file, by
// its identity, so that no name is left claimed with nothing in it). Both
// lie in temp_directory.
static int temp_directory = -1;
static char temp_name[TEMP_NAME_SIZE];
static volatile std::sig_atomic_t temp_registered;
static char claim_name[CLAIM_NAME_SIZE];
static dev_t claim_device;
static ino_t claim_inode;
static volatile std::sig_atomic_t claim_registered;

// Removes what is registered. Runs in a signal handler too: only calls
// that are safe there.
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

// Removes what is registered, then ends the process as the signal would.
static void RemoveAndRaise(int signal_number)
{
	RemoveRegistered();
	EndBySignal(signal_number);
}

void IgnoreFileSizeSignal()
{
	// A file-size limit then fails the write (EFBIG), which is reported
	// like a full disk instead of ending the process.
	if (AtDefault(SIGXFSZ))
		(void)signal(SIGXFSZ, SIG_IGN);
}

void RemoveTempFilesOnSignal()
{
	IgnoreFileSizeSignal();
	CatchEndingSignals(RemoveAndRaise);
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

// Gives the file with no name `file` the name `name` in `directory`, which
// must be free: a link never replaces. -1 with errno.
static int LinkUnnamed(int file, int directory, const char *name)
{
	char path[TEMP_NAME_SIZE];
	(void)FormatBounded(path, sizeof(path), "/proc/self/fd/%d", file);
	return linkat(AT_FDCWD, path, directory, name, AT_SYMLINK_FOLLOW);
}

// A fresh file (O_EXCL, PRIVATE_FILE_MODE) with a temporary name in
// `directory`, never `avoid` (the file's final name), or the file with no
// name `unnamed` linked there; the name goes to `name`. It is registered
// for removal before any handler can run.
static int CreateTempFile(int directory, char (&name)[TEMP_NAME_SIZE], const char *avoid,
                          int unnamed = -1)
{
	static bool exit_cleanup = false;
	if (!exit_cleanup)
		exit_cleanup = std::atexit(RemoveRegistered) == 0;
	if (temp_pid == -1)
		temp_pid = static_cast<long>(getpid());
	for (int attempt = 0; attempt < TEMP_ATTEMPTS; attempt++) {
		(void)FormatBounded(name, sizeof(name), "%s%ld.%u", TEMP_PREFIX, temp_pid,
		                    temp_counter++);
		if (std::strcmp(name, avoid) == 0)
			continue;
		sigset_t previous;
		HoldSignals(&previous);
		int file = unnamed == -1
		               ? openat(directory, name,
		                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
		                        PRIVATE_FILE_MODE)
		           : LinkUnnamed(unnamed, directory, name) == 0 ? unnamed
		                                                        : -1;
		if (file != -1) {
			std::memcpy(temp_name, name, sizeof(temp_name));
			temp_directory = directory;
			temp_registered = 1;
		}
		int error = errno;
		ReleaseSignals(&previous);
		if (file != -1)
			return file;
		if (error != EEXIST) {
			errno = error;
			return -1;
		}
	}
	errno = EEXIST;
	return -1;
}

// The temporary file is gone or committed: it is no longer removed.
static void ForgetTempFile()
{
	temp_registered = 0;
}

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
	// Its owner alone may touch it: it holds nothing yet.
	int claim = openat(directory, final_name,
	                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, PRIVATE_FILE_MODE);
	struct stat info;
	if (claim != -1 && fstat(claim, &info) == 0) {
		std::memcpy(claim_name, final_name, length + 1);
		claim_device = info.st_dev;
		claim_inode = info.st_ino;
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
	int result = renameat(directory, name, directory, final_name);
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
// a claimed name (shared storage on Android refuses hard links).
// A call the file system refused is not asked again in the run: the
// claimed name, the last resort, is safe wherever a file can be renamed.
static bool renames_keeping_existing = true;
static bool hard_links = true;

static int RenameKeepingExisting(int directory, const char *name, const char *final_name)
{
	if (renames_keeping_existing) {
		if (RenameNoReplace(directory, name, final_name) == 0)
			return 0;
		if (!CallNotHere(errno))
			return -1;
		renames_keeping_existing = false;
	}
	if (hard_links) {
		if (linkat(directory, name, directory, final_name, 0) == 0) {
			(void)unlinkat(directory, name, 0);
			return 0;
		}
		if (!CallNotHere(errno) && errno != EMLINK)
			return -1;
		// A file at its most links may still be linked elsewhere.
		hard_links = errno == EMLINK;
	}
	return CommitOverClaim(directory, name, final_name);
}

// The steps between making the file and putting it in place: the data,
// then what the file it replaces passes on (its owner and group, then its
// access list, then its permissions: until then the file is its owner's
// alone), or
// the mode of a new file where it was not made with it. 0, or -1 with errno
// and the failed step in `step`.
static int FillFile(int file, const FilePlace &place, bool made_new_mode,
                    int (*write)(int file, void *context), void *context, PlaceStep *step)
{
	*step = PlaceStep::WRITE;
	if (write(file, context) != 0)
		return -1;
	*step = PlaceStep::ATTRIBUTES;
	if (place.replaced == nullptr || !S_ISREG(place.replaced->st_mode))
		return made_new_mode ? 0 : GiveNewFileMode(file);
	if (KeepOwnerAndGroup(file, place.replaced) != 0)
		return -1;
	*step = PlaceStep::ACCESS_LIST;
	if (KeepAccessList(file, place.directory, place.name) != 0)
		return -1;
	*step = PlaceStep::ATTRIBUTES;
	return KeepMode(file, place.replaced);
}

// Closes the file under the temporary name `temp`, whose steps so far gave
// `result` (the failed one in `step`), and renames it into place; the
// temporary name goes unless it was renamed.
static int CommitTempFile(const FilePlace &place, int file, const char *temp, int result,
                          PlaceStep step, PlaceStep *failed)
{
	int error = errno;
	// A file system may report a failed write only at the close.
	if (close(file) != 0 && result == 0) {
		step = PlaceStep::CLOSE;
		result = -1;
		error = errno;
	}
	if (result == 0) {
		step = PlaceStep::COMMIT;
		result = place.replace
		             ? renameat(place.directory, temp, place.directory, place.name)
		             : RenameKeepingExisting(place.directory, temp, place.name);
		error = errno;
	}
	if (result != 0)
		(void)unlinkat(place.directory, temp, 0);
	ForgetTempFile();
	*failed = step;
	errno = error;
	return result;
}

// The file written under a hidden temporary name and renamed into place.
static int WriteNamed(const FilePlace &place, int (*write)(int file, void *context), void *context,
                      PlaceStep *failed)
{
	char temp[TEMP_NAME_SIZE];
	int file = CreateTempFile(place.directory, temp, place.name);
	if (file == -1) {
		*failed = PlaceStep::CREATE;
		return -1;
	}
	PlaceStep step;
	int result = FillFile(file, place, false, write, context, &step);
	return CommitTempFile(place, file, temp, result, step, failed);
}

// Whether a new name is first written as a file with no name, given its
// name when complete: nothing is left of it however the run ends, and it
// costs the file system less than a rename. Set aside for the rest of the
// run once a file system or kernel refuses.
static bool unnamed_files = true;

// A file with no name in `directory`, with the mode of a new file there
// (the umask's, or what the directory's default access list gives): no
// one else can open a file that has no name; -1 with errno.
static int OpenUnnamed(int directory)
{
	int file = openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, NEW_FILE_MODE);
	// Kernels and file systems without unnamed files (an old kernel takes
	// the flag for a directory's).
	if (file == -1 && (CallNotHere(errno) || errno == EISDIR))
		unnamed_files = false;
	return file;
}

// Copies the whole of the file `*context` to `file`.
static int CopyWhole(int file, void *context)
{
	int from = *static_cast<int *>(context);
	struct stat info;
	if (fstat(from, &info) != 0)
		return -1;
	return CopyFileRange(from, 0, file, info.st_size);
}

// Starts sending the file's data to the disk. A file renamed over another
// has it sent during the rename on some file systems (ext4, lest a crash
// leave an empty file where the old one was): started while the file has
// no name, that leaves its temporary name only a moment.
static void StartWriteOut(int file)
{
#ifdef __NR_sync_file_range
	(void)syscall(__NR_sync_file_range, file, 0L, 0L, SYNC_FILE_RANGE_WRITE);
#else
	(void)file;
#endif
}

// The file written with no name and linked at its final name, which must
// be free: a link never replaces. A file that replaces another is linked
// at a temporary name instead, only to be renamed at once: a run killed
// outright (by the kernel, for want of memory) leaves no part of a file.
static int WriteUnnamed(const FilePlace &place, int file, int (*write)(int file, void *context),
                        void *context, PlaceStep *failed)
{
	PlaceStep step;
	int result = FillFile(file, place, true, write, context, &step);
	if (result == 0) {
		step = PlaceStep::COMMIT;
		char temp[TEMP_NAME_SIZE];
		if (place.replace) {
			StartWriteOut(file);
			result =
			    CreateTempFile(place.directory, temp, place.name, file) == -1 ? -1 : 0;
			if (result == 0)
				return CommitTempFile(place, file, temp, 0, step, failed);
			// Every temporary name is taken.
			if (errno == EEXIST)
				step = PlaceStep::CREATE;
		} else {
			result = LinkUnnamed(file, place.directory, place.name);
		}
		if (result != 0 && errno != EEXIST) {
			// No link on this file system, or no /proc to name the
			// file by: the data goes under a temporary name after all.
			unnamed_files = false;
			result = WriteNamed(place, CopyWhole, &file, failed);
			int error = errno;
			(void)close(file);
			errno = error;
			return result;
		}
	}
	int error = errno;
	struct stat made;
	bool linked = result == 0 && fstat(file, &made) == 0;
	// A file system may report a failed write only at the close: the name
	// it was given goes again, while it is still this file.
	if (close(file) != 0 && result == 0) {
		error = errno;
		struct stat info;
		if (linked &&
		    fstatat(place.directory, place.name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
		    info.st_dev == made.st_dev && info.st_ino == made.st_ino)
			(void)unlinkat(place.directory, place.name, 0);
		step = PlaceStep::CLOSE;
		result = -1;
	}
	*failed = step;
	errno = error;
	return result;
}

int WriteFileInPlace(const FilePlace &place, int (*write)(int file, void *context), void *context,
                     PlaceStep *failed)
{
	int file = unnamed_files ? OpenUnnamed(place.directory) : -1;
	if (file != -1)
		return WriteUnnamed(place, file, write, context, failed);
	return WriteNamed(place, write, context, failed);
}
