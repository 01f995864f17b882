// zqrcon's command line: options only before the address, so that the words
// after it are taken as they stand and no option is ever looked up as a
// host name.
#include <getopt.h>

#include <cstdio>

#include "format_bounded.h"
#include "program.h"
#include "servers.h"
#include "zqrcon.h"

bool password_from_environment;

// The usage line of the first form, and all the forms, with the name the
// program was started by (which may be long: the whole of argv[0]).
static char usage[4200];
static char all_forms[12600];

static const option LONG_OPTIONS[] = {
    {"env-password", no_argument, nullptr, 'E'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, OPTION_VERSION},
    {nullptr, 0, nullptr, 0},
};

static void Help()
{
	std::printf("%s", usage);
	ExitAfterOutput(0);
}

static bool TakeOption(int code, char * /*value*/)
{
	switch (code) {
	case 'E': password_from_environment = true; return true;
	case OPTION_VERSION: ExitAfterOutput(0); // the banner has said it
	default: return false;
	}
}

int ReadArguments(int argc, char **argv, char ***operands)
{
	const char *name = argv[0];
	(void)FormatBounded(usage, sizeof(usage),
	                    "Usage: %s <address>[:port] <password> commands ...\n", name);
	(void)FormatBounded(all_forms, sizeof(all_forms),
	                    "%s       %s -E <address>[:port] commands ...\n"
	                    "       %s @name [@name]... [--] commands ...\n",
	                    usage, name, name);
	const OptionTable table = {"zqrcon", usage,      nullptr, "+:Eh", LONG_OPTIONS,
	                           Help,     TakeOption, nullptr, name};
	*operands = ArgumentRoom(argc);
	int count = ReadOptions(argc, argv, table, *operands);
	bool named = count > 0 && NamesServer((*operands)[0]);
	// With -E the password is not among the words after the address.
	if (count < (password_from_environment && !named ? 1 : 2)) {
		// A run in the first form gets its usage line alone, as it always
		// has; one that used another form sees them all.
		std::printf("%s", password_from_environment || named ? all_forms : usage);
		ExitAfterOutput(1);
	}
	if (password_from_environment && !named && EnvironmentPassword()[0] == 0)
		UsageError(table, "-E takes the password from ZQ_RCON_PASSWORD, which is not set");
	return count;
}
