// PACK archives: a 12-byte header, the members' data, and a directory of
// 64-byte entries naming each member with its position and length.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "util.h"

constexpr char PACK_MAGIC[4] = {'P', 'A', 'C', 'K'};
constexpr int PACK_HEADER_LENGTH = 12;
constexpr int PACK_ENTRY_LENGTH = 64;
constexpr int PACK_NAME_LENGTH = 56;

// At file offset 0; integers are signed 32-bit little-endian.
struct PackHeader {
	char magic[4];
	std::int32_t directory_offset;
	std::int32_t directory_length;
};

// One directory entry as it lies in the file.
struct PackDirEntry {
	char name[PACK_NAME_LENGTH]; // ended by a zero byte unless all 56 are used
	std::int32_t position;
	std::int32_t length;
};

// A member as the lister shows it; names never exceed the 56-byte field.
struct PackEntry {
	char name[PACK_NAME_LENGTH + 1];
	std::int32_t position;
	std::int32_t length;
};

// ---- Reading archives. The directory is never held whole: it is read in
// chunks of whole entries, once for its CRC and once more for its entries,
// so a header claiming 2 GiB of directory costs no more memory than one
// naming a single member.

// An opened archive whose header has been judged; owned by the caller.
struct PackArchive {
	char file_name[PATH_SIZE];
	std::FILE *stream;        // kept open; the directory is read at offsets
	std::int64_t file_length; // of the whole archive, in bytes
	std::int32_t directory_offset;
	std::int32_t directory_length;
	std::int32_t entry_count; // directory_length / 64; a partial entry is none
};

// What a header says of a file. An archive's directory starts after the
// header and lies inside the file, unless it is shorter than one entry and
// so never read.
enum class PackHeaderVerdict {
	ARCHIVE,
	NOT_PACK,      // under 12 bytes, or not the magic
	INVALID,       // a negative offset or length
	IN_THE_HEADER, // a directory said to start inside the header
	PAST_THE_END,  // entries claimed beyond the end of the file
};

// The one judgement of a header: `available` bytes of the file's start, the
// file being `file_length` bytes long; fills `header` from the bytes.
PackHeaderVerdict JudgePackHeader(const unsigned char *bytes, std::size_t available,
                                  std::int64_t file_length, PackHeader *header);

// The longest message OpenPackArchive leaves in `problem`.
constexpr int PACK_PROBLEM_SIZE = 8192;

enum class PackOpen {
	OPENED,
	UNOPENED, // the file could not be opened; errno says why, no message made
	REFUSED,  // not a readable archive; the message is in `problem`
};

// Opens the file at `path` for OpenPackArchive without waiting on a named
// pipe that has no writer; -1 with errno.
int OpenArchiveFile(const char *path);

// Judges the header of the open `file`, named `name` in every message and
// in archive->file_name, reading none of the directory; the file's offset is
// kept. The messages: "%s is not a packfile.", "Invalid packfile %s (dirlen:
// %i, dirofs: %i)", "Damaged packfile %s: directory at ..." (inside the
// header, or past the end of the file) and, for a file that cannot be sought
// (a pipe), "Unable to seek in %s: %s". The file belongs to the archive once
// opened, and is closed otherwise; -1 for `file` (an open that failed, errno
// kept) is UNOPENED.
PackOpen OpenPackArchive(int file, const char *name, PackArchive *archive,
                         char (&problem)[PACK_PROBLEM_SIZE]);

// Closes the archive's file.
void ClosePackArchive(PackArchive *archive);

// The name of an archive read from standard input ("-") in every message
// and summary, whatever standard input is: in words, as bagpack names
// standard output.
constexpr char PACK_STANDARD_INPUT_NAME[] = "standard input";
// A descriptor of standard input readable as an archive file for
// OpenPackArchive: a file given with "<" is read in place, and what comes
// through a pipe is kept in a private temporary file of no name in
// TemporaryDirectory. Ends the program on a terminal or when it cannot.
int PackArchiveFromStandardInput();

// True when the open file is an archive by JudgePackHeader, as
// OpenPackArchive would open it.
bool IsPackArchive(int file);

// Directory bytes a chunk at a time: 16384 entries (1 MiB).
constexpr int PACK_CHUNK_ENTRIES = 16384;
struct PackDirectoryReader {
	const PackArchive *archive;
	std::int64_t done; // bytes of the directory read so far
	std::int64_t end;  // bytes of the directory to read
	unsigned char bytes[PACK_CHUNK_ENTRIES * PACK_ENTRY_LENGTH];
};

