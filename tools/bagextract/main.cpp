// bagextract: writes the members of a PACK archive below a directory,
// refusing every name and link that would lead outside it and never
// replacing a file unless asked to; or lists, tests or prints them.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bagextract.h"
#include "pack.h"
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

static bool Inside(const PackArchive *archive, const PackEntry &entry)
{
	return entry.position >= 0 && entry.length >= 0 &&
	       static_cast<long long>(entry.position) + entry.length <= archive->file_length;
}

// What the survey found of the names, and the next of the members whose
// name an earlier one has that the directory-order loop will meet.
PackNameSurvey names;
static std::size_t next_repeated;

// The members whose data shares bytes with another's, by entry index, and
// the next one the directory-order loop will meet.
static PackOverlap *overlaps;
static std::size_t overlap_count;
static std::size_t next_overlap;

// Finds the members that share data. Only members that could be written
// take part, and an empty one overlaps nothing: what is remembered is 12
// bytes per member while looking, and 8 per overlap found. A test run notes
// the members' data on the foresight's way through the directory.
static PackSpan *spans;
static std::size_t span_count, span_capacity;

// True when the entry, read again, is the one the survey read: the file
// may be rewritten while it is read, and what was found of names and data
// holds only for the entries found.
static bool Surveyed(const PackEntry &entry, std::int32_t index)
{
	return names.marks[index] == PackEntryMark(entry);
}

void NoteData(const PackArchive *archive, const PackEntry &entry, std::int32_t index)
{
	// Changed already: it is skipped when its turn comes, also should it
	// change back, as its data was never compared with the others'.
	if (!Surveyed(entry, index)) {
		names.marks[index] = PackEntryMark(entry) ^ 1;
		return;
	}
	// A later member of an earlier one's name is never written: its data
	// takes nothing from the first's.
	if (entry.length == 0 || !Inside(archive, entry) ||
	    std::binary_search(names.repeated, names.repeated + names.repeated_count, index))
		return;
	spans =
	    static_cast<PackSpan *>(RoomForOne(spans, span_count, &span_capacity, sizeof(*spans)));
	spans[span_count++] = {entry.position, entry.length, index};
}

static void FindOverlaps(const PackArchive *archive, bool noted)
{
	if (!noted)
		ForEachPackEntry(archive, [&](const PackEntry &entry, std::int32_t index) {
			if (SafeNameAt(names, index))
				NoteData(archive, entry, index);
		});
	overlaps = FindOverlappingData(spans, span_count, &overlap_count);
	std::free(spans);
}

// True when an earlier member has the entry's name; entries come in order.
static bool Repeated(std::int32_t index)
{
	while (next_repeated < names.repeated_count && names.repeated[next_repeated] < index)
		next_repeated++;
	return next_repeated < names.repeated_count && names.repeated[next_repeated] == index;
}

// The member the entry's data overlaps, or -1; entries come in order.
static std::int32_t OverlappedMember(std::int32_t index)
{
	while (next_overlap < overlap_count && overlaps[next_overlap].index < index)
		next_overlap++;
	if (next_overlap < overlap_count && overlaps[next_overlap].index == index)
		return overlaps[next_overlap].other;
	return -1;
}

// True when extraction would write the member; reports it when not.
static bool Extractable(const PackArchive *archive, std::int32_t index, const PackEntry &entry)
{
	// Asked again of a name about to be written: the file may have changed
	// since the survey read it. A test run writes nothing.
	const char *problem =
	    mode == Mode::TEST && SafeNameAt(names, index) ? nullptr : CheckMemberName(entry.name);
	std::int32_t other = -1;
	if (!Surveyed(entry, index)) {
		SkipBecause(entry.name, "the archive changed while it was read");
	} else if (problem != nullptr) {
		char reason[REASON_SIZE] = "unsafe name (";
		BoundedAppend(reason, problem, sizeof(reason));
		BoundedAppend(reason, ")", sizeof(reason));
		SkipBecause(entry.name, reason);
	} else if (Repeated(index)) {
		SkipBecause(entry.name,
		            "same name as an earlier member (only the first is extracted)");
	} else if (!Inside(archive, entry)) {
		Skip(entry.name, "data outside the archive (offset %d, length %d, file %lld bytes)",
		     entry.position, entry.length, static_cast<long long>(archive->file_length));
	} else if (!allow_overlap && (other = OverlappedMember(index)) != -1) {
		// Only the index was kept: the name is read again.
		PackEntry overlapped = ReadPackEntryOrDie(archive, other);
		char shown[PACK_NAME_LENGTH + 1];
		Skip(entry.name, "its data overlaps %s's",
		     ShownName(overlapped.name, shown, stderr));
	} else {
		return true;
	}
	return false;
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

// Reads the member through (to standard output with -p), and counts it.
static void PassMember(const PackArchive *archive, const PackEntry &entry)
{
	bool to_output = mode == Mode::STDOUT;
	int read = mode == Mode::TEST ? TestMemberData(archive, entry)
	                              : PassMemberData(archive, entry, to_output);
	if (read != 0) {
		Skip(entry.name, "read failed: %s", std::strerror(errno));
		return;
	}
	if (!quiet && !to_output)
		PrintMemberLine(entry);
	files_done++;
	bytes_done += entry.length;
}

// The name, one per line, exact to a pipe.
static void ListMember(const PackEntry &entry)
{
	char shown[PACK_NAME_LENGTH + 1];
	std::printf("%s\n", ShownName(entry.name, shown));
}

static const char *Files(long long count)
{
	return count == 1 ? "file" : "files";
}

static const char *Bytes(long long count)
{
	return count == 1 ? "byte" : "bytes";
}

// The closing line, on standard output unless the members' bytes are there.
static void Summarize(int selected)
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
		std::printf("; ");
		if (problems == 0)
			std::printf("no problems.\n");
		else
			std::printf("%d %s.\n", problems, problems == 1 ? "problem" : "problems");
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
		                   problems, problems == 1 ? "problem" : "problems");
}

