// zqmquery's command line: the options before the masters, the banner and
// the help.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "format_bounded.h"
#include "program.h"
#include "zqmquery.h"

bool quiet, json;
long timeout_seconds = 5, retries;
std::FILE *notes = stdout;

// The usage line of a run without arguments; the help adds the options.
static char usage[4200];
static const char *timeout_text, *retries_text;

constexpr int OPTION_JSON = OPTION_VERSION + 1;

static const option LONG_OPTIONS[] = {
    {"quiet", no_argument, nullptr, 'q'},
    {"json", no_argument, nullptr, OPTION_JSON},
    {"timeout", required_argument, nullptr, 't'},
    {"retries", required_argument, nullptr, 'r'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, OPTION_VERSION},
    {nullptr, 0, nullptr, 0},
};
// "+": the options stop at the first master.
static const char SHORT_OPTIONS[] = "+:qt:r:h";

// -q and --json send the banner to standard error, so it is printed once the
// options are read, or before what ends the reading: the help, the version, a
// bad option. The options read by then decide where it goes.
static void PrintBanner()
{
	static bool printed;
	if (printed)
		return;
	printed = true;
	if (quiet || json) {
		notes = stderr;
		fatal_errors_to_stderr = true;
	}
	(void)std::fprintf(notes, "ZQMASTER QUERY %d.%d.%d\n", MASTER_QUERY_VERSION.major,
	                   MASTER_QUERY_VERSION.minor, MASTER_QUERY_VERSION.patch);
}

static void Help()
{
	PrintBanner();
	std::printf("%s", usage);
	std::printf(
	    "Asks each master server (default port 26900) for the game servers registered\n"
	    "with it; several are asked at once. A master may be @name, from the servers\n"
	    "file (see zqtools-servers(5)).\n"
	    "Options (before the masters):\n"
	    "  -q, --quiet             print the servers only, one address:port a line\n"
	    "      --json              print the servers as one JSON array, each with the\n"
	    "                          masters that listed it\n"
	    "  -t, --timeout <seconds> how long to wait for the answers (default 5)\n"
	    "  -r, --retries <count>   ask a silent master again, up to <count> more times\n"
	    "                          (default 0)\n"
	    "  -h, --help              print this help and exit\n"
	    "      --version           print the version and exit\n"
	    "With -q or --json everything but the servers goes to standard error. With\n"
	    "several masters the servers are merged in the masters' order, each once.\n"
	    "The exit status is 1 when any master failed.\n");
	ExitAfterOutput(0);
}

static bool TakeOption(int code, char *value)
{
	switch (code) {
	case 'q': quiet = true; return true;
	case OPTION_JSON: json = true; return true;
	case 't': timeout_text = value; return true;
	case 'r': retries_text = value; return true;
	case OPTION_VERSION: PrintBanner(); ExitAfterOutput(0); // the banner says it
	default: PrintBanner(); return false;                   // a usage error follows
	}
}

int ReadQueryArguments(int argc, char **argv, char ***arguments)
{
	(void)FormatBounded(usage, sizeof(usage),
	                    "Usage: %s <address>[:port]\n"
	                    "       %s [-q | --json] [-t <seconds>] [-r <count>] <master>...\n",
	                    argv[0], argv[0]);
	OptionTable table = {"zqmquery", usage,      nullptr, SHORT_OPTIONS, LONG_OPTIONS,
	                     Help,       TakeOption, nullptr, argv[0]};
	*arguments = ArgumentRoom(argc);
	int count = ReadOptions(argc, argv, table, *arguments);
	PrintBanner();
	if (count < 1) {
		// A run without arguments gets the usage line of the first form
		// alone, as it always has; one with options sees both forms.
		if (argc > 1)
			(void)std::fputs(usage, notes);
		else
			(void)std::fprintf(notes, "Usage: %s <address>[:port]\n", argv[0]);
		ExitAfterOutput(1);
	}
	if (timeout_text != nullptr)
		timeout_seconds = NumberOption(table, "-t", timeout_text, 1, 3600);
	if (retries_text != nullptr)
		retries = NumberOption(table, "-r", retries_text, 0, 100);
	if (count > MOST_MASTERS)
		UsageError(table, "more than %d masters", MOST_MASTERS);
	return count;
}