// Starts reading the directory: every byte (`partial_entry` set, as the CRC
// covers) or its whole entries only. With no entries nothing is read.
void StartPackDirectory(PackDirectoryReader *reader, const PackArchive *archive,
                        bool partial_entry);

// Reads the next chunk into reader->bytes and returns its length: a whole
// number of entries but for the last chunk of every byte; 0 at the end, -1
// when a read fails or finds the file shorter than it was (errno set).
long NextPackChunk(PackDirectoryReader *reader);

// The entry at `bytes` (64 of them in a chunk): the name is cut at its
// first zero byte or after 56 bytes.
PackEntry PackEntryAt(const unsigned char *bytes);

// The length of the name at `bytes`, without copying it.
std::size_t PackNameLength(const unsigned char *bytes);

// The CRC-16 of every directory byte, 0 with no entries; -1 when a read
// fails (errno set), else 0.
int PackDirectoryCrc(const PackArchive *archive, std::uint16_t *crc);

// Entry `index`, read from the file alone; -1 when the read fails.
int ReadPackEntry(const PackArchive *archive, std::int32_t index, PackEntry *entry);
// The bytes of `count` entries from entry `first`, from the file alone;
// -1 when the read fails or they are not all in the directory.
int ReadPackEntries(const PackArchive *archive, std::int32_t first, std::int32_t count,
                    unsigned char *bytes);

// The reason a member name is unsafe as a path below a directory, or
// nothing when it is safe: empty, longer than 56 bytes, absolute, ending
// with '/', with an empty, "." or ".." component, a backslash or a control
// character (below 0x20, or 0x7f). Both extraction and creation use it.
const char *CheckMemberName(const char *name);

// ---- Walks of the directory, for tools that end the program when a read
// fails ("Unable to read the directory of <file>").

[[noreturn]] void DirectoryReadFailed(const PackArchive *archive);

// The one reader of every ForEachPackEntry: walks never nest.
PackDirectoryReader *PackWalkReader();

// Calls take(entry, index) for every entry of the directory, in order, a
// chunk at a time.
template <typename Take> void ForEachPackEntry(const PackArchive *archive, Take take)
{
	PackDirectoryReader *reader = PackWalkReader();
	StartPackDirectory(reader, archive, false);
	std::int32_t index = 0;
	for (long size; (size = NextPackChunk(reader)) != 0;) {
		if (size < 0)
			DirectoryReadFailed(archive);
		for (long at = 0; at < size; at += PACK_ENTRY_LENGTH, index++)
			take(PackEntryAt(reader->bytes + at), index);
	}
}

// Entry `index`, read from the file alone.
PackEntry ReadPackEntryOrDie(const PackArchive *archive, std::int32_t index);

// ---- Names by hash.

// A hash of the first `length` bytes of `name`, eight at a time; equal
// for equal names in one run. What every eight bytes do to the hash
// depends on the seed and on all before them.
std::uint64_t PackNameHash(const char *name, std::size_t length);

// Sets the seed of PackNameHash (0 at first). A seed nobody can foresee
// leaves whoever made an archive no way to make many names meet, which
// would make every search among them read them all again.
void SeedPackNameHash(std::uint64_t seed);

// A member's name hash and its entry's index in one number: the hash's top
// 39 bits above the index's 25 (a directory holds at most 33,554,431
// entries), so that keys sort by hash and then by index in half the room of
// a pair. Names whose keys share the hash are told apart by reading them.
using PackNameKey = std::uint64_t;
constexpr int PACK_INDEX_BITS = 25;
constexpr std::uint64_t PACK_INDEX_MASK = (std::uint64_t{1} << PACK_INDEX_BITS) - 1;
static_assert(INT32_MAX / PACK_ENTRY_LENGTH <= PACK_INDEX_MASK, "every index fits in a key");

inline PackNameKey MakePackNameKey(std::uint64_t hash, std::int32_t index)
{
	return (hash & ~PACK_INDEX_MASK) | static_cast<std::uint32_t>(index);
}
// The key's hash part: equal for equal names.
inline std::uint64_t PackKeyHash(PackNameKey key)
{
	return key & ~PACK_INDEX_MASK;
}
inline std::int32_t PackKeyIndex(PackNameKey key)
{
	return static_cast<std::int32_t>(key & PACK_INDEX_MASK);
}

