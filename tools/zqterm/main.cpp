// zqterm: an interactive remote console for one game server, or, with -c,
// a runner of given commands that prints only the server's replies.
#include <cstdio>
#include <cstring>

#include "program.h"
#include "terminal_text.h"
#include "zqterm.h"

int main(int argc, char **argv)
{
	// Messages echo the program name and arguments, and replies carry what
	// players typed: on a terminal they must not steer it.
	InitTerminalText();
	MakeTerminalSafe(argv[0], std::strlen(argv[0]), false);
	// The address and the password.
	char **arguments = ReadArguments(argc, argv);

	// The prefix must leave room for at least one character of a command.
	// The password is copied first, so that the argument is hidden from the
	// process list before the name look-up.
	std::size_t password_length = std::strlen(arguments[1]);
	std::size_t prefix_length = RCON_PREFIX_LENGTH + password_length + 1;
	bool password_fits = prefix_length < sizeof(command) - 1;
	if (password_fits) {
		WriteRconPrefix(command);
		std::memcpy(command + RCON_PREFIX_LENGTH, arguments[1], password_length);
		command[prefix_length - 1] = ' ';
	}
	HideArgument(arguments[1]);

	NetAddress server = ParseServerArgument(arguments[0], GAME_SERVER_PORT);
	if (given_command_count == 0)
		std::printf("Using address %s\n", AddressToText(server));
	if (!password_fits)
		FatalError("Password too long (at most %zu characters)",
		           sizeof(command) - 2 - (RCON_PREFIX_LENGTH + 1));

	OpenToolSocket(true);
	CatchInterrupts();
	if (given_command_count > 0)
		RunGivenCommands(server, prefix_length);
	RunSession(server, prefix_length);
}
