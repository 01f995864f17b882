// bagpack's parts: the command line and the place the archive goes.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

#include "pack.h"

// The command line, once read.
extern bool replace_archive; // -f
extern char **exclusions;    // -x patterns, without a trailing '/'
extern int exclusion_count;
extern const char *archive_path;
extern const char *tree_path;
extern bool archive_to_output; // "-" names standard output
// -u edits the archive with the files of the tree, -d deletes members.
enum class Edit { NONE, UPDATE, DELETE };
extern Edit edit;
extern char **delete_patterns; // -d's patterns, as typed
extern int delete_pattern_count;

// Reads the options and arguments; a usage error ends the program.
void ReadArguments(int argc, char **argv);

// Ends the program when the file at the archive's path (`existing`, or
// nothing when there is none) may not be replaced: without -f nothing is,
// and even with it only an archive, an empty file or a symbolic link.
void RefuseToReplace(const struct stat *existing);

// Opens the directory the archive goes into and gives the archive's own
// name in it; ends the program when there is none.
int OpenArchiveDirectory(const char **base);

// Writes the archive to standard output, which must not be a terminal, and
// the summary to standard error; ends the program.
[[noreturn]] void PackToOutput();

// The tree's members, with what -x left out and the archive's length.
struct TreeMembers {
	int root; // the tree's directory, open
	PackSource *members;
	int count;
	int excluded;
	std::int64_t length;
};

// Opens the tree and collects its members (leaving out `archive`, see
// CollectPackSources); ends the program when the tree cannot be packed.
TreeMembers CollectTreeMembers(const ArchivePlace *archive);

// The summary bagscan would print of the archive written as `name` (shown
// by the terminal rule), with what -x left out and then `counts` (an
// edit's), to `stream`.
void PrintPackSummary(std::FILE *stream, const char *name, const TreeMembers &tree,
                      std::uint16_t crc, const char *counts);

// What the archive is written from, and the header CRC it got: the tree's
// files and, when an archive is edited, the members it keeps, with what
// the archive was when opened.
struct ArchiveWriting {
	int root;
	PackSource *members;
	int count;
	const PackArchive *kept;
	const struct stat *kept_opened;
	std::uint16_t crc;
};

// Writes the archive beside `base` in `directory` under a temporary name
// and renames it over the file there (`existing`, or none) only when
// complete and checked; a file there is replaced only when `replace` is
// set. Any failure ends the program, leaving the old file as it was.
void WriteArchiveInPlace(int directory, const char *base, const struct stat *existing, bool replace,
                         ArchiveWriting *writing);

// Ends the program once the summary is printed: with status 1 and a note
// that the archive was written when the summary could not be.
[[noreturn]] void ExitAfterArchiveSummary();

// bagpack -u and -d: edits the archive file at archive_path; ends the
// program.
[[noreturn]] void EditArchive();

// Ends the program, naming them, when the names of the `count` members
// (sorted by strcmp) cannot all be files below one directory: one is a
// directory above another ("a" and "a/b") or, where `folds_case`, two name
// one file or cross once their case is ignored.
void RefuseClashingNames(const PackSource *members, int count, bool folds_case);