// The name of entry `index`, read again from the file; the last few read
// are kept, as callers ask after the same names in turn. The text stays
// until 16 other entries are read.
const char *PackNameAt(const PackArchive *archive, std::int32_t index);
// Forgets the names kept of the archive, which ClosePackArchive does.
void ForgetKeptNames(const PackArchive *archive);

// PackNameHash of the name in lower case (ASCII), for keys of names that
// are alike whatever their case.
std::uint64_t PackFoldedNameHash(const char *name, std::size_t length);

// The place among the `count` sorted keys of the entry named by the first
// `length` bytes of `name`, or `count` when none is. Names of the same
// hash are read again (PackNameAt) to tell them apart. With `ignore_case`
// the keys are of PackFoldedNameHash, and the names compared so.
std::size_t FindNamedKey(const PackArchive *archive, const PackNameKey *keys, std::size_t count,
                         const char *name, std::size_t length, bool ignore_case = false);

// What one walk of the directory finds of its names, before anything is
// written. Only names CheckMemberName accepts take part in the search for
// repeats: the others are never extracted. Each costs 8 bytes while looking,
// and names are read again from the file only where two share a key's hash;
// every entry's mark costs a bit, and 8 bytes more where it differs from the
// entry's before, until the survey is freed.
struct PackNameSurvey {
	// The entries whose name an earlier entry already has, by index in
	// increasing order.
	std::int32_t *repeated;
	std::size_t repeated_count;
	// The keys of the first entry of every name CheckMemberName accepts,
	// in order; nothing unless asked for.
	PackNameKey *keys;
	std::size_t key_count;
	// A bit per entry, set where CheckMemberName accepts the name, so that
	// later walks need not ask again.
	unsigned char *safe;
	// The PackEntryMark of every entry as the survey read it, once for each
	// run of entries of one mark (the empty entries of a sparse directory
	// are one): a bit per entry, set where a run starts, and the runs'
	// marks. Read through SurveyedEntry, whose place they keep.
	unsigned char *run_starts;
	std::uint64_t *run_marks;
	std::size_t run_count;
	std::int32_t read_index;
	std::size_t read_run;
};

// A hash of the entry's name, position and length: equal for equal entries
// in one run; with a seed nobody can foresee, nobody can make two entries
// meet either.
std::uint64_t PackEntryMark(const PackEntry &entry);

// Surveys the names, keeping the keys when `keep_keys` is set. Ends the
// program when a read fails or memory runs out.
void SurveyPackNames(const PackArchive *archive, bool keep_keys, PackNameSurvey *survey);

// True when entry `index`, read again, is the one the survey read (its
// PackEntryMark is the same). Fastest asked in increasing order, as a walk
// does; an earlier index starts again from the first.
bool SurveyedEntry(PackNameSurvey *survey, const PackEntry &entry, std::int32_t index);

// True when entry `index` has a name CheckMemberName accepts.
inline bool SafeNameAt(const PackNameSurvey &survey, std::int32_t index)
{
	return (survey.safe[index / 8] >> (index % 8) & 1) != 0;
}

void FreePackNameSurvey(PackNameSurvey *survey);

// A member's data: where it lies in the archive, for FindOverlappingData.
struct PackSpan {
	std::int32_t position;
	std::int32_t length;
	std::int32_t index; // of the entry in the directory
};

// A member whose data shares bytes with another member's, and one such
// other member (both entry indexes).
struct PackOverlap {
	std::int32_t index;
	std::int32_t other;
};

// Finds every one of the `count` spans (each inside the archive, none
// empty) that shares a byte with another, in O(n log n) time; `spans` is
// left sorted by position. Returns a fresh heap block, sorted by index, of
// the `*found` overlaps; the caller frees it.
PackOverlap *FindOverlappingData(PackSpan *spans, std::size_t count, std::size_t *found);

// ---- The -x patterns that leave names out ('*' matches '/' too).

// A copy of `pattern` without its trailing '/'s, so that "maps/" leaves
// out "maps" as "maps" does.
char *KeptExclusion(const char *pattern);
// Set by --ignore-case: names match patterns with the ASCII letters of
// either case alike (a to z only, as engines on storage that folds case
// look names up).
extern bool names_ignore_case;
// A fresh copy of the shell pattern that a name matches when the name, with
// any of its ASCII letters in the other case, matches `pattern`.
char *CaseBlindPattern(const char *pattern);
// Makes the patterns kept for matching (heap copies, which it replaces)
// blind to case when case is ignored. Called once the options are read.
void FoldPatterns(char **patterns, int count);
// True when `pattern` (made ready by FoldPatterns) matches `name` as
// fnmatch with `flags` says.
bool MatchesPattern(const char *pattern, const char *name, int flags);
// True when one of the `count` patterns matches `path` (below the tree, or
// the member's name up to a '/') or `own_name` (its last part).
bool MatchesExclusion(const char *const *patterns, int count, const char *path,
                      const char *own_name);

