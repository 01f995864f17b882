// An archive read from standard input ("-" as its name).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bagextract.h"
#include "util.h"

// The names the archive is opened by once standard input is a file: the
// reader opens it afresh, from its start. Some systems lack the first.
static const char STANDARD_INPUT_PATH[] = "/dev/stdin";
static const char STANDARD_INPUT_PROC_PATH[] = "/proc/self/fd/0";
// No directory or member of an archive reaches past offset plus length of
// two 31-bit numbers: bytes beyond are never read.
constexpr std::int64_t LONGEST_USEFUL = std::int64_t{INT32_MAX} * 2;

// Copies standard input into a file of no name, which the system removes
// however the run ends and no one else can open, and puts it in standard
// input's place. Ends the program when it cannot.
static void KeepInput()
{
	std::FILE *kept = std::tmpfile();
	if (kept == nullptr)
		ErrorExit("Unable to keep standard input in a temporary file: %s (name the "
		          "archive's file instead of -)",
		          std::strerror(errno));
	static char chunk[128 * 1024];
	std::int64_t total = 0;
	// Input that does not start as an archive does needs no more than its
	// start for the reader to say so (endless input such as /dev/zero too).
	char head[sizeof(PACK_MAGIC)];
	std::size_t head_length = 0;
	for (;;) {
		ssize_t got = read(STDIN_FILENO, chunk, sizeof(chunk));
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
		if (WriteAll(fileno(kept), chunk, static_cast<std::size_t>(got)) != 0)
			ErrorExit("Unable to keep standard input in a temporary file: %s (name the "
			          "archive's file instead of -)",
			          std::strerror(errno));
		for (ssize_t i = 0; i < got && head_length < sizeof(head); i++)
			head[head_length++] = chunk[i];
		if (head_length == sizeof(head) && std::memcmp(head, PACK_MAGIC, sizeof(head)) != 0)
			break;
	}
	if (dup2(fileno(kept), STDIN_FILENO) == -1)
		ErrorExit("Unable to read standard input: %s", std::strerror(errno));
	(void)std::fclose(kept);
}

const char *ArchiveFromStandardInput()
{
	if (isatty(STDIN_FILENO) == 1)
		ErrorExit("Standard input is a terminal; send an archive through a pipe, or name "
		          "its file instead of -");
	// A file given with "<" is read in place; a pipe or other stream cannot be
	// sought, and every mode reads the directory at the end before the data.
	struct stat info;
	if (fstat(STDIN_FILENO, &info) != 0)
		ErrorExit("Unable to read standard input: %s", std::strerror(errno));
	if (!S_ISREG(info.st_mode))
		KeepInput();
	return access(STANDARD_INPUT_PATH, F_OK) == 0 ? STANDARD_INPUT_PATH
	                                              : STANDARD_INPUT_PROC_PATH;
}
