// An archive read from standard input ("-" as its name).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "pack.h"
#include "terminal_text.h"

// No directory or member of an archive reaches past offset plus length of
// two 31-bit numbers: bytes beyond are never read.
constexpr std::int64_t LONGEST_USEFUL = std::int64_t{INT32_MAX} * 2;

// The end of a run that cannot keep what comes through the pipe.
[[noreturn]] static void CannotKeep(int error)
{
	char *shown = SafeStrdup(TemporaryDirectory());
	MakeTerminalSafeFor(stderr, shown, std::strlen(shown), false);
	// Another directory is no way round a limit on the size of any file.
	ErrorExit("Unable to keep standard input in a temporary file in %s: %s (%sname the "
	          "archive's file instead of -)",
	          shown, std::strerror(error),
	          error == EFBIG ? "" : "set TMPDIR to another directory, or ");
}

// Copies standard input into a private file of no name in the temporary
// directory, which the system removes however the run ends, and returns
// it. Ends the program when it cannot.
static int KeepInput()
{
	int kept = PrivateTemporaryFile();
	if (kept == -1)
		CannotKeep(errno);
	static char chunk[128 * 1024];
	std::int64_t total = 0;
	// Input that does not start as an archive does needs no more than its
	// start for the reader to say so (endless input such as /dev/zero too).
	char head[sizeof(PACK_MAGIC)];
	std::size_t head_length = 0;
	for (;;) {
		// A pipe left non-blocking by whoever shares it is waited on.
		ssize_t got = ReadWaiting(STDIN_FILENO, chunk, sizeof(chunk));
		if (got < 0 && errno == EINTR)
			continue;
		if (got < 0)
			ErrorExit("Unable to read standard input: %s", std::strerror(errno));
		if (got == 0)
			break;
		total += got;
		if (total > LONGEST_USEFUL)
			ErrorExit(
			    "Standard input holds more than the %lld bytes an archive can use",
			    static_cast<long long>(LONGEST_USEFUL));
		if (WriteAll(kept, chunk, static_cast<std::size_t>(got)) != 0)
			CannotKeep(errno);
		for (ssize_t i = 0; i < got && head_length < sizeof(head); i++)
			head[head_length++] = chunk[i];
		if (head_length == sizeof(head) && std::memcmp(head, PACK_MAGIC, sizeof(head)) != 0)
			break;
	}
	return kept;
}

int PackArchiveFromStandardInput()
{
	if (isatty(STDIN_FILENO) == 1)
		ErrorExit("Standard input is a terminal; send an archive through a pipe, or name "
		          "its file instead of -");
	// A file given with "<" is read in place; a pipe or other stream cannot be
	// sought, and the directory at the end is read before the data.
	struct stat info;
	if (fstat(STDIN_FILENO, &info) != 0)
		ErrorExit("Unable to read standard input: %s", std::strerror(errno));
	if (!S_ISREG(info.st_mode))
		return KeepInput();
	// Read through a descriptor of its own, which the archive closes; by
	// its path the file might not open at all (another user's, or gone).
	int file = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
	if (file == -1)
		ErrorExit("Unable to read standard input: %s", std::strerror(errno));
	return file;
}
