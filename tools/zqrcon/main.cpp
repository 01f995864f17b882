// zqrcon: sends one remote-administration command to a game server, or to
// each of the servers named in the servers file.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "format_bounded.h"
#include "messages.h"
#include "net_runtime.h"
#include "program.h"
#include "servers.h"
#include "terminal_text.h"
#include "zqrcon.h"

// The stored request; the whole datagram stays within 255 bytes.
static unsigned char request[256];
constexpr std::size_t REQUEST_LIMIT = 255;

// The password, copied off the command line at start so that the argument
// can be hidden from the process list before the name look-up.
static char password[REQUEST_LIMIT + 1];
static std::size_t password_length;

static NamedServer named[MOST_NAMED_SERVERS];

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

// zqrcon @name... [--] commands ...: the leading @names are the servers.
[[noreturn]] static void SendToNamedServers(char **operands, int count)
{
	int names = 0;
	while (names < count && NamesServer(operands[names]))
		names++;
	int words = names < count && std::strcmp(operands[names], "--") == 0 ? names + 1 : names;
	int found = FindNamedServers(operands, names, named);
	const char *shared = EnvironmentPassword();
	for (int i = 0; i < found; i++)
		if (named[i].password[0] == 0 && shared[0] == 0)
			FatalError("No password for @%s: add it to its line in %s, or set "
			           "ZQ_RCON_PASSWORD",
			           named[i].name, ServersFilePath());
	if (!SendablePassword(shared, std::strlen(shared)))
		FatalError("%s", PASSWORD_NOT_SENDABLE);

	// Every server is tried; each failure is told with its name.
	bool failed = false;
	OpenToolSocket(false);
	for (int i = 0; i < found; i++) {
		NamedServer &entry = named[i];
		const char *key = entry.password[0] != 0 ? entry.password : shared;
		std::size_t length =
		    BuildRequest(key, std::strlen(key), operands + words, count - words);
		ForgetPassword(entry);
		char why[MESSAGE_TEXT_SIZE];
		NetAddress server;
		ServerArgumentProblem problem =
		    ReadServerArgument(entry.address, GAME_SERVER_PORT, &server);
		if (found == 1 && problem != ARGUMENT_OK)
			ServerArgumentError(problem, entry.address);
		if (found == 1 && length == 0)
			FatalError("Command too long");
		if (problem != ARGUMENT_OK)
			DescribeServerArgumentProblem(problem, entry.address, why, sizeof(why));
		else if (length == 0)
			(void)FormatBounded(why, sizeof(why), "Command too long");
		if (problem != ARGUMENT_OK || length == 0) {
			(void)std::fflush(stdout);
			(void)std::fprintf(stderr, "%s: %s\n", entry.name, why);
			failed = true;
			continue;
		}
		if (found > 1)
			std::printf("%s: ", entry.name);
		std::printf("Using address %s\n", AddressToText(server));
		SendToServer(server, request, length);
	}
	std::memset(request, 0, sizeof(request));
	CloseToolSocket();
	ExitAfterOutput(failed ? 1 : 0);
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
	if (NamesServer(operands[0]))
		SendToNamedServers(operands, count);

	// With an address the word after it is the password, unless -E says
	// it is in the environment. Where the environment holds one and -E is
	// not given, a command word could go out as the password: refused.
	int words = 1;
	const char *key = EnvironmentPassword();
	if (!password_from_environment) {
		if (key[0] != 0)
			FatalError(
			    "ZQ_RCON_PASSWORD is set, but after an address comes the password: "
			    "nothing sent. Give -E before the address to send ZQ_RCON_PASSWORD "
			    "with every word after the address as the command, unset "
			    "ZQ_RCON_PASSWORD to give the password after the address, or name "
			    "the server as @name");
		key = operands[words++];
	}
	// A password too long for the request fails below as "Command too long";
	// its first REQUEST_LIMIT characters are enough to know that.
	password_length = strnlen(key, REQUEST_LIMIT);
	std::memcpy(password, key, password_length);
	if (!password_from_environment)
		HideArgument(operands[1]);
	if (!SendablePassword(password, password_length))
		FatalError("%s", PASSWORD_NOT_SENDABLE);

	NetAddress server = ParseServerArgument(operands[0], GAME_SERVER_PORT);
	std::printf("Using address %s\n", AddressToText(server));
	std::size_t length =
	    BuildRequest(password, password_length, operands + words, count - words);
	if (length == 0)
		FatalError("Command too long");

	OpenToolSocket(false);
	SendToServer(server, request, length);
	CloseToolSocket();
	ExitAfterOutput(0);
}
