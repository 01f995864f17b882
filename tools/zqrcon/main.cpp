// zqrcon: sends one remote-administration command to a game server.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "format_bounded.h"
#include "messages.h"
#include "net_runtime.h"
#include "program.h"
#include "terminal_text.h"

// The stored request; the whole datagram stays within 255 bytes.
static unsigned char request[256];
constexpr std::size_t REQUEST_LIMIT = 255;

// The password, copied off the command line at start so that the argument
// can be hidden from the process list before the name look-up.
static char password[REQUEST_LIMIT + 1];
static std::size_t password_length;

// Appends one word and a space at w; ends the program when it does not fit.
static void AppendWord(std::size_t &w, const char *word, std::size_t length)
{
	if (w + length >= REQUEST_LIMIT)
		FatalError("Command too long");
	std::memcpy(request + w, word, length);
	w += length;
	request[w++] = ' ';
}

static const option LONG_OPTIONS[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, OPTION_VERSION},
    {nullptr, 0, nullptr, 0},
};

// The usage line with the name the program was started by.
static char usage[4200];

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

int main(int argc, char **argv)
{
	ReserveStandardDescriptors();
	// Messages echo the program name and arguments: on a terminal they must
	// not steer it.
	InitTerminalText();
	MakeTerminalSafe(argv[0], std::strlen(argv[0]), false);
	std::printf("ZQRCON %d.%d.%d\n", RCON_TOOLS_VERSION.major, RCON_TOOLS_VERSION.minor,
	            RCON_TOOLS_VERSION.patch);
	(void)FormatBounded(usage, sizeof(usage),
	                    "Usage: %s <address>[:port] <password> commands ...\n", argv[0]);
	// Options only before the address: the words after it, whatever they
	// look like, are the password and the command. An unknown option is
	// never taken for a host name to look up.
	const OptionTable table = {"zqrcon", usage,      nullptr, "+:h",  LONG_OPTIONS,
	                           Help,     TakeOption, nullptr, argv[0]};
	char **operands =
	    static_cast<char **>(std::calloc(static_cast<std::size_t>(argc), sizeof(char *)));
	if (operands == nullptr)
		FatalError("Out of memory");
	int count = ReadOptions(argc, argv, table, operands);
	if (count < 2) {
		std::printf("%s", usage);
		ExitAfterOutput(1);
	}

	// A password too long for the request fails below as "Command too long";
	// its first REQUEST_LIMIT characters are enough to know that.
	password_length = strnlen(operands[1], REQUEST_LIMIT);
	std::memcpy(password, operands[1], password_length);
	HideArgument(operands[1]);

	NetAddress server = ParseServerArgument(operands[0], GAME_SERVER_PORT);
	std::printf("Using address %s\n", AddressToText(server));

	// Password and command words, each followed by a space; the last space
	// becomes the terminating zero.
	request[0] = STORED_FRAME;
	std::size_t w = 1 + WriteRconPrefix(request + 1);
	AppendWord(w, password, password_length);
	for (int i = 2; i < count; i++)
		AppendWord(w, operands[i], std::strlen(operands[i]));
	request[w - 1] = 0;
	std::free(operands);

	OpenToolSocket(false);
	SendToServer(server, request, w);
	CloseToolSocket();
	ExitAfterOutput(0);
}
