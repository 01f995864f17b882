// zqterm: an interactive remote console for one game server, or, with -c
// or -q, a runner of commands that prints only the server's replies.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "program.h"
#include "server_list.h"
#include "terminal_text.h"
#include "zqterm.h"

int main(int argc, char **argv)
{
	ReserveStandardDescriptors();
	// Messages echo the program name and arguments, and replies carry what
	// players typed: on a terminal they must not steer it.
	InitTerminalText();
	MakeTerminalSafe(argv[0], std::strlen(argv[0]), false);
	ReadArguments(argc, argv);
	// With -c or -q the replies are the product; a session's prompt is for
	// a person to see.
	if (replies_only && ClosedAtStart(STDOUT_FILENO))
		FatalError(CLOSED_OUTPUT, "each reply");
	if (replies_only && end_marker)
		MakeMarkerWord();
	if (named_count > 0)
		RunNamedServers();

	// The password is copied first, so that the argument is hidden from the
	// process list before the name look-up. Left out, it comes from the
	// environment or else from the terminal, asked for once the address
	// is known to be good.
	// Room for more than a password that fits, to tell one too long.
	static char password[sizeof(command) + 1];
	std::size_t prefix_length = 0;
	if (password_argument != nullptr) {
		prefix_length = WritePrefix(password_argument);
		HideArgument(password_argument);
	} else if (password_terminal == -1) {
		PasswordFromEnvironment(password, sizeof(password));
		prefix_length = WritePrefix(password);
	}

	ListServers(&address_argument, 1, GAME_SERVER_PORT);
	server = listed_servers[0].address;
	if (!replies_only)
		std::printf("Using address %s\n", AddressToText(server));
	CatchSignals();
	if (password_terminal != -1) {
		PromptPassword(password_terminal, password, sizeof(password));
		prefix_length = WritePrefix(password);
	}
	std::memset(password, 0, sizeof(password));
	CheckPrefixLength(prefix_length);

	OpenToolSocket(true);
	StartServer();
	if (given_command_count == 0)
		RunSession(prefix_length);
	RunCommandLines(prefix_length, NextGivenCommand);
	// The status tells whether every command was answered and every reply
	// written.
	ExitAfterReplies(nullptr);
}
