// bagextract's parts: the command line, the checks every member passes, and
// the three ways a member goes out (a file, standard output, nowhere).
#pragma once

#include <cstdint>
#include <cstdio>

#include "pack.h"

// What the run does with the selected members.
enum class Mode { EXTRACT, LIST, TEST, STDOUT };

// The command line, once read.
extern Mode mode;
extern bool replace_existing;   // -f
extern bool keep_existing;      // -k
extern bool quiet;              // -q: no line per member
extern bool allow_overlap;      // members may share data
extern const char *target_path; // -C, or the current directory
extern const char *archive_path;
extern char **patterns; // as typed, for messages; none selects every member
extern int pattern_count;
extern char **exclusions; // -x patterns, without a trailing '/'
extern int exclusion_count;

// What was done, for the summary and the exit status.
extern int files_done;
extern long long bytes_done;
extern int files_kept;
extern int problems;

// Reads the options and arguments; a usage error ends the program.
void ReadArguments(int argc, char **argv);

// A descriptor of standard input readable as an archive file, keeping what
// comes through a pipe in an unnamed temporary file; names the archive
// "standard input" in archive_path. Ends the program on a terminal or when it
// cannot.
int ArchiveFromStandardInput();

// Prepares the patterns for matching; ReadArguments calls it.
void PreparePatterns();
// True when the member is wanted: no -x pattern leaves it out, and its
// name, or a directory above it, matches a pattern ('*' matches '/' too).
// Marks every pattern it matches.
bool Selected(const char *name);
// Reports each pattern that matched no member, as a problem.
void ReportUnusedPatterns();

// Why a member whose bytes changed in the archive as they were read is not
// taken: what was read may be a mix of two states.
constexpr char ARCHIVE_CHANGED_IN_COPY[] = "the archive changed while it was copied";
// Room for the reason a member is not extracted.
constexpr std::size_t REASON_SIZE = 256;
// Reports, on standard error, a member that is not extracted.
void SkipBecause(const char *name, const char *reason);
void Skip(const char *name, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Reports the member as one a directory on its way keeps out: the first
// `length` bytes of its name (ELOOP: a symbolic link), or for 0 the target.
void SkipDirectory(const char *name, std::size_t length, int error);
// A member whose file exists: left alone, a problem unless -k was given.
void KeepExisting(const char *name);
// Called before a test run prints on standard output: the problems before
// come first, also when both streams go to one file.
void BeforeOutput();
// A member's name as it may be shown on `stream` (standard output unless
// named): terminal-safe when that is a terminal.
const char *ShownName(const char *name, char (&shown)[PACK_NAME_LENGTH + 1],
                      std::FILE *stream = stdout);
// Counts a member written (or that would be, or printed), with its line
// unless quiet or printing the data.
void CountMember(const PackEntry &entry);
// The closing line, on standard output unless the members' bytes are there.
void Summarize(int selected);

// What the survey found of the names (none for a list).
extern PackNameSurvey names;
// Surveys the names before anything is written, and finds the members
// that share data unless that is allowed.
void SurveyArchive(const PackArchive *archive);
// Remembers where the data of a member whose name could be written lies,
// to find the members that share data.
void NoteData(const PackArchive *archive, const PackEntry &entry, std::int32_t index);
// True when the member may be written as far as the archive tells: it did
// not change since the survey, its name is safe and its own, its data lies
// inside and shares nothing. Reports it when not; entries come in order.
bool Extractable(const PackArchive *archive, std::int32_t index, const PackEntry &entry);

// For a test run: finds the crossings, the names that are one member's file
// and a directory above another's, whose state depends on the members
// before. Started with the keys of the survey and the keys of the names
// alike whatever their case (which FinishCrossings frees), shown every
// member whose name could be written in order, then finished.
void StartCrossings(const PackArchive *archive, PackNameSurvey &survey, PackNameKey *folded_keys,
                    std::size_t folded_count);
void MarkCrossingsOf(const PackEntry &entry);
void FinishCrossings(PackNameSurvey &survey);

// Carries the member through extraction's steps below the target, made
// when the first member is about to be written: on the file system, or on
// the model of it in a test run. True when it is (or would be) written;
// reports it, and leaves nothing behind, when it is not.
bool PlaceMember(const PackArchive *archive, const PackEntry &entry, std::int32_t index);

// Finds the members whose names differ only in ASCII case, which one file
// holds on a target that folds case; hands the sorted keys of the names
// that could be written, by PackFoldedNameHash, to `folded_keys` when given
// (the caller frees them), else frees them.
void FindCaseTwins(const PackArchive *archive, PackNameKey **folded_keys,
                   std::size_t *folded_count);
// The member written before whose name differs from this one's only in
// case, or -1; NoteWritten tells which are. Entries come in order.
std::int32_t WrittenCaseTwin(std::int32_t index);
void NoteWritten(std::int32_t index);

// What PassMemberData and TestMemberData give for a member whose bytes
// were read while the archive was written over in place.
constexpr int MEMBER_CHANGED = 1;
// Reads the member's data as extraction would, sending it to standard output
// when `to_output` is set (terminal-safe on a terminal). 0 when every byte
// was read, MEMBER_CHANGED when the archive changed meanwhile, else -1 with
// errno; a failed write to standard output ends the program.
int PassMemberData(const PackArchive *archive, const PackEntry &entry, bool to_output);
// The same for a test run, which only reads: members that lie side by side
// are read together.
int TestMemberData(const PackArchive *archive, const PackEntry &entry);
