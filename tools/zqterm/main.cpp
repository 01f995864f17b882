// zqterm: an interactive remote console for one game server.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "huffman.h"
#include "messages.h"
#include "net_runtime.h"

constexpr int VERSION_MAJOR = 1, VERSION_MINOR = 2, VERSION_PATCH = 7;

// Prefix (OOB_HEADER, "rcon ", password, space), then the current line and its zero.
static unsigned char command[256];
// Outgoing frame, then each incoming datagram.
static unsigned char frame[65536];
// Each expanded reply.
static unsigned char message[MAX_MESSAGE_LENGTH];
static_assert(sizeof(frame) >= HuffFrameCapacity(sizeof(command)));

// Set around each blocking wait, after standard output was flushed: then an
// interrupt can end the program at once and nothing buffered is lost.
static volatile sig_atomic_t waiting;
// An interrupt that came outside a wait, for the next wait to act on.
static volatile sig_atomic_t quit_requested;

static const char QUIT_TEXT[] = "\nQUIT\n";

// Ends the program the way an interrupt does. Async-signal-safe.
[[noreturn]] static void Quit()
{
	ssize_t ignored = write(STDOUT_FILENO, QUIT_TEXT, sizeof(QUIT_TEXT) - 1);
	(void)ignored;
	CloseToolSocket();
	_exit(0);
}

static void OnInterrupt(int)
{
	(void)signal(SIGINT, SIG_DFL);
	(void)signal(SIGTERM, SIG_DFL);
	if (waiting)
		Quit();
	quit_requested = 1;
}

// Flushes what was printed and marks the start of a blocking wait.
static void BeginWait()
{
	(void)std::fflush(stdout);
	waiting = 1;
	if (quit_requested)
		Quit();
}

static void EndWait()
{
	waiting = 0;
}

// Prints every print message the server sends: the first within 5 seconds,
// each further one within 50 milliseconds of the last. A datagram from
// another sender does not count: the same wait starts again in full.
static void CollectReplies(const NetAddress &server)
{
	std::memset(message, 0, sizeof(message));
	bool first = true;
	for (;;) {
		BeginWait();
		bool ready = first ? WaitReadable(5, 0) : WaitReadable(0, 50000);
		EndWait();
		if (!ready) {
			if (first)
				std::puts("*** timeout waiting for reply");
			return;
		}
		ReceiveResult received = ReceiveFromServer(server, frame, MAX_MESSAGE_LENGTH);
		if (received.status == OTHER_SENDER)
			continue;
		if (received.status == RECEIVED) {
			int count = HuffExpand(frame, received.length, message, MAX_MESSAGE_LENGTH);
			if (count > MAX_MESSAGE_LENGTH)
				FatalError("Received oversized compressed data!");
			if (!CheckPrintMessage(message, count))
				FatalError("Invalid response received");
			std::printf("%.*s\n", PrintTextLength(message, count),
			            reinterpret_cast<const char *>(message + PRINT_TEXT_OFFSET));
		}
		first = false;
	}
}

int main(int argc, char **argv)
{
	std::printf("ZQTERM %d.%d.%d\n", VERSION_MAJOR, VERSION_MINOR, VERSION_PATCH);
	if (argc < 3) {
		std::printf("Usage: %s <address>[:port] <password>\n", argv[0]);
		return 1;
	}

	NetAddress server = ParseServerArgument(argv[1], GAME_SERVER_PORT);
	std::printf("Using address %s\n", AddressToText(server));

	// The prefix must leave room for at least one character of a command.
	std::size_t password_length = std::strlen(argv[2]);
	std::size_t prefix_length = RCON_PREFIX_LENGTH + password_length + 1;
	if (prefix_length >= sizeof(command) - 1)
		FatalError("Password too long (at most %zu characters)",
		           sizeof(command) - 2 - (RCON_PREFIX_LENGTH + 1));
	WriteRconPrefix(command);
	std::memcpy(command + RCON_PREFIX_LENGTH, argv[2], password_length);
	command[prefix_length - 1] = ' ';

	OpenToolSocket(true);
	BuildHuffTree();
	(void)signal(SIGINT, OnInterrupt);
	(void)signal(SIGTERM, OnInterrupt);
	std::puts("Use CTRL-C to exit");

	char *line = reinterpret_cast<char *>(command + prefix_length);
	int line_space = static_cast<int>(sizeof(command) - prefix_length);
	for (;;) {
		(void)std::fputs("RCON> ", stdout);
		BeginWait();
		char *read = std::fgets(line, line_space, stdin);
		EndWait();
		if (read == nullptr)
			Quit(); // end of input: the replies to the last command are in
		std::size_t length = std::strlen(line);
		if (length > 0 && line[length - 1] == '\n')
			line[--length] = 0;
		if (length == 0)
			continue;

		int message_length = static_cast<int>(prefix_length + length + 1);
		int frame_length = HuffCompress(command, message_length, frame);
		SendToServer(server, frame, static_cast<std::size_t>(frame_length));
		CollectReplies(server);
	}
}