// ---- The patterns that select members by name, for bagextract to take them
// out and bagpack -d to delete them: the whole name, '*' matching '/', a
// directory selecting what is below it, and -x patterns keeping members out.

// Keeps the `count` patterns as typed (for messages) and prepares them for
// matching, folding them and the -x `exclusions` as names_ignore_case says.
void PrepareSelection(char *const *patterns, int count, char **exclusions, int exclusion_count);
// True when no -x pattern leaves the member out and, with patterns, its
// name or a directory above it matches one. Marks every pattern it matches.
bool SelectedMember(const char *name);
// Tells on standard error "No member matches <pattern>" of each pattern
// that matched none; returns how many did not.
int ReportUnmatchedPatterns();

// True when names that differ only in ASCII case reach one file in the
// file system of `directory`, as its names or its kind tell.
bool FoldsCase(int directory);

// ---- Creating archives from a directory tree.

// The names members are written under, each kept once for the run with its
// zero byte, packed together (at most PACK_NAME_LENGTH bytes are kept) and
// known by a 32-bit reference; ends the program past 4 GiB of names.
using PackNameRef = std::uint32_t;
PackNameRef KeepPackName(const char *name);
const char *KeptPackName(PackNameRef ref);

// A file of the tree that becomes a member, or a member an archive being
// edited keeps: 12 bytes and the name's, for a million members.
struct PackSource {
	PackNameRef name; // path relative to the tree, '/'-separated
	// Of the kept member's data in its archive; -1 for a file.
	std::int32_t position;
	// A file longer than any archive can hold counts as INT32_MAX bytes,
	// which is still too long for one.
	std::int32_t length;
};
static_assert(sizeof(PackSource) == 12, "a member costs 12 bytes beside its name");

inline const char *SourceName(const PackSource &source)
{
	return KeptPackName(source.name);
}

// Sorts the members by name in byte order (strcmp), in place. Past
// `splits` splits of a part (by default as many as any names need but ones
// made to defeat them), a part is sorted by whole names.
void SortPackSources(PackSource *members, int count, int splits = -1);
// Sorts the `count` members as SortPackSources does, those from `start` on
// having been added last.
void SortAddedPackSources(PackSource *members, int start, int count);

// The archive about to be replaced, when it exists: its file, the
// directory holding it, and its name there.
struct ArchivePlace {
	struct stat file;
	struct stat directory;
	const char *name;
};

// Members in a heap block that grows as RoomForOne grows it; the block
// belongs to whoever holds them.
struct PackSources {
	PackSource *items;
	int count;
	std::size_t capacity;
};

// Adds every regular file below the directory `path` to `sources`, and sorts
// all of them by name in byte order (strcmp): an archive being edited has
// its members there already. The archive itself (`archive`, when it lies
// in the tree) is left out, and so are leftover temporary files, each with
// a note on standard error, and every entry whose path below the tree, or
// whose own name, matches one of the `exclude_count` shell patterns
// `excludes` ('*' matches '/' too): a directory left out is not entered, and
// `excluded` counts what the patterns left out. A symbolic link, a special
// file, another name of the archive, or a name that CheckMemberName refuses
// is a problem, told on standard error as it is met; after the walk the
// program ends when there was any. `archive` with no name stands for
// standard output: its file is left out, with a note, whatever its name.
// Holds no open directory per level, so depth is limited only by the length
// of a path.
void CollectPackSources(const char *path, const ArchivePlace *archive, const char *const *excludes,
                        int exclude_count, PackSources *sources, int *excluded);

// The length of the archive these members make: header, data and
// directory. Stops adding once past INT32_MAX, so it cannot overflow.
std::int64_t PackArchiveLength(const PackSource *members, int count);

// Writes the whole archive to `out` (named `out_path` in messages): the
// header, each member's data in the given order, the directory. The members'
// files are opened again below `root` without following links; a kept
// member's data is copied from the archive `kept` (nullptr when none is). A
// file that changed since it was collected, or any read or write failure,
// ends the program. Returns the CRC of the directory written.
std::uint16_t WritePackArchive(int out, const char *out_path, int root, const char *root_path,
                               const PackSource *members, int count, const PackArchive *kept);
