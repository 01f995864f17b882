// bagdiff's command line: options anywhere, as getopt_long reads them.
#include <getopt.h>

#include <cstdio>
#include <cstring>

#include "bagdiff.h"
#include "util.h"

const char *old_path;
const char *new_path;
bool quiet;

static const char PROGRAM[] = "bagdiff";
static const char USAGE[] = "Usage: bagdiff [options] <old.pak> <new.pak>\n";

// --json has no short letter, so it takes the code after OPTION_VERSION, which keeps the two apart
// in TakeOption.
constexpr int OPTION_JSON = OPTION_VERSION + 1;

// The leading '-' has getopt_long hand over each plain argument where it stands, so options may
// also follow the archives; the ':' keeps it from printing its own messages and tells a missing
// value from an unknown option.
static const char SHORT_OPTIONS[] = "-:qh";
static const option LONG_OPTIONS[] = {
    {"quiet", no_argument, nullptr, 'q'},
    {"json", no_argument, nullptr, OPTION_JSON},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, OPTION_VERSION},
    {nullptr, 0, nullptr, 0},
};

// Declared ahead because the table below points to both functions, while Help and TakeOption are
// defined after it.
[[noreturn]] static void Help();
static bool TakeOption(int code, char *value);
static const OptionTable options_table = {PROGRAM,      USAGE, SUITE_VERSION, SHORT_OPTIONS,
                                          LONG_OPTIONS, Help,  TakeOption};

static void Help()
{
	std::printf("%s"
	            "Tells how the members of two PACK archives differ, one line per member in\n"
	            "byte order of the name: '+ <name>' only in <new.pak>, '- <name>' only in\n"
	            "<old.pak>, 'M <name>' in both with different bytes. Either archive may be -,\n"
	            "read from standard input (a pipe through a temporary file).\n"
	            "Options:\n"
	            "  -q, --quiet    print nothing; the exit status tells\n"
	            "      --json     a JSON array of the changes instead\n"
	            "  -h, --help     print this help and exit\n"
	            "      --version  print the version and exit\n"
	            "The exit status is 0 when both hold the same members with the same bytes, 1\n"
	            "when they differ, 2 on trouble, told on standard error.\n",
	            USAGE);
	ExitAfterOutput(SAME);
}

// One of the program's own options; false for any other code.
static bool TakeOption(int code, char *)
{
	switch (code) {
	case 'q': quiet = true; return true;
	// Only a first choice of form: ReadArguments may still replace it once all options are read.
	case OPTION_JSON: form = &JSON_FORM; return true;
	default: return false;
	}
}

void ReadArguments(int argc, char **argv)
{
	char **arguments = ArgumentRoom(argc);
	int count = ReadOptions(argc, argv, options_table, arguments);
	// The count also picks the wording: 1 gives "two archives are compared, 1 given", 3 gives "two
	// archives are compared, not 3".
	if (count != 2)
		UsageError(options_table,
		           count < 2 ? "two archives are compared, %d given"
		                     : "two archives are compared, not %d",
		           count);
	old_path = arguments[0];
	new_path = arguments[1];
	// Standard input can be read through only once, so a second "-" would find nothing left for
	// the other archive.
	if (std::strcmp(old_path, "-") == 0 && std::strcmp(new_path, "-") == 0)
		UsageError(options_table, "standard input (-) holds one archive, not both");
	// Settled after the whole command line is read, so -q wins over --json in either order: "-q
	// --json" and "--json -q" both end with QUIET_FORM.
	if (quiet)
		form = &QUIET_FORM;
}
