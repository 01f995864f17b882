// bagextract's command line: options anywhere, as getopt_long reads them.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bagextract.h"
#include "util.h"

// Turns the command line into the global settings that the rest of the program reads.
// ReadArguments hands ReadOptions a table naming the accepted options and TakeOption, which
// records each one in these globals. Only when all options are in does it check -k against -f,
// split the remaining arguments into archive and patterns, and call PreparePatterns, which works
// from the finished globals.
Mode mode = Mode::EXTRACT;
bool replace_existing;
bool keep_existing;
bool quiet;
bool allow_overlap;
const char *target_path = ".";
const char *archive_path;
// Points into the arguments array, just past the archive's name, so it is not an allocation of its
// own.
char **patterns;
int pattern_count;
char **exclusions;
int exclusion_count;
// Every argument that is not an option, in order; kept for the run.
static char **arguments;

static const char PROGRAM[] = "bagextract";
static const char USAGE[] = "Usage: bagextract [options] <pakfile> [<pattern> ...]\n";

// A long option only: sharing data is what a damaged or hostile archive does.
constexpr int OPTION_ALLOW_OVERLAP = OPTION_VERSION + 1;
// TakeOption switches on these codes, so each must differ from the others and from the short
// letters.
constexpr int OPTION_IGNORE_CASE = OPTION_VERSION + 2;

// The leading '-' makes getopt_long hand over plain arguments in their place among the options,
// the ':' after it reports a missing value as ':' instead of '?', and a ':' after a letter means
// that option takes a value.
static const char SHORT_OPTIONS[] = "-:C:fkltpqx:h";
static const option LONG_OPTIONS[] = {
    {"directory", required_argument, nullptr, 'C'},
    {"force", no_argument, nullptr, 'f'},
    {"keep-existing", no_argument, nullptr, 'k'},
    {"list", no_argument, nullptr, 'l'},
    {"test", no_argument, nullptr, 't'},
    {"stdout", no_argument, nullptr, 'p'},
    {"quiet", no_argument, nullptr, 'q'},
    {"exclude", required_argument, nullptr, 'x'},
    {"ignore-case", no_argument, nullptr, OPTION_IGNORE_CASE},
    {"allow-overlap", no_argument, nullptr, OPTION_ALLOW_OVERLAP},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, OPTION_VERSION},
    {nullptr, 0, nullptr, 0},
};

[[noreturn]] static void Help();
// Declared ahead because the table needs its address, while its own usage errors need the table.
static bool TakeOption(int code, char *value);
static const OptionTable options_table = {PROGRAM,      USAGE, SUITE_VERSION, SHORT_OPTIONS,
                                          LONG_OPTIONS, Help,  TakeOption};

static void Help()
{
	// The text is itself the format string: a percent sign added to it must be doubled.
	std::printf(
	    "%s"
	    "Writes the members of a PACK archive, or those a pattern selects, below a\n"
	    "directory. A pattern is a shell wildcard matched against the whole member name\n"
	    "('*' matches '/' too); a pattern naming a directory selects what is below it.\n"
	    "A <pakfile> of - is read from standard input (a pipe through a temporary file).\n"
	    "Options:\n"
	    "  -C, --directory <dir>  write below <dir>, made when a member is about to be\n"
	    "                         written (default: the current directory)\n"
	    "  -f, --force            replace existing files\n"
	    "  -k, --keep-existing    leave existing files alone, without calling it a problem\n"
	    "  -l, --list             print the selected members' names, one per line\n"
	    "  -t, --test             say what extraction would do, against <dir> as it is\n"
	    "  -p, --stdout           write the selected members' bytes to standard output\n"
	    "  -q, --quiet            no line per member: problems and the summary only\n"
	    "                         (with -p, problems only)\n"
	    "  -x, --exclude <pattern>\n"
	    "                         leave out each member whose name, or a directory\n"
	    "                         above it, or the own name of either, matches the\n"
	    "                         shell pattern ('*' matches '/' too); repeatable\n"
	    "      --ignore-case      patterns and -x match names whatever the case of\n"
	    "                         their ASCII letters (MAPS/* takes maps/e1m1.bsp)\n"
	    "      --allow-overlap    take members whose data shares bytes with another\n"
	    "                         member's (a problem without this option)\n"
	    "  -h, --help             print this help and exit\n"
	    "      --version          print the version and exit\n"
	    "-l, -t and -p write no file. Problems go to standard error; the exit status is\n"
	    "1 when there was any.\n",
	    USAGE);
	ExitAfterOutput(0);
}

// Sets the mode; two different modes are a usage error.
static void SetMode(Mode chosen)
{
	// EXTRACT also stands for "none chosen yet", so -l -l passes, while -l -t finds LIST already
	// set and fails.
	if (mode != Mode::EXTRACT && mode != chosen)
		UsageError(options_table, "-l, -t and -p go one at a time");
	mode = chosen;
}

// Keeps a -x pattern.
static void AddExclusion(const char *pattern)
{
	if (*pattern == 0)
		UsageError(options_table, "-x takes a pattern, not an empty one");
	// Needs no bounds check: each -x uses up at least one element of argv and the program's name
	// is none, so at most argc - 1 slots fill.
	exclusions[exclusion_count++] = KeptExclusion(pattern);
}

// One of the program's own options; false for any other code.
static bool TakeOption(int code, char *value)
{
	switch (code) {
	case 'C':
		if (*value == 0)
			UsageError(options_table, "-C takes a directory, not an empty name");
		// Keeps the pointer, not a copy; a later -C replaces an earlier one.
		target_path = value;
		return true;
	case 'f': replace_existing = true; return true;
	case 'k': keep_existing = true; return true;
	case 'l': SetMode(Mode::LIST); return true;
	case 't': SetMode(Mode::TEST); return true;
	case 'p': SetMode(Mode::STDOUT); return true;
	case 'q': quiet = true; return true;
	case 'x': AddExclusion(value); return true;
	case OPTION_IGNORE_CASE: names_ignore_case = true; return true;
	case OPTION_ALLOW_OVERLAP: allow_overlap = true; return true;
	default: return false;
	}
}

void ReadArguments(int argc, char **argv)
{
	arguments =
	    static_cast<char **>(SafeMalloc(static_cast<std::size_t>(argc) * sizeof(char *)));
	// Must exist before ReadOptions runs, as AddExclusion writes into it.
	exclusions =
	    static_cast<char **>(SafeMalloc(static_cast<std::size_t>(argc) * sizeof(char *)));
	int count = ReadOptions(argc, argv, options_table, arguments);
	if (keep_existing && replace_existing)
		UsageError(options_table, "-k keeps existing files and -f replaces them: not both");
	// Must come before arguments[0] is read, which is unset when count is 0.
	if (count == 0)
		UsageError(options_table, "no <pakfile> given");
	archive_path = arguments[0];
	// Given "a.pak x y", count is 3 and two patterns remain; given "a.pak" alone, pattern_count is
	// 0 and nothing is read through patterns.
	patterns = arguments + 1;
	pattern_count = count - 1;
	PreparePatterns();
}
