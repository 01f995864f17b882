// The history kept between sessions, when ZQ_HISTORY names a file: loaded
// at the start of an edited session, and each line sent added to it. The
// file is the user's own, made with mode 600, and holds at most ZQ_HISTSIZE
// lines (default 500), the oldest dropped first. Every change is made under
// an exclusive lock on the file: a line is appended with one write, and the
// file is cut by writing its last lines to a new file beside it and renaming
// that over it, so two sessions at once lose and tear no line.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "format_bounded.h"
#include "history_file.h"
#include "terminal_text.h"

// The most lines a history file may be asked to hold.
constexpr long MOST_HISTORY_LINES = 100000;
constexpr long DEFAULT_HISTORY_LINES = 500;
// A line of the file: a command line (at most 255 bytes) and its line end.
constexpr std::size_t HISTORY_LINE_SIZE = 256 + 1;

static const char *path;
static long size_limit = DEFAULT_HISTORY_LINES;
static bool write_failed_told;

// Says a problem with the history file once, on the session's screen.
static void Tell(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void Tell(const char *format, ...)
{
	char text[1024];
	va_list args;
	va_start(args, format);
	(void)FormatBoundedV(text, sizeof(text), format, args);
	va_end(args);
	MakeTerminalSafe(text, std::strlen(text), false);
	std::printf("%s\n", text);
	(void)std::fflush(stdout);
}

// Opens the file as `flags` say, refused (and told) unless it is a regular
// file of the user's own that no one else may use, not reached by a link:
// -1 then, and MISSING for a file not there, without O_CREAT.
constexpr int MISSING = -2;
static int OpenHistory(int flags)
{
	int file = open(path, flags | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600);
	if (file == -1 && errno == ENOENT && (flags & O_CREAT) == 0)
		return MISSING;
	if (file == -1) {
		if (errno == ELOOP)
			Tell("History file %s not used: it is a link", path);
		else
			Tell("Unable to open the history file %s: %s", path, std::strerror(errno));
		return -1;
	}
	struct stat info;
	const char *why = nullptr;
	if (fstat(file, &info) != 0)
		why = std::strerror(errno);
	else if (!S_ISREG(info.st_mode))
		why = "not a regular file";
	else if (info.st_uid != geteuid())
		why = "it belongs to another user";
	else if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
		why = "others may use it: make it private with chmod 600";
	if (why == nullptr)
		return file;
	Tell("History file %s not used: %s", path, why);
	(void)close(file);
	return -1;
}

// Reads the whole file into `text` (of `size` bytes); its length, or -1.
static long ReadAll(int file, char *text, std::size_t size)
{
	std::size_t length = 0;
	for (;;) {
		ssize_t got = read(file, text + length, size - length);
		if (got < 0 && errno == EINTR)
			continue;
		if (got < 0)
			return -1;
		if (got == 0)
			return static_cast<long>(length);
		length += static_cast<std::size_t>(got);
		if (length == size)
			return static_cast<long>(length);
	}
}

// The room the kept lines may take: every line at its longest.
static std::size_t TextSize()
{
	return static_cast<std::size_t>(size_limit + 1) * HISTORY_LINE_SIZE;
}

// Where the last `lines` lines of `text` start.
static std::size_t LastLines(const char *text, std::size_t length, long lines)
{
	std::size_t start = length;
	for (long seen = 0; start > 0; start--)
		if (text[start - 1] == '\n' && start != length && ++seen == lines)
			break;
	return start;
}

long HistoryFileLines()
{
	static bool read;
	if (!read) {
		read = true;
		path = std::getenv("ZQ_HISTORY");
		if (path != nullptr && path[0] == 0)
			path = nullptr;
		const char *size_text = std::getenv("ZQ_HISTSIZE");
		if (path != nullptr && size_text != nullptr) {
			char *end = nullptr;
			long value = std::strtol(size_text, &end, 10);
			if (size_text[0] >= '0' && size_text[0] <= '9' && *end == 0 && value >= 0 &&
			    value <= MOST_HISTORY_LINES)
				size_limit = value;
			else
				Tell("ZQ_HISTSIZE takes a whole number from 0 to %ld, not "
				     "\"%.32s\": "
				     "%ld used",
				     MOST_HISTORY_LINES, size_text, DEFAULT_HISTORY_LINES);
		}
	}
	return path != nullptr ? size_limit : 0;
}

void LoadHistoryFile(void (*add)(const char *line))
{
	if (HistoryFileLines() == 0)
		return;
	int file = OpenHistory(O_RDONLY);
	// A file refused stays refused for the session; one missing is made at
	// the first line.
	if (file == -1)
		path = nullptr;
	if (file < 0)
		return;
	char *text = static_cast<char *>(std::malloc(TextSize()));
	long length = -1;
	if (text != nullptr && flock(file, LOCK_SH) == 0) {
		// Only the end of a file longer than it may be matters.
		off_t size = lseek(file, 0, SEEK_END);
		off_t from = size > static_cast<off_t>(TextSize())
		                 ? size - static_cast<off_t>(TextSize())
		                 : 0;
		if (size >= 0 && lseek(file, from, SEEK_SET) == from)
			length = ReadAll(file, text, TextSize());
	}
	(void)close(file);
	if (length < 0) {
		Tell("Unable to read the history file %s: %s", path, std::strerror(errno));
		path = nullptr;
		std::free(text);
		return;
	}
	auto used = static_cast<std::size_t>(length);
	for (std::size_t at = size_limit > 0 ? LastLines(text, used, size_limit) : used;
	     at < used;) {
		char *end = static_cast<char *>(std::memchr(text + at, '\n', used - at));
		if (end == nullptr)
			break; // a line not ended: being written, or cut
		*end = 0;
		if (end > text + at)
			add(text + at);
		at = static_cast<std::size_t>(end - text) + 1;
	}
	std::free(text);
}

// Writes all of `text` to `file`; false on a failure.
static bool WriteAll(int file, const char *text, std::size_t length)
{
	while (length > 0) {
		ssize_t written = write(file, text, length);
		if (written < 0 && errno == EINTR)
			continue;
		if (written <= 0)
			return false;
		text += written;
		length -= static_cast<std::size_t>(written);
	}
	return true;
}

// Rewrites the file locked as `file` with its last lines, `line` the last;
// false on a failure, the file then as it was.
static bool CutTo(int file, const char *line, std::size_t line_length)
{
	char *text = static_cast<char *>(std::malloc(TextSize()));
	char spare[4200];
	if (text == nullptr || FormatBounded(spare, sizeof(spare), "%s.XXXXXX", path) >=
	                           static_cast<int>(sizeof(spare))) {
		std::free(text);
		errno = text == nullptr ? ENOMEM : ENAMETOOLONG;
		return false;
	}
	off_t size = lseek(file, 0, SEEK_END);
	off_t from =
	    size > static_cast<off_t>(TextSize()) ? size - static_cast<off_t>(TextSize()) : 0;
	long length =
	    size >= 0 && lseek(file, from, SEEK_SET) == from ? ReadAll(file, text, TextSize()) : -1;
	int fresh = length >= 0 ? mkstemp(spare) : -1;
	bool done = false;
	if (fresh != -1) {
		auto used = static_cast<std::size_t>(length);
		std::size_t start = size_limit > 1 ? LastLines(text, used, size_limit - 1) : used;
		done = WriteAll(fresh, text + start, used - start) &&
		       WriteAll(fresh, line, line_length) && fsync(fresh) == 0;
		int saved = errno;
		done = close(fresh) == 0 && done && rename(spare, path) == 0;
		if (!done)
			(void)unlink(spare);
		errno = done ? 0 : saved;
	}
	std::free(text);
	return done;
}

// Counts the lines of the file open as `file`, up to `most` + 1.
static long CountLines(int file, long most)
{
	char block[8192];
	long lines = 0;
	if (lseek(file, 0, SEEK_SET) != 0)
		return -1;
	for (;;) {
		ssize_t got = read(file, block, sizeof(block));
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0)
			return got < 0 ? -1 : lines;
		for (ssize_t i = 0; i < got; i++)
			lines += block[i] == '\n' ? 1 : 0;
		if (lines > most)
			return lines;
	}
}

