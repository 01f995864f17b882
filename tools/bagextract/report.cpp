// What a run tells: the problem lines, the line of each member, the counts
// and the summary, with every name as it may be shown.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bagextract.h"
#include "terminal_text.h"
#include "util.h"

int files_done;
long long bytes_done;
int files_kept;
int problems;

const char *ShownName(const char *name, char (&shown)[PACK_NAME_LENGTH + 1], std::FILE *stream)
{
	BoundedCopy(shown, name, sizeof(shown));
	MakeTerminalSafeFor(stream, shown, std::strlen(shown), false);
	return shown;
}

// Appends `text` to the line being built at `*end`, stopping at `limit`.
static void Append(char **end, const char *limit, const char *text)
{
	while (*text != 0 && *end < limit)
		*(*end)++ = *text++;
}

// True while problem lines may wait in standard error's buffer.
static bool problems_waiting;

void SkipBecause(const char *name, const char *reason)
{
	char shown[PACK_NAME_LENGTH + 1];
	// A test run says what extraction would do. Lines before it come
	// first, also when both streams go to one file.
	(void)std::fflush(stdout);
	// Built whole and written at once: an unbuffered stream writes it in
	// one piece, and a member costs no formatting of its own.
	char line[sizeof("Would skip : \n") + PACK_NAME_LENGTH + REASON_SIZE];
	char *end = line;
	const char *limit = line + sizeof(line) - 1;
	Append(&end, limit, mode == Mode::TEST ? "Would skip " : "Skipped ");
	Append(&end, limit, ShownName(name, shown, stderr));
	Append(&end, limit, ": ");
	char *reason_start = end;
	Append(&end, reason_start + REASON_SIZE - 1, reason);
	*end++ = '\n';
	(void)std::fwrite(line, 1, static_cast<std::size_t>(end - line), stderr);
	problems_waiting = true;
	problems++;
}

void Skip(const char *name, const char *format, ...)
{
	char reason[REASON_SIZE];
	va_list args;
	va_start(args, format);
	(void)FormatBoundedV(reason, sizeof(reason), format, args);
	va_end(args);
	SkipBecause(name, reason);
}

void SkipDirectory(const char *name, std::size_t length, int error)
{
	if (length == 0) {
		char *shown = SafeStrdup(target_path);
		MakeTerminalSafeFor(stderr, shown, std::strlen(shown), false);
		Skip(name, "cannot use directory %s: %s", shown, std::strerror(error));
		std::free(shown);
		return;
	}
	char prefix[PACK_NAME_LENGTH + 1];
	std::memcpy(prefix, name, length);
	prefix[length] = 0;
	MakeTerminalSafeFor(stderr, prefix, length, false);
	if (error == ELOOP)
		Skip(name, "%s is a symbolic link, not followed", prefix);
	else
		Skip(name, "cannot use directory %s: %s", prefix, std::strerror(error));
}

void BeforeOutput()
{
	if (problems_waiting)
		(void)std::fflush(stderr);
	problems_waiting = false;
}

void KeepExisting(const char *name)
{
	if (!keep_existing) {
		Skip(name, "already exists (-f replaces it)");
		return;
	}
	files_kept++;
	char shown[PACK_NAME_LENGTH + 1];
	if (quiet)
		return;
	BeforeOutput();
	std::printf("%s %s: already exists\n", mode == Mode::TEST ? "Would keep" : "Kept",
	            ShownName(name, shown));
}

// "%-56s%10d\n" of the name and length, by hand: a test run prints one
// for every member.
static void PrintMemberLine(const PackEntry &entry)
{
	// Room for the name and its terminator, which the padding overwrites.
	char line[PACK_NAME_LENGTH + 10 + 1];
	std::size_t used = BoundedCopy(line, entry.name, PACK_NAME_LENGTH + 1);
	MakeTerminalSafe(line, used, false);
	for (; used < 56; used++)
		line[used] = ' ';
	char digits[10];
	int count = 0;
	// The length of a member inside the archive is never negative.
	auto value = static_cast<std::uint32_t>(entry.length);
	do
		digits[count++] = static_cast<char>('0' + value % 10);
	while ((value /= 10) != 0);
	for (int i = count; i < 10; i++)
		line[used++] = ' ';
	while (count > 0)
		line[used++] = digits[--count];
	line[used++] = '\n';
	BeforeOutput();
	(void)std::fwrite(line, 1, used, stdout);
}

void CountMember(const PackEntry &entry)
{
	if (!quiet && mode != Mode::STDOUT)
		PrintMemberLine(entry);
	files_done++;
	bytes_done += entry.length;
}

static const char *Files(long long count)
{
	return count == 1 ? "file" : "files";
}

static const char *Bytes(long long count)
{
	return count == 1 ? "byte" : "bytes";
}

static const char *Problems(int count)
{
	return count == 1 ? "problem" : "problems";
}

void Summarize(int selected)
{
	if (mode == Mode::LIST)
		return;
	if (mode == Mode::TEST) {
		// Patterns that matched nothing were told there too.
		(void)std::fflush(stderr);
		std::printf("Tested %d %s: %d can be extracted, %lld %s", selected,
		            selected == 1 ? "member" : "members", files_done, bytes_done,
		            Bytes(bytes_done));
		if (files_kept > 0)
			std::printf(" (%d existing %s kept)", files_kept, Files(files_kept));
		if (problems == 0)
			std::printf("; no problems.\n");
		else
			std::printf("; %d %s.\n", problems, Problems(problems));
		return;
	}
	// Quiet, the data is all a run to standard output prints, and its
	// problems.
	if (mode == Mode::STDOUT && quiet)
		return;
	std::FILE *stream = mode == Mode::STDOUT ? stderr : stdout;
	char *shown = SafeStrdup(mode == Mode::STDOUT ? "standard output" : target_path);
	MakeTerminalSafeFor(stream, shown, std::strlen(shown), false);
	(void)std::fprintf(stream, "Extracted %d %s, %lld %s, %s %s", files_done, Files(files_done),
	                   bytes_done, Bytes(bytes_done), mode == Mode::STDOUT ? "to" : "into",
	                   shown);
	if (files_kept > 0)
		(void)std::fprintf(stream, " (%d existing %s kept)", files_kept, Files(files_kept));
	(void)std::fprintf(stream, "\n");
	std::free(shown);
	(void)std::fflush(stdout);
	if (problems > 0)
		(void)std::fprintf(stderr, "Not everything asked for was extracted: %d %s.\n",
		                   problems, Problems(problems));
}
