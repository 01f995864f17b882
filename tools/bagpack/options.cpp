// bagpack's command line: options anywhere, as getopt_long reads them.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bagpack.h"
#include "pack.h"
#include "util.h"

// Turns the command line into the settings the rest of bagpack reads: the archive path, the tree
// or the delete patterns, the edit mode and the exclusions. ReadArguments hands options_table to
// ReadOptions, which gets TakeOption through it for the program's own options and fills the array
// of plain arguments. What those arguments mean depends on the edit mode, so they are counted and
// assigned only after the options are read.
bool replace_archive;
char **exclusions;
int exclusion_count;
const char *archive_path;
// Null under -d, where the arguments after the archive are patterns and no tree is read.
const char *tree_path;
bool archive_to_output;
Edit edit;
// Points into the kept arguments, past the archive path; set only under -d.
char **delete_patterns;
int delete_pattern_count;
// Every argument that is not an option, in order; kept for the run.
static char **arguments;

static const char PROGRAM[] = "bagpack";
static const char USAGE[] = "Usage: bagpack [options] <pakfile> <directory>\n";
static const char EDIT_USAGE[] = "       bagpack -u [options] <pakfile> <directory>\n"
                                 "       bagpack -d [options] <pakfile> <pattern>...\n";

// A long option only, as bagextract's.
constexpr int OPTION_IGNORE_CASE = OPTION_VERSION + 1;

// The leading '-' makes getopt_long return each plain argument in its place, as code 1, so options
// may follow paths. The ':' after it makes a missing value come back as ':' instead of '?', with
// no message from getopt itself.
static const char SHORT_OPTIONS[] = "-:fudx:h";
// With a null flag field getopt_long returns the last field, so --force and -f reach the same
// case. The all-zero entry ends the table.
static const option LONG_OPTIONS[] = {
    {"force", no_argument, nullptr, 'f'},
    {"update", no_argument, nullptr, 'u'},
    {"delete", no_argument, nullptr, 'd'},
    {"exclude", required_argument, nullptr, 'x'},
    {"ignore-case", no_argument, nullptr, OPTION_IGNORE_CASE},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, OPTION_VERSION},
    {nullptr, 0, nullptr, 0},
};

// Declared ahead because the table needs both functions, while the option code needs the table for
// its usage errors.
[[noreturn]] static void Help();
static bool TakeOption(int code, char *value);
static const OptionTable options_table = {PROGRAM,      USAGE, SUITE_VERSION, SHORT_OPTIONS,
                                          LONG_OPTIONS, Help,  TakeOption};

static void Help()
{
	// The whole text is a printf format, so a literal percent sign added to it must be doubled.
	std::printf(
	    "%s%s"
	    "Packs every regular file below <directory> into the new archive <pakfile>, in\n"
	    "name order, so the same tree always gives the same bytes. A <pakfile> of -\n"
	    "writes the archive to standard output (not a terminal) and the summary to\n"
	    "standard error.\n"
	    "With -u or -d the archive file <pakfile> is edited: it is replaced by the\n"
	    "archive plain packing makes of its members with the change, byte for byte,\n"
	    "and is left as it was on any failure.\n"
	    "Options:\n"
	    "  -f, --force              replace an existing archive (never another file)\n"
	    "  -u, --update             every file below <directory> becomes a member,\n"
	    "                           replacing the member of its name; the others stay\n"
	    "                           (a <pakfile> that does not exist is made)\n"
	    "  -d, --delete             the members whose name, or a directory above it,\n"
	    "                           matches a <pattern> ('*' matches '/' too) go; -x\n"
	    "                           keeps members, --ignore-case applies\n"
	    "  -x, --exclude <pattern>  leave out each file and directory whose path below\n"
	    "                           <directory>, or whose own name, matches the shell\n"
	    "                           pattern ('*' matches '/' too); repeatable\n"
	    "      --ignore-case        -x matches whatever the case of the ASCII letters\n"
	    "                           (-x '*.BAK' leaves out old.bak)\n"
	    "  -h, --help               print this help and exit\n"
	    "      --version            print the version and exit\n",
	    USAGE, EDIT_USAGE);
	ExitAfterOutput(0);
}

// Keeps a -x pattern.
static void AddExclusion(const char *pattern)
{
	if (*pattern == 0)
		UsageError(options_table, "-x takes a pattern, not an empty one");
	exclusions[exclusion_count++] = KeptExclusion(pattern);
}

// One of the program's own options; false for any other code.
static bool TakeOption(int code, char *value)
{
	switch (code) {
	case 'f': replace_archive = true; return true;
	case 'u':
	case 'd':
		// Repeating the same letter is accepted; after -u, a -d finds UPDATE set and ends in the
		// usage error.
		if (edit != Edit::NONE && edit != (code == 'u' ? Edit::UPDATE : Edit::DELETE))
			UsageError(options_table, "-u and -d cannot be given together");
		edit = code == 'u' ? Edit::UPDATE : Edit::DELETE;
		return true;
	case 'x': AddExclusion(value); return true;
	case OPTION_IGNORE_CASE: names_ignore_case = true; return true;
	default: return false;
	}
}

void ReadArguments(int argc, char **argv)
{
	arguments =
	    static_cast<char **>(SafeMalloc(static_cast<std::size_t>(argc) * sizeof(char *)));
	// One argv element yields at most one -x pattern, so argc slots suffice and AddExclusion needs
	// no bounds check. It must exist before ReadOptions runs.
	exclusions =
	    static_cast<char **>(SafeMalloc(static_cast<std::size_t>(argc) * sizeof(char *)));
	int count = ReadOptions(argc, argv, options_table, arguments);
	if (edit == Edit::DELETE && count < 2)
		UsageError(options_table, "-d takes <pakfile> and at least one <pattern>");
	if (edit != Edit::DELETE && count != 2)
		UsageError(options_table, "<pakfile> and <directory> expected, not %d %s", count,
		           count == 1 ? "argument" : "arguments");
	// Waits until every option is read, since --ignore-case may come after the -x it applies to.
	FoldPatterns(exclusions, exclusion_count);
	archive_path = arguments[0];
	tree_path = arguments[1];
	archive_to_output = std::strcmp(archive_path, "-") == 0;
	if (archive_to_output && edit != Edit::NONE)
		UsageError(options_table, "-%c edits an archive file; - is none",
		           edit == Edit::UPDATE ? 'u' : 'd');
	if (edit == Edit::DELETE) {
		tree_path = nullptr;
		delete_patterns = arguments + 1;
		// For "-d a.pak x y" count is 3, which leaves two patterns.
		delete_pattern_count = count - 1;
		for (int i = 0; i < delete_pattern_count; i++)
			if (*delete_patterns[i] == 0)
				UsageError(options_table, "-d takes patterns, not an empty one");
	}
}
