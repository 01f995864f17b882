// zqterm's command line: the options before the address, the banner, the
// usage line.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>

#include "program.h"
#include "zqterm.h"

char **given_commands;
int given_command_count;
std::FILE *notes;
const char *program_name;

// Set by a bad option or a missing value: the usage line follows.
static bool bad_option;

static void PrintBanner()
{
	std::printf("ZQTERM %d.%d.%d\n", RCON_TOOLS_VERSION.major, RCON_TOOLS_VERSION.minor,
	            RCON_TOOLS_VERSION.patch);
}

static void PrintUsage(std::FILE *stream)
{
	(void)std::fprintf(stream, "Usage: %s <address>[:port] <password>\n", program_name);
}

static void Help()
{
	PrintBanner();
	PrintUsage(stdout);
	ExitAfterOutput(0);
}

// A bad option gets the usage line once all are read, as too few arguments
// do, so it is taken here rather than reported on its own.
static bool TakeOption(int code, char *value)
{
	switch (code) {
	case 'c': given_commands[given_command_count++] = value; return true;
	case OPTION_VERSION: PrintBanner(); ExitAfterOutput(0);
	case '?':
	case ':': bad_option = true; return true;
	default: return false;
	}
}

static const option LONG_OPTIONS[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, OPTION_VERSION},
    {nullptr, 0, nullptr, 0},
};

char **ReadArguments(int argc, char **argv)
{
	program_name = argv[0];
	// "+": the options stop at the address, so a password may start with '-'.
	const OptionTable table = {"zqterm", "", nullptr, "+:c:h", LONG_OPTIONS, Help, TakeOption};
	// At most one command, or one other argument, for each argument.
	given_commands =
	    static_cast<char **>(std::calloc(static_cast<std::size_t>(argc), sizeof(char *)));
	char **operands =
	    static_cast<char **>(std::calloc(static_cast<std::size_t>(argc), sizeof(char *)));
	if (given_commands == nullptr || operands == nullptr)
		FatalError("Out of memory");
	int count = ReadOptions(argc, argv, table, operands);
	notes = given_command_count > 0 ? stderr : stdout;
	fatal_errors_to_stderr = given_command_count > 0;
	if (given_command_count == 0)
		PrintBanner();
	if (bad_option || count < 2) {
		PrintUsage(notes);
		std::exit(1);
	}
	return operands;
}
