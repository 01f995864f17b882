// PACK archives: a 12-byte header, the members' data, and a directory of
// 64-byte entries naming each member with its position and length.
#pragma once

#include <sys/stat.h>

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

// An opened archive; owned by the caller and never freed by the library.
struct PackArchive {
	char file_name[PATH_SIZE];
	std::FILE *stream;        // kept open
	std::int64_t file_length; // of the whole archive, in bytes
	std::uint16_t crc;        // of the raw directory bytes; 0 with no entries
	std::int32_t entry_count;
	PackEntry *entries; // at least one element, even with no entries
};

// Opens the archive and loads its directory; nothing when the file cannot be
// opened. Ends the program on a malformed header, on a file that cannot be
// sought, on a directory that runs past the end of the file, or when memory
// runs out.
PackArchive *ReadPackDirectory(const char *path);

// True when the open file is an archive: a complete header whose directory
// lies inside the file, after the header. A file that merely starts
// with the magic bytes is not one.
bool IsPackArchive(int file);

// The reason a member name is unsafe as a path below a directory, or
// nothing when it is safe: empty, longer than 56 bytes, absolute, ending
// with '/', with an empty, "." or ".." component, a backslash or a control
// character (below 0x20, or 0x7f). Both extraction and creation use it.
const char *CheckMemberName(const char *name);

// One flag per entry, set when an earlier entry has the same name: a fresh
// heap block the caller frees.
bool *FindRepeatedNames(const PackArchive *archive);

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

// ---- Creating archives from a directory tree.

// A file of the tree that becomes a member.
struct PackSource {
	char name[PACK_NAME_LENGTH + 1]; // path relative to the tree, '/'-separated
	std::int64_t length;
};

// The archive about to be replaced, when it exists: its file, the
// directory holding it, and its name there.
struct ArchivePlace {
	struct stat file;
	struct stat directory;
	const char *name;
};

// Every regular file below the directory `path`, sorted by name in byte
// order (strcmp). The archive itself (`archive`, when it lies in the tree)
// is left out, and so are leftover temporary files, each with a note on
// standard error, and every entry whose path below the tree, or whose own
// name, matches one of the `exclude_count` shell patterns `excludes` ('*'
// matches '/' too): a directory left out is not entered, and `excluded`
// counts what the patterns left out. A symbolic link, a special file,
// another name of the archive, or a name that CheckMemberName refuses is a
// problem, told on standard error as it is met; after the walk the program
// ends when there was any. `archive` with no name stands for standard
// output: its file is left out, with a note, whatever its name. Holds no open directory per level,
// so depth is limited only by the length of a path. The array belongs to the caller.
PackSource *CollectPackSources(const char *path, const ArchivePlace *archive,
                               const char *const *excludes, int exclude_count, int *count,
                               int *excluded);

// The length of the archive these members make: header, data and
// directory. Stops adding once past INT32_MAX, so it cannot overflow.
std::int64_t PackArchiveLength(const PackSource *members, int count);

// Writes the whole archive to `out` (named `out_path` in messages): the
// header, each member's data in the given order, the directory. The members'
// files are opened again below `root` without following links; a file that
// changed since it was collected, or any read or write failure, ends the
// program. Returns the CRC of the directory written.
std::uint16_t WritePackArchive(int out, const char *out_path, int root, const char *root_path,
                               const PackSource *members, int count);