void AddToHistoryFile(const char *line, int length)
{
	// A line typed with a leading blank is not kept, as shells do.
	if (path == nullptr || size_limit == 0 || length <= 0 || line[0] == ' ' || line[0] == '\t')
		return;
	char text[HISTORY_LINE_SIZE];
	std::memcpy(text, line, static_cast<std::size_t>(length));
	text[length] = '\n';
	auto text_length = static_cast<std::size_t>(length) + 1;
	bool written = false;
	// The file may be renamed over by another session between the open and
	// the lock: then the new one is taken.
	for (int attempt = 0; attempt < 3 && !written; attempt++) {
		int file = OpenHistory(O_RDWR | O_APPEND | O_CREAT);
		if (file < 0) {
			path = nullptr; // told; not tried again
			return;
		}
		struct stat held, named;
		if (flock(file, LOCK_EX) != 0 || fstat(file, &held) != 0) {
			(void)close(file);
			break;
		}
		if (stat(path, &named) != 0 || named.st_ino != held.st_ino ||
		    named.st_dev != held.st_dev) {
			(void)close(file);
			continue;
		}
		long lines = CountLines(file, size_limit);
		written = lines >= 0 && (lines < size_limit ? WriteAll(file, text, text_length)
		                                            : CutTo(file, text, text_length));
		int saved = errno;
		written = close(file) == 0 && written;
		errno = written ? 0 : saved;
		if (!written)
			break;
	}
	if (!written && !write_failed_told) {
		write_failed_told = true;
		Tell("Unable to write to the history file %s: %s", path,
		     errno != 0 ? std::strerror(errno) : "it keeps being replaced");
	}
}