int main(int argc, char **argv)
{
	ReserveStandardDescriptors();
	// Fatal errors go where problems go: standard output carries names,
	// or the members themselves.
	fatal_errors_to_stderr = true;
	InitTerminalText();
	ReadArguments(argc, argv);
	if (mode != Mode::EXTRACT && ClosedAtStart(STDOUT_FILENO))
		ErrorExit(CLOSED_OUTPUT, mode == Mode::STDOUT ? "the members' data"
		                         : mode == Mode::LIST ? "the list of names"
		                                              : "the report");
	// A test run may report every member: its lines go out a block at a
	// time, each stream emptied before the other is written (Skip,
	// BeforeOutput). A terminal still shows each line as it comes.
	static char error_buffer[std::size_t{64} * 1024];
	static char output_buffer[std::size_t{64} * 1024];
	if (mode == Mode::TEST && !TerminalStream(stderr))
		(void)std::setvbuf(stderr, error_buffer, _IOFBF, sizeof(error_buffer));
	if (mode == Mode::TEST && !TerminalStream(stdout))
		(void)std::setvbuf(stdout, output_buffer, _IOFBF, sizeof(output_buffer));

	// Past a file-size limit a write fails (File too large) in every mode,
	// and so does keeping a piped archive.
	IgnoreFileSizeSignal();
	// Every fatal problem of the archive shows here, before anything is
	// written.
	ValidateByteorder();
	int archive_file = std::strcmp(archive_path, "-") == 0 ? ArchiveFromStandardInput()
	                                                       : OpenArchiveFile(archive_path);
	static PackArchive opened;
	static char problem[PACK_PROBLEM_SIZE];
	PackOpen result = OpenPackArchive(archive_file, archive_path, &opened, problem);
	if (result == PackOpen::UNOPENED)
		ErrorExit("Unable to open file %s: %s", archive_path, std::strerror(errno));
	if (result == PackOpen::REFUSED)
		ErrorExit("%s", problem);
	PackArchive *archive = &opened;
	if (archive->entry_count == 0)
		ErrorExit("%s has no files.", archive_path);
	if (mode != Mode::LIST) {
		SeedPackNameHash(UnforeseeableNumber());
		// The test's foresight looks names up among the keys.
		SurveyPackNames(archive, mode == Mode::TEST, &names);
	}
	if (mode == Mode::TEST)
		PrepareForesight(archive, names);
	if (mode != Mode::LIST && !allow_overlap)
		FindOverlaps(archive, mode == Mode::TEST);

	if (mode == Mode::EXTRACT)
		RemoveTempFilesOnSignal();
	// The directory once more, a chunk at a time, in its order.
	int selected = 0;
	ForEachPackEntry(archive, [&](const PackEntry &entry, std::int32_t index) {
		if (!Selected(entry.name))
			return;
		selected++;
		if (mode == Mode::LIST)
			ListMember(entry);
		else if (!Extractable(archive, index, entry))
			return;
		else if (mode == Mode::EXTRACT)
			ExtractMember(archive, entry);
		else if (mode == Mode::STDOUT || ForeseeMember(entry))
			PassMember(archive, entry);
	});
	FreePackNameSurvey(&names);
	ReportUnusedPatterns();
	Summarize(selected);
	// A line lost on the way (a full disk, a closed pipe) fails the run,
	// also when an earlier flush already met the error.
	if (!OutputWritten())
		ErrorExit("Unable to write to standard output: %s", OutputWriteError());
	return problems == 0 ? 0 : 1;
}
