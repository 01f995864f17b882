// bagextract: writes the members of a PACK archive below a directory,
// refusing every name and link that would lead outside it and never
// replacing a file unless asked to; or lists, tests or prints them.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bagextract.h"
#include "pack.h"
#include "terminal_text.h"
#include "util.h"

// Reads the member through (to standard output with -p), and counts it.
static void PassMember(const PackArchive *archive, const PackEntry &entry)
{
	int read = mode == Mode::TEST ? TestMemberData(archive, entry)
	                              : PassMemberData(archive, entry, mode == Mode::STDOUT);
	if (read == MEMBER_CHANGED)
		SkipBecause(entry.name, ARCHIVE_CHANGED_IN_COPY);
	else if (read != 0)
		Skip(entry.name, "read failed: %s", std::strerror(errno));
	else
		CountMember(entry);
}

// Each mode walks the directory once more, a chunk at a time, in its
// order, taking the selected members; each gives how many it selected.
template <typename Take> static int ForEachSelected(const PackArchive *archive, Take take)
{
	int selected = 0;
	ForEachPackEntry(archive, [&](const PackEntry &entry, std::int32_t index) {
		if (!Selected(entry.name))
			return;
		selected++;
		take(entry, index);
	});
	return selected;
}

// -l: the names, one per line, exact to a pipe.
static int ListMembers(const PackArchive *archive)
{
	return ForEachSelected(archive, [](const PackEntry &entry, std::int32_t) {
		char shown[PACK_NAME_LENGTH + 1];
		std::printf("%s\n", ShownName(entry.name, shown));
	});
}

// -p: the members' bytes on standard output.
static int PrintMembers(const PackArchive *archive)
{
	return ForEachSelected(archive, [archive](const PackEntry &entry, std::int32_t index) {
		if (Extractable(archive, index, entry))
			PassMember(archive, entry);
	});
}

// Extraction, or with -t what it would do, each member's data read.
static int ExtractMembers(const PackArchive *archive)
{
	return ForEachSelected(archive, [archive](const PackEntry &entry, std::int32_t index) {
		if (!Extractable(archive, index, entry) || !PlaceMember(archive, entry, index))
			return;
		if (mode == Mode::TEST)
			PassMember(archive, entry);
		else
			CountMember(entry);
	});
}

// The archive named on the command line, opened and judged: every fatal
// problem of it shows here, before anything is written.
static PackArchive *OpenArchive()
{
	ValidateByteorder();
	int file = std::strcmp(archive_path, "-") == 0 ? ArchiveFromStandardInput()
	                                               : OpenArchiveFile(archive_path);
	static PackArchive opened;
	static char problem[PACK_PROBLEM_SIZE];
	PackOpen result = OpenPackArchive(file, archive_path, &opened, problem);
	if (result == PackOpen::UNOPENED)
		ErrorExit("Unable to open file %s: %s", archive_path, std::strerror(errno));
	if (result == PackOpen::REFUSED)
		ErrorExit("%s", problem);
	if (opened.entry_count == 0)
		ErrorExit("%s has no files.", archive_path);
	return &opened;
}

// Where the run's lines go: checked at start, and a test run's a block at
// a time, each stream emptied before the other is written (Skip,
// BeforeOutput). A terminal still shows each line as it comes.
static void PrepareOutput()
{
	if (mode != Mode::EXTRACT && ClosedAtStart(STDOUT_FILENO))
		ErrorExit(CLOSED_OUTPUT, mode == Mode::STDOUT ? "the members' data"
		                         : mode == Mode::LIST ? "the list of names"
		                                              : "the report");
	static char error_buffer[std::size_t{64} * 1024];
	static char output_buffer[std::size_t{64} * 1024];
	if (mode == Mode::TEST && !TerminalStream(stderr))
		(void)std::setvbuf(stderr, error_buffer, _IOFBF, sizeof(error_buffer));
	if (mode == Mode::TEST && !TerminalStream(stdout))
		(void)std::setvbuf(stdout, output_buffer, _IOFBF, sizeof(output_buffer));
}

int main(int argc, char **argv)
{
	ReserveStandardDescriptors();
	// Fatal errors go where problems go: standard output carries names,
	// or the members themselves.
	fatal_errors_to_stderr = true;
	InitTerminalText();
	ReadArguments(argc, argv);
	PrepareOutput();
	// Past a file-size limit a write fails (File too large) in every mode,
	// and so does keeping a piped archive.
	IgnoreFileSizeSignal();
	PackArchive *archive = OpenArchive();
	if (mode != Mode::LIST)
		SurveyArchive(archive);
	if (mode == Mode::EXTRACT)
		RemoveTempFilesOnSignal();

	int selected = mode == Mode::LIST     ? ListMembers(archive)
	               : mode == Mode::STDOUT ? PrintMembers(archive)
	                                      : ExtractMembers(archive);
	FreePackNameSurvey(&names);
	ReportUnusedPatterns();
	Summarize(selected);
	// A line lost on the way (a full disk, a closed pipe) fails the run,
	// also when an earlier flush already met the error.
	if (!OutputWritten())
		ErrorExit("Unable to write to standard output: %s", OutputWriteError());
	return problems == 0 ? 0 : 1;
}
