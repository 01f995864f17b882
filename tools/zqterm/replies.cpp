// zqterm's replies: sending a command and printing what the server sends
// back; and the runner of the commands given with -c.
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "format_bounded.h"
#include "line_input.h"
#include "terminal_text.h"
#include "zqterm.h"

unsigned char command[256];
unsigned char frame[65536];
bool run_failed;
bool server_done;
NetAddress server;
const char *server_label;

void Note(const char *format, ...)
{
	if (server_label != nullptr)
		(void)std::fprintf(notes, "%s: ", server_label);
	char text[1024];
	va_list args;
	va_start(args, format);
	(void)FormatBoundedV(text, sizeof(text), format, args);
	va_end(args);
	(void)std::fputs(text, notes);
}

// A reply that breaks the rules ends the run; with several servers, the
// run on this one, the others going on.
static void ServerFails(const char *what)
{
	if (server_label == nullptr)
		FatalError("%s", what);
	Note("%s\n", what);
	run_failed = true;
	server_done = true;
}

// Each expanded reply.
static unsigned char message[MAX_MESSAGE_LENGTH];

// True for the text the game's servers send for a wrong password, with or
// without its line end.
static bool RefusesPassword(const char *text, int length)
{
	static const char REFUSAL[] = "Bad rcon_password.";
	constexpr int REFUSAL_LENGTH = sizeof(REFUSAL) - 1;
	return (length == REFUSAL_LENGTH ||
	        (length == REFUSAL_LENGTH + 1 && text[REFUSAL_LENGTH] == '\n')) &&
	       std::memcmp(text, REFUSAL, REFUSAL_LENGTH) == 0;
}

// With -c or -q a refused password ends the run before anything more is
// sent: every further command would be refused too. The session prints it
// as any reply, for the person who typed the password to see.
static void PasswordRefused()
{
	run_failed = true;
	if (!replies_only)
		return;
	Note("*** the server refused the password\n");
	server_done = true;
}

// Replies that go on past --max-time end a run with -c or -q; in the
// session, where the limit applies only when given, the prompt returns.
static void RepliesWithoutEnd()
{
	Note("*** replies still coming after %ld second%s: stopped\n", max_seconds,
	     max_seconds == 1 ? "" : "s");
	run_failed = true;
	server_done = replies_only;
}

// Prints the text of a print message, or acts on the refusal of the password.
static void PrintReply(int count)
{
	// The text carries what players typed: on a terminal it must not
	// steer it.
	int length = PrintTextLength(message, count);
	char *text = reinterpret_cast<char *>(message + PRINT_TEXT_OFFSET);
	if (RefusesPassword(text, length)) {
		PasswordRefused();
		if (replies_only)
			return;
	}
	MakeTerminalSafe(text, static_cast<std::size_t>(length), true);
	if (server_label == nullptr) {
		std::printf("%.*s\n", length, text);
		return;
	}
	// With several servers each line says whose it is.
	for (int start = 0;;) {
		const void *end =
		    std::memchr(text + start, '\n', static_cast<std::size_t>(length - start));
		int line_end = end != nullptr
		                   ? static_cast<int>(static_cast<const char *>(end) - text)
		                   : length;
		std::printf("%s: %.*s\n", server_label, line_end - start, text + start);
		if (end == nullptr)
			return;
		start = line_end + 1;
	}
}

// Expands and prints the datagram just received, of `length` bytes.
static void PrintDatagram(int length)
{
	int count = HuffExpand(frame, length, message, MAX_MESSAGE_LENGTH);
	if (count > MAX_MESSAGE_LENGTH)
		ServerFails("Received oversized compressed data!");
	else if (!CheckPrintMessage(message, count))
		ServerFails("Invalid response received");
	else
		PrintReply(count);
}

// Prints every print message the server sends: the first within the
// time-out, each further one within the quiet gap after the last, and none
// past --max-time. A datagram from another sender is dropped and the wait
// goes on to the same deadline.
static void CollectReplies()
{
	std::memset(message, 0, sizeof(message));
	bool first = true;
	Deadline deadline = DeadlineAfter(timeout_seconds, 0);
	Deadline limit = max_seconds > 0 ? DeadlineAfter(max_seconds, 0) : LLONG_MAX;
	for (;;) {
		// The clock is looked at before each wait: a server that never
		// pauses keeps every wait ready.
		bool over = DeadlineAfter(0, 0) >= limit;
		bool ready = false;
		if (!over) {
			BeginWait();
			ready = WaitReadableUntil(deadline < limit ? deadline : limit);
			EndWait();
		}
		if (!ready && first) {
			Note("*** timeout waiting for reply\n");
			run_failed = true;
			return;
		}
		if (over) {
			RepliesWithoutEnd();
			return;
		}
		if (!ready && limit <= deadline)
			continue; // the limit has passed: reported at the top
		if (!ready)
			return;
		ReceiveResult received = ReceiveFromServer(server, frame, MAX_MESSAGE_LENGTH);
		if (received.status == OTHER_SENDER)
			continue;
		if (received.status == RECEIVED)
			PrintDatagram(received.length);
		if (server_done)
			return;
		first = false;
		deadline = DeadlineAfter(0, wait_ms * 1000);
	}
}

void PrintLateReplies(void (*before_first)())
{
	// A bound on each call, so that a flood cannot hold up the caller; what
	// is left waits for the next call.
	for (int i = 0; i < LATE_REPLIES_AT_ONCE; i++) {
		ReceiveResult received = ReceiveFromServer(server, frame, MAX_MESSAGE_LENGTH);
		if (received.status == NOTHING)
			return;
		if (received.status == OTHER_SENDER)
			continue;
		if (before_first != nullptr) {
			before_first();
			before_first = nullptr;
		}
		std::memset(message, 0, sizeof(message));
		PrintDatagram(received.length);
		if (server_done)
			return;
	}
}

void SendCommand(std::size_t message_length)
{
	// What came after the last command's replies is not this one's.
	PrintLateReplies(nullptr);
	if (server_done)
		return;
	// The code tables are built at the first command, so that a session
	// that sends nothing starts as fast as the other tools.
	if (huff_root == nullptr)
		BuildHuffTree();
	int frame_length = HuffCompress(command, static_cast<int>(message_length), frame);
	SendToServer(server, frame, static_cast<std::size_t>(frame_length));
	CollectReplies();
}

// A refused line counts as a command that got no answer.
void RefuseTooLong(std::size_t limit)
{
	Note("Command too long (at most %zu character%s): not sent\n", limit,
	     limit == 1 ? "" : "s");
	run_failed = true;
}

void RunGivenCommands(std::size_t prefix_length)
{
	char *line = reinterpret_cast<char *>(command + prefix_length);
	std::size_t line_limit = sizeof(command) - prefix_length - 1;
	for (int i = 0; i < given_command_count && !server_done; i++) {
		std::size_t length = std::strlen(given_commands[i]);
		if (length > line_limit) {
			RefuseTooLong(line_limit);
			continue;
		}
		// As an empty or blank line in the session: nothing to send.
		if (IsBlankLine(given_commands[i], static_cast<int>(length)))
			continue;
		std::memcpy(line, given_commands[i], length + 1);
		SendCommand(prefix_length + length + 1);
	}
}
