// zqterm: an interactive remote console for one game server.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "huffman.h"
#include "line_input.h"
#include "messages.h"
#include "net_runtime.h"
#include "terminal_text.h"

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
// Set when a command got no answer; scripts see it in the exit status.
static bool unanswered;

static const char QUIT_TEXT[] = "\nQUIT\n";

// Ends the program the way an interrupt does. Async-signal-safe.
[[noreturn]] static void Quit()
{
	RestoreTerminal();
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

// At the end of input the session ends as an interrupt does, but its exit
// status tells a script whether every command was answered and every line
// of output written.
[[noreturn]] static void EndOfInput()
{
	bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
	if (write(STDOUT_FILENO, QUIT_TEXT, sizeof(QUIT_TEXT) - 1) !=
	    static_cast<ssize_t>(sizeof(QUIT_TEXT) - 1))
		failed = true;
	CloseToolSocket();
	_exit(failed || unanswered ? 1 : 0);
}

// Prints every print message the server sends: the first within 5 seconds,
// each further one within 50 milliseconds of the last. A datagram from
// another sender is dropped and the wait goes on to the same deadline.
static void CollectReplies(const NetAddress &server)
{
	std::memset(message, 0, sizeof(message));
	bool first = true;
	Deadline deadline = DeadlineAfter(5, 0);
	for (;;) {
		BeginWait();
		bool ready = WaitReadableUntil(deadline);
		EndWait();
		if (!ready) {
			if (first) {
				std::puts("*** timeout waiting for reply");
				unanswered = true;
			}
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
			// The text carries what players typed: on a terminal it must
			// not steer it.
			int length = PrintTextLength(message, count);
			char *text = reinterpret_cast<char *>(message + PRINT_TEXT_OFFSET);
			MakeTerminalSafe(text, static_cast<std::size_t>(length), true);
			std::printf("%.*s\n", length, text);
		}
		first = false;
		deadline = DeadlineAfter(0, 50000);
	}
}

int main(int argc, char **argv)
{
	std::printf("ZQTERM %d.%d.%d\n", VERSION_MAJOR, VERSION_MINOR, VERSION_PATCH);
	if (argc >= 2 && std::strcmp(argv[1], "--version") == 0)
		return std::fflush(stdout) == 0 ? 0 : 1;
	bool help = argc >= 2 && IsHelpOption(argv[1]);
	if (argc < 3 || help) {
		std::printf("Usage: %s <address>[:port] <password>\n", argv[0]);
		return help && std::fflush(stdout) == 0 ? 0 : 1;
	}

	// The prefix must leave room for at least one character of a command.
	// The password is copied first, so that the argument is hidden from the
	// process list before the name look-up.
	std::size_t password_length = std::strlen(argv[2]);
	std::size_t prefix_length = RCON_PREFIX_LENGTH + password_length + 1;
	bool password_fits = prefix_length < sizeof(command) - 1;
	if (password_fits) {
		WriteRconPrefix(command);
		std::memcpy(command + RCON_PREFIX_LENGTH, argv[2], password_length);
		command[prefix_length - 1] = ' ';
	}
	HideArgument(argv[2]);

	NetAddress server = ParseServerArgument(argv[1], GAME_SERVER_PORT);
	std::printf("Using address %s\n", AddressToText(server));
	if (!password_fits)
		FatalError("Password too long (at most %zu characters)",
		           sizeof(command) - 2 - (RCON_PREFIX_LENGTH + 1));

	OpenToolSocket(true);
	InitTerminalText();
	InitLineInput(argv[0]);
	(void)signal(SIGINT, OnInterrupt);
	(void)signal(SIGTERM, OnInterrupt);
	std::puts("Use CTRL-C to exit");

	char *line = reinterpret_cast<char *>(command + prefix_length);
	// The room for a line: the buffer less the prefix and the zero.
	int line_limit = static_cast<int>(sizeof(command) - prefix_length - 1);
	for (;;) {
		ShowPrompt("RCON> ");
		BeginWait();
		int length = ReadCommandLine(line, line_limit);
		EndWait();
		if (length == END_OF_INPUT)
			EndOfInput(); // the replies to the last command are in
		// A refused line counts as a command that got no answer.
		if (length == LINE_TOO_LONG) {
			std::printf("Command too long (at most %d character%s): not sent\n",
			            line_limit, line_limit == 1 ? "" : "s");
			unanswered = true;
			continue;
		}
		if (length == LINE_HAS_ZERO) {
			std::puts("Command holds a zero byte: not sent");
			unanswered = true;
			continue;
		}
		if (length == 0)
			continue;

		// The code tables are built at the first command, so that a session
		// that sends nothing starts as fast as the other tools.
		if (huff_root == nullptr)
			BuildHuffTree();
		int message_length = static_cast<int>(prefix_length) + length + 1;
		int frame_length = HuffCompress(command, message_length, frame);
		SendToServer(server, frame, static_cast<std::size_t>(frame_length));
		CollectReplies(server);
	}
}
