// zqrcon: sends one remote-administration command to a game server, or to
// each of the servers named in the servers file.
#include <cstdio>
#include <cstring>

#include "format_bounded.h"
#include "messages.h"
#include "net_runtime.h"
#include "program.h"
#include "server_list.h"
#include "terminal_text.h"
#include "zqrcon.h"

// The stored request; the whole datagram stays within 255 bytes.
static unsigned char request[256];
constexpr std::size_t REQUEST_LIMIT = 255;

// The password, copied off the command line at start so that the argument
// can be hidden from the process list before the name look-up.
static char password[REQUEST_LIMIT + 1];

// Appends one word and a space at w; false when it does not fit.
static bool AppendWord(std::size_t &w, const char *word, std::size_t length)
{
	if (w + length >= REQUEST_LIMIT)
		return false;
	std::memcpy(request + w, word, length);
	w += length;
	request[w++] = ' ';
	return true;
}

// The request for `key` and the command words; its length, or 0 when it
// does not fit.
static std::size_t BuildRequest(const char *key, std::size_t key_length, char *const *words,
                                int word_count)
{
	// Password and command words, each followed by a space; the last space
	// becomes the terminating zero.
	request[0] = STORED_FRAME;
	std::size_t w = 1 + WriteRconPrefix(request + 1);
	if (!AppendWord(w, key, key_length))
		return 0;
	for (int i = 0; i < word_count; i++)
		if (!AppendWord(w, words[i], std::strlen(words[i])))
			return 0;
	request[w - 1] = 0;
	return w;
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
	int count = ReadArguments(argc, argv, &operands);

	// The servers: the leading @names (a "--" may end them), or the address.
	int servers = 0;
	while (servers < count && NamesServer(operands[servers]))
		servers++;
	int words =
	    servers < count && std::strcmp(operands[servers], "--") == 0 ? servers + 1 : servers;
	// The password of the servers without one of their own: the
	// environment's for @names and with -E; otherwise the word after the
	// address. Where the environment holds one and -E is not given, a
	// command word could go out as the password: refused.
	const char *shared = EnvironmentPassword();
	if (servers == 0) {
		servers = words = 1;
		if (!password_from_environment) {
			if (shared[0] != 0)
				FatalError(
				    "ZQ_RCON_PASSWORD is set, but after an address comes the "
				    "password: nothing sent. Give -E before the address to send "
				    "ZQ_RCON_PASSWORD with every word after the address as the "
				    "command, unset ZQ_RCON_PASSWORD to give the password after "
				    "the address, or name the server as @name");
			// Copied first, so that the argument is hidden before the
			// name look-up; a password too long for the request fails as
			// "Command too long", and REQUEST_LIMIT characters tell that.
			std::size_t length = strnlen(operands[words], REQUEST_LIMIT);
			std::memcpy(password, operands[words], length);
			HideArgument(operands[words++]);
			shared = password;
		}
	}
	if (!SendablePassword(shared, std::strlen(shared)))
		FatalError("%s", PASSWORD_NOT_SENDABLE);
	ListServers(operands, servers, GAME_SERVER_PORT);
	for (int i = 0; i < listed_server_count; i++)
		if (PasswordFor(listed_servers[i], shared)[0] == 0)
			FatalError("No password for @%s: add it to its line in %s, or set "
			           "ZQ_RCON_PASSWORD",
			           listed_servers[i].label, ServersFilePath());

	// Every server is tried; each failure is told with its name.
	for (int i = 0; i < listed_server_count; i++) {
		const ListedServer &server = listed_servers[i];
		if (!server.reachable) {
			ServerFails(server, server.problem);
			continue;
		}
		const char *key = PasswordFor(server, shared);
		std::size_t length =
		    BuildRequest(key, strnlen(key, REQUEST_LIMIT), operands + words, count - words);
		// One server's address shows before the request is found too long.
		if (listed_server_count == 1)
			std::printf("Using address %s\n", AddressToText(server.address));
		if (length == 0) {
			ServerFails(server, "Command too long");
			continue;
		}
		if (listed_server_count > 1)
			std::printf("%s: Using address %s\n", server.label,
			            AddressToText(server.address));
		if (tool_socket == -1)
			OpenToolSocket(false);
		SendToServer(server.address, request, length);
	}
	ForgetListedPasswords();
	std::memset(password, 0, sizeof(password));
	std::memset(request, 0, sizeof(request));
	CloseToolSocket();
	ExitAfterOutput(listed_failed ? 1 : 0);
}
