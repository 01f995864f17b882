// Temporary files: fresh hidden names beside the final one, made
// exclusively, removed when the run ends without committing them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "temp_registry.h"

// Attempts at a fresh name before giving up on a directory.
constexpr int TEMP_ATTEMPTS = 100;
// Temporary names start with this; the process number and a count follow.
constexpr char TEMP_PREFIX[] = ".bagtmp.";

// Numbers the names this process makes, after its process number (looked up
// once: extracting thousands of members should not ask the kernel each time).
static unsigned temp_counter;
static long temp_pid = -1;

int CreateTempFile(int directory, char *name, std::size_t size, const char *avoid)
{
	static bool exit_cleanup = false;
	if (!exit_cleanup)
		exit_cleanup = std::atexit(RemoveRegistered) == 0;
	if (temp_pid == -1)
		temp_pid = static_cast<long>(getpid());
	for (int attempt = 0; attempt < TEMP_ATTEMPTS; attempt++) {
		char candidate[TEMP_NAME_SIZE];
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
		int file =
		    openat(directory, candidate,
		           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, PRIVATE_FILE_MODE);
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

void DiscardTempFile(int directory, const char *name)
{
	(void)unlinkat(directory, name, 0);
	ForgetTempFile(directory, name);
}
