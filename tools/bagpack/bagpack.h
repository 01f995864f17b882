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
// by the terminal rule), with what -x left out, to `stream`.
void PrintPackSummary(std::FILE *stream, const char *name, const TreeMembers &tree,
                      std::uint16_t crc);
