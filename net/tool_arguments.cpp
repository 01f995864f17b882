// The command line of zqmquery and zqrcon: options only before the address,
// so that the words after it are taken as they stand and no option is ever
// looked up as a host name.
#include <getopt.h>

#include <cstdio>

#include "format_bounded.h"
#include "net_runtime.h"
#include "program.h"

// The usage line with the name the program was started by (which may be
// long: the whole of argv[0]).
static char usage[4200];

static const option LONG_OPTIONS[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, OPTION_VERSION},
    {nullptr, 0, nullptr, 0},
};

static void Help()
{
	std::printf("%s", usage);
	ExitAfterOutput(0);
}

// --version: the banner already said it.
static bool TakeOption(int code, char * /*value*/)
{
	if (code != OPTION_VERSION)
		return false;
	ExitAfterOutput(0);
}

int ReadToolArguments(int argc, char **argv, const char *program, const char *operands_text,
                      int least, int most, char ***operands)
{
	(void)FormatBounded(usage, sizeof(usage), "Usage: %s %s\n", argv[0], operands_text);
	const OptionTable table = {program, usage,      nullptr, "+:h",  LONG_OPTIONS,
	                           Help,    TakeOption, nullptr, argv[0]};
	*operands = ArgumentRoom(argc);
	int count = ReadOptions(argc, argv, table, *operands);
	if (count < least) {
		std::printf("%s", usage);
		ExitAfterOutput(1);
	}
	if (most >= 0 && count > most)
		UsageError(table, "unexpected argument \"%.64s\" after the address",
		           (*operands)[most]);
	return count;
}
