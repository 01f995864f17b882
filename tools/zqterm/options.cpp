// zqterm's command line: the options before the address, the banner and
// the usage lines.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>

#include "format_bounded.h"
#include "program.h"
#include "servers.h"
#include "zqterm.h"

char **given_commands;
int given_command_count;
bool quiet;
bool replies_only;
long wait_ms = 50;
long timeout_seconds = 5;
long max_seconds = 30;
std::FILE *notes;
const char *program_name;
char *address_argument;
char *password_argument;
char **named_servers;
int named_count;
int password_terminal = -1;

// The values of -w, -t and --max-time as typed, checked once it is known
// where usage errors go.
static const char *wait_text, *timeout_text, *max_time_text;
// The usage lines with the program's name in them.
static char *usage;

// The specified usage line first; then every option, and the password that
// may be left out.
static const char USAGE[] = "Usage: %s <address>[:port] <password>\n"
                            "       %s [-q] [-c <command>]... [-w <ms>] [-t <seconds>]\n"
                            "          [--max-time=<seconds>] <address>[:port] [<password>]\n";

// The code of --max-time, which has no letter.
constexpr int OPTION_MAX_TIME = OPTION_VERSION + 1;
constexpr int OPTION_NO_MARKER = OPTION_VERSION + 2;

static const option LONG_OPTIONS[] = {
    {"quiet", no_argument, nullptr, 'q'},
    {"wait", required_argument, nullptr, 'w'},
    {"timeout", required_argument, nullptr, 't'},
    {"max-time", required_argument, nullptr, OPTION_MAX_TIME},
    {"no-marker", no_argument, nullptr, OPTION_NO_MARKER},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, OPTION_VERSION},
    {nullptr, 0, nullptr, 0},
};

static void PrintBanner()
{
	std::printf("ZQTERM %d.%d.%d\n", RCON_TOOLS_VERSION.major, RCON_TOOLS_VERSION.minor,
	            RCON_TOOLS_VERSION.patch);
}

static void Help()
{
	PrintBanner();
	(void)std::fputs(usage, stdout);
	(void)std::fputs(
	    "Sends each line typed at the \"RCON> \" prompt to the game server (default\n"
	    "port 26950) and prints every text the server sends back; CTRL-C or the end of\n"
	    "input ends the session. Options (before the address):\n"
	    "  -c <command>            send <command>, each after the replies to the one\n"
	    "                          before, instead of reading lines; repeatable\n"
	    "  -q, --quiet             read command lines from standard input, no prompt\n"
	    "  -w, --wait <ms>         the quiet gap that ends a reply (default 50)\n"
	    "      --no-marker         with -c or -q, end each reply after the quiet gap too,\n"
	    "                          sending no \"echo <word>\" after each command to mark\n"
	    "                          where its reply ends\n"
	    "  -t, --timeout <seconds> how long to wait for a first reply (default 5)\n"
	    "      --max-time <seconds>\n"
	    "                          how long one command's replies may go on (default 30\n"
	    "                          with -c or -q; no limit in a session unless given)\n"
	    "  -h, --help              print this help and exit\n"
	    "      --version           print the version and exit\n"
	    "With -c or -q standard output holds the replies only; all else goes to\n"
	    "standard error. The password: after the address, or, left out, from the\n"
	    "environment variable ZQ_RCON_PASSWORD, or else asked for at the terminal,\n"
	    "not shown as typed. It may hold no blank and no control character.\n"
	    "In place of the address and the password, @name takes both from the servers\n"
	    "file (see zqtools-servers(5)); with -c or -q, several @names (or a group) run\n"
	    "the commands on every server at once, each server's replies in one block in\n"
	    "the order given, each line after its name.\n"
	    "At a terminal, lines are edited; with ZQ_HISTORY naming a file (yours, mode\n"
	    "600) the session's lines are kept there for the next, at most ZQ_HISTSIZE\n"
	    "(default 500); a line typed with a leading blank is not kept.\n"
	    "The exit status is 1 when a command went unanswered or was refused, or output\n"
	    "could not be written.\n",
	    stdout);
	ExitAfterOutput(0);
}

// A bad option or a missing value is named, before the usage lines, by the
// command-line reader.
static bool TakeOption(int code, char *value)
{
	switch (code) {
	case 'c': given_commands[given_command_count++] = value; return true;
	case 'q': quiet = true; return true;
	case 'w': wait_text = value; return true;
	case 't': timeout_text = value; return true;
	case OPTION_MAX_TIME: max_time_text = value; return true;
	case OPTION_NO_MARKER: end_marker = false; return true;
	case OPTION_VERSION: PrintBanner(); ExitAfterOutput(0);
	default: return false;
	}
}

// The usage lines for `name`, in memory that lasts the run.
static char *UsageFor(const char *name)
{
	int length = FormatBounded(nullptr, 0, USAGE, name, name);
	auto size = static_cast<std::size_t>(length) + 1;
	auto *text = static_cast<char *>(std::malloc(size));
	if (text == nullptr)
		FatalError("Out of memory");
	(void)FormatBounded(text, size, USAGE, name, name);
	return text;
}

void ReadArguments(int argc, char **argv)
{
	program_name = argv[0];
	usage = UsageFor(program_name);
	// "+": the options stop at the address, so a password may start with '-'.
	OptionTable table = {program_name, usage, nullptr,   "+:c:qw:t:h",
	                     LONG_OPTIONS, Help,  TakeOption};
	// At most one command, or one other argument, for each argument.
	given_commands = ArgumentRoom(argc);
	char **operands = ArgumentRoom(argc);
	int count = ReadOptions(argc, argv, table, operands);
	replies_only = given_command_count > 0 || quiet;
	notes = replies_only ? stderr : stdout;
	fatal_errors_to_stderr = replies_only;
	if (!replies_only)
		PrintBanner();
	if (count < 1) {
		(void)std::fputs(usage, notes);
		std::exit(1);
	}
	table.usage_stream = notes;
	if (wait_text != nullptr)
		wait_ms = NumberOption(table, "-w", wait_text, 1, 60000);
	if (timeout_text != nullptr)
		timeout_seconds = NumberOption(table, "-t", timeout_text, 1, 3600);
	if (max_time_text != nullptr)
		max_seconds = NumberOption(table, "--max-time", max_time_text, 1, 86400);
	else if (!replies_only)
		max_seconds = 0; // a person at the session ends a reply without end
	if (count > 2 && !NamesServer(operands[0]))
		UsageError(table,
		           "unexpected argument \"%.64s\" after the password: commands go "
		           "with -c before the address",
		           operands[2]);
	// Servers by name: no password after them, and each of several gets
	// the commands of -c or -q.
	if (NamesServer(operands[0])) {
		for (int i = 1; i < count; i++)
			if (!NamesServer(operands[i]))
				UsageError(
				    table,
				    "\"%.64s\" after %.64s: a server named in the servers file "
				    "takes no password here, and commands go with -c",
				    operands[i], operands[0]);
		if (count > 1 && !replies_only)
			UsageError(table, "several servers take their commands with -c or -q");
		named_servers = operands;
		named_count = count;
		return;
	}
	address_argument = operands[0];
	password_argument = count > 1 ? operands[1] : nullptr;
	if (password_argument == nullptr && !HasEnvironmentPassword() &&
	    (password_terminal = OpenPasswordTerminal()) == -1)
		UsageError(table, "no password: give it after the address, set ZQ_RCON_PASSWORD, "
		                  "or run at a terminal to be asked for it");
}
