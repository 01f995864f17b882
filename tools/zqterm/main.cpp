// zqterm: an interactive remote console for one game server, or, with -c,
// a runner of given commands that prints only the server's replies.
#include <getopt.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "huffman.h"
#include "line_input.h"
#include "messages.h"
#include "net_runtime.h"
#include "program.h"
#include "terminal_text.h"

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

// The commands given with -c, in order. With any, the program runs them in
// place of the session, and its standard output holds replies only.
static char **given_commands;
static int given_command_count;
// Where texts that are not replies go: standard output in the session,
// standard error in command mode.
static std::FILE *notes;

static const char QUIT_TEXT[] = "\nQUIT\n";

// Ends the program the way an interrupt does. Async-signal-safe. In command
// mode nothing is added to the replies, and the status says that not every
// command was answered.
[[noreturn]] static void Quit()
{
	RestoreTerminal();
	if (given_command_count > 0) {
		CloseToolSocket();
		_exit(1);
	}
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
				(void)std::fputs("*** timeout waiting for reply\n", notes);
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

// Sends the command line held in `command` (the prefix, the line and its
// zero: `message_length` bytes) and prints the replies.
static void SendCommand(const NetAddress &server, std::size_t message_length)
{
	// The code tables are built at the first command, so that a session
	// that sends nothing starts as fast as the other tools.
	if (huff_root == nullptr)
		BuildHuffTree();
	int frame_length = HuffCompress(command, static_cast<int>(message_length), frame);
	SendToServer(server, frame, static_cast<std::size_t>(frame_length));
	CollectReplies(server);
}

// A refused line counts as a command that got no answer.
static void RefuseTooLong(std::size_t limit)
{
	(void)std::fprintf(notes, "Command too long (at most %zu character%s): not sent\n", limit,
	                   limit == 1 ? "" : "s");
	unanswered = true;
}

// Sends each command given with -c in turn, each after the replies to the
// one before, then ends; the status tells whether every command was
// answered and every reply written.
[[noreturn]] static void RunGivenCommands(const NetAddress &server, std::size_t prefix_length)
{
	char *line = reinterpret_cast<char *>(command + prefix_length);
	std::size_t line_limit = sizeof(command) - prefix_length - 1;
	for (int i = 0; i < given_command_count; i++) {
		std::size_t length = std::strlen(given_commands[i]);
		if (length > line_limit) {
			RefuseTooLong(line_limit);
			continue;
		}
		if (length == 0)
			continue; // as an empty line in the session: nothing to send
		std::memcpy(line, given_commands[i], length + 1);
		SendCommand(server, prefix_length + length + 1);
	}
	bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
	CloseToolSocket();
	_exit(failed || unanswered ? 1 : 0);
}

static void PrintBanner()
{
	std::printf("ZQTERM %d.%d.%d\n", RCON_TOOLS_VERSION.major, RCON_TOOLS_VERSION.minor,
	            RCON_TOOLS_VERSION.patch);
}

static void PrintUsage(std::FILE *stream, const char *program)
{
	(void)std::fprintf(stream, "Usage: %s <address>[:port] <password>\n", program);
}

// Reads the options, which come before the address (an address never
// starts with '-'), and returns the index of the address. -h, --help and
// --version end the program; so does a usage error.
static int ReadOptions(int argc, char **argv)
{
	static const option LONG_OPTIONS[] = {
	    {"help", no_argument, nullptr, 'h'},
	    {"version", no_argument, nullptr, 'V'},
	    {nullptr, 0, nullptr, 0},
	};
	// At most one command for each argument.
	given_commands =
	    static_cast<char **>(std::calloc(static_cast<std::size_t>(argc), sizeof(char *)));
	if (given_commands == nullptr)
		FatalError("Out of memory");
	opterr = 0; // a bad option gets the usage line, as a missing argument does
	bool bad_option = false;
	int option;
	while ((option = getopt_long(argc, argv, "+c:h", LONG_OPTIONS, nullptr)) != -1) {
		switch (option) {
		case 'c': given_commands[given_command_count++] = optarg; break;
		case 'h':
			PrintBanner();
			PrintUsage(stdout, argv[0]);
			ExitAfterOutput(0);
		case 'V': PrintBanner(); ExitAfterOutput(0);
		default: bad_option = true; break;
		}
	}
	notes = given_command_count > 0 ? stderr : stdout;
	fatal_errors_to_stderr = given_command_count > 0;
	if (given_command_count == 0)
		PrintBanner();
	if (bad_option || argc - optind < 2) {
		PrintUsage(notes, argv[0]);
		std::exit(1);
	}
	return optind;
}

int main(int argc, char **argv)
{
	ReserveStandardDescriptors();
	// Messages echo the program name and arguments, and replies carry what
	// players typed: on a terminal they must not steer it.
	InitTerminalText();
	MakeTerminalSafe(argv[0], std::strlen(argv[0]), false);
	// The address and the password.
	char **arguments = argv + ReadOptions(argc, argv);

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
	(void)signal(SIGINT, OnInterrupt);
	(void)signal(SIGTERM, OnInterrupt);
	if (given_command_count > 0)
		RunGivenCommands(server, prefix_length);
	InitLineInput(argv[0]);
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
		if (length == LINE_TOO_LONG) {
			RefuseTooLong(static_cast<std::size_t>(line_limit));
			continue;
		}
		if (length == LINE_HAS_ZERO) {
			std::puts("Command holds a zero byte: not sent");
			unanswered = true;
			continue;
		}
		if (length > 0)
			SendCommand(server, prefix_length + static_cast<std::size_t>(length) + 1);
	}
}
