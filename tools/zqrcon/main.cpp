// zqrcon: sends one remote-administration command to a game server.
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

int main(int argc, char **argv)
{
	ReserveStandardDescriptors();
	// Messages echo the program name and arguments: on a terminal they must
	// not steer it.
	InitTerminalText();
	MakeTerminalSafe(argv[0], std::strlen(argv[0]), false);
	std::printf("ZQRCON %d.%d.%d\n", RCON_TOOLS_VERSION.major, RCON_TOOLS_VERSION.minor,
	            RCON_TOOLS_VERSION.patch);
	// The words after the address, whatever they look like, are the
	// password and the command.
	char **operands = nullptr;
	int count = ReadToolArguments(argc, argv, "zqrcon",
	                              "<address>[:port] <password> commands ...", 2, -1, &operands);

	// A password too long for the request fails below as "Command too long";
	// its first REQUEST_LIMIT characters are enough to know that.
	password_length = strnlen(operands[1], REQUEST_LIMIT);
	std::memcpy(password, operands[1], password_length);
	HideArgument(operands[1]);
	if (!SendablePassword(password, password_length))
		FatalError("%s", PASSWORD_NOT_SENDABLE);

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

	OpenToolSocket(false);
	SendToServer(server, request, w);
	CloseToolSocket();
	ExitAfterOutput(0);
}
