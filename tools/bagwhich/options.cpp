// bagwhich's command line: options anywhere, as getopt_long reads them.
#include <getopt.h>

#include <cstdio>
#include <cstring>

#include "bagwhich.h"
#include "util.h"

// Turns the command line into the globals the rest of the program reads. ReadOptions hands each
// option code to TakeOption through the table and gathers the other arguments into one array;
// SplitFolders then cuts the first of these into folders, and the rest become the asked names.
// ReadArguments has to run before the name index is started and the folders are added, since both
// depend on what it sets.
Order order = Order::NUMBERED;
bool all_sources;
bool shadowed;
bool json;
char **folders;
int folder_count;
char **asked;
int asked_count;

static const char PROGRAM[] = "bagwhich";
static const char USAGE[] = "Usage: bagwhich [options] <folders> [<name> ...]\n";

// The long-only options are numbered upwards from OPTION_VERSION, so that none shares a code with
// it or with another.
constexpr int OPTION_SHADOWED = OPTION_VERSION + 1;
constexpr int OPTION_JSON = OPTION_VERSION + 2;
constexpr int OPTION_ORDER = OPTION_VERSION + 3;

// The leading "-" makes getopt_long hand over other arguments in place, as code 1, so options may
// follow names; the ":" makes a missing value come back as ':' rather than '?'.
static const char SHORT_OPTIONS[] = "-:ah";
static const option LONG_OPTIONS[] = {
    {"all", no_argument, nullptr, 'a'},
    {"shadowed", no_argument, nullptr, OPTION_SHADOWED},
    {"json", no_argument, nullptr, OPTION_JSON},
    {"order", required_argument, nullptr, OPTION_ORDER},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, OPTION_VERSION},
    {nullptr, 0, nullptr, 0},
};

// Declared ahead because the table holds both functions, while TakeOption itself needs the table
// for its usage error.
[[noreturn]] static void Help();
static bool TakeOption(int code, char *value);
static const OptionTable options_table = {PROGRAM,      USAGE, SUITE_VERSION, SHORT_OPTIONS,
                                          LONG_OPTIONS, Help,  TakeOption};

static void Help()
{
	std::printf("%s"
	            "Tells which file a game loads for each name: a loose file below one of the\n"
	            "folders, or a member of one of their PACK archives. <folders> are separated\n"
	            "by ':' in the order the game adds them, the base folder first, each above\n"
	            "those before. Each name is printed with its source: '<name>\\t<source>'.\n"
	            "With no name, every name the folders supply, once, in byte order.\n"
	            "Options:\n"
	            "  -a, --all          every source that holds the name, the one loaded first\n"
	            "      --shadowed     with no name: only the names several sources hold,\n"
	            "                     each with all its sources\n"
	            "      --json         a JSON array instead\n"
	            "      --order numbered\n"
	            "                     in each folder its loose files, then pak0.pak, pak1.pak\n"
	            "                     ... up to the first missing number; names match exactly\n"
	            "                     (the default)\n"
	            "      --order sorted every *.pak of a folder by name ignoring case, then its\n"
	            "                     loose files; member names match ignoring case\n"
	            "  -h, --help         print this help and exit\n"
	            "      --version      print the version and exit\n"
	            "A name found nowhere, an unreadable folder, a damaged archive and a name an\n"
	            "archive holds twice are told on standard error, and make the exit status 1.\n",
	            USAGE);
	ExitAfterOutput(0);
}

// One of the program's own options; false for any other code.
static bool TakeOption(int code, char *value)
{
	switch (code) {
	case 'a': all_sources = true; return true;
	case OPTION_SHADOWED: shadowed = true; return true;
	case OPTION_JSON: json = true; return true;
	// A later --order replaces an earlier one; the value must match exactly, in lower case.
	case OPTION_ORDER:
		if (std::strcmp(value, "numbered") == 0)
			order = Order::NUMBERED;
		else if (std::strcmp(value, "sorted") == 0)
			order = Order::SORTED;
		else
			UsageError(options_table, "--order takes numbered or sorted, not \"%.64s\"",
			           value);
		return true;
	default: return false;
	}
}

// Splits the folders at each ':', in place.
static void SplitFolders(char *list)
{
	// A list of n bytes has at most n colons and so at most n + 1 folders: "a:b" gets room for 4
	// and fills 2.
	folders = ArgumentRoom(static_cast<int>(std::strlen(list)) + 1);
	for (char *start = list;;) {
		char *colon = std::strchr(start, ':');
		if (colon != nullptr)
			*colon = 0;
		// Tested after the cut, so an empty list, a colon at either end and two in a row, as in
		// "a::b", all end up here.
		if (*start == 0)
			UsageError(options_table, "an empty folder in <folders>");
		if (std::strlen(start) >= PATH_SIZE)
			UsageError(options_table, "a folder's path is longer than %zu bytes",
			           PATH_SIZE - 1);
		// The entry points into the list itself, whose text must therefore stay in place and
		// unchanged.
		folders[folder_count++] = start;
		if (colon == nullptr)
			break;
		start = colon + 1;
	}
}

void ReadArguments(int argc, char **argv)
{
	char **arguments = ArgumentRoom(argc);
	int count = ReadOptions(argc, argv, options_table, arguments);
	if (count == 0)
		UsageError(options_table, "no <folders> given");
	// The first argument is the folder list, so a count above 1 means names were given.
	if (shadowed && count > 1)
		UsageError(options_table,
		           "--shadowed lists the folders' names, and takes no <name>");
	// A longer name is no path a game could open, nor one an archive holds.
	for (int i = 1; i < count; i++)
		if (arguments[i][0] == 0)
			UsageError(options_table, "an empty <name>");
		else if (std::strlen(arguments[i]) >= PATH_SIZE)
			UsageError(options_table, "a <name> is longer than %zu bytes",
			           PATH_SIZE - 1);
	// The shadowed names are shown with all their sources, as -a shows them.
	all_sources = all_sources || shadowed;
	SplitFolders(arguments[0]);
	// With the folder list alone, asked_count is 0, which makes the report list every name instead
	// of looking some up.
	asked = arguments + 1;
	asked_count = count - 1;
}
