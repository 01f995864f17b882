// zqterm's replies: sending a command and printing what the server sends
// back; and the runner of the commands given with -c.
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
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
HeldReplies *held_replies;

// Reply text: on standard output, or held back while servers given before
// this one are still answering. Held text past HELD_REPLIES_LIMIT is not
// kept: the run on this server ends, named.
static void Out(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void Out(const char *format, ...)
{
	// A line of a reply (at most a whole message) after a server's name.
	char line[MAX_MESSAGE_LENGTH + 64 + 4];
	va_list args;
	va_start(args, format);
	int formed = FormatBoundedV(line, sizeof(line), format, args);
	va_end(args);
	auto length =
	    static_cast<std::size_t>(formed >= 0 && formed < static_cast<int>(sizeof(line))
	                                 ? formed
	                                 : static_cast<int>(sizeof(line)) - 1);
	if (held_replies == nullptr) {
		(void)std::fwrite(line, 1, length, stdout);
		return;
	}
	HeldReplies &held = *held_replies;
	if (held.text == nullptr)
		held.text = static_cast<char *>(std::malloc(HELD_REPLIES_LIMIT));
	if (held.text == nullptr)
		FatalError("Out of memory");
	if (length <= HELD_REPLIES_LIMIT - held.length) {
		std::memcpy(held.text + held.length, line, length);
		held.length += length;
		return;
	}
	Note("*** more than %zu KiB of replies held while the servers before it answer: the "
	     "rest not shown, nothing more sent\n",
	     HELD_REPLIES_LIMIT / 1024);
	run_failed = true;
	server_done = true;
}

void Note(const char *format, ...)
{
	if (server_label != nullptr)
		(void)std::fprintf(notes, "%s: ", server_label);
	char text[MESSAGE_TEXT_SIZE];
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

void RepliesWithoutEnd()
{
	Note("*** replies still coming after %ld second%s: stopped\n", max_seconds,
	     max_seconds == 1 ? "" : "s");
	run_failed = true;
	server_done = replies_only;
}

// Prints the text of a print message, or acts on the refusal of the password.
static void PrintReply(char *text, int length)
{
	// The text carries what players typed: on a terminal it must not
	// steer it.
	if (RefusesPassword(text, length)) {
		PasswordRefused();
		if (replies_only)
			return;
	}
	MakeTerminalSafe(text, static_cast<std::size_t>(length), true);
	if (server_label == nullptr) {
		Out("%.*s\n", length, text);
		return;
	}
	// With several servers each line says whose it is.
	for (int start = 0;;) {
		const void *end =
		    std::memchr(text + start, '\n', static_cast<std::size_t>(length - start));
		int line_end = end != nullptr
		                   ? static_cast<int>(static_cast<const char *>(end) - text)
		                   : length;
		Out("%s: %.*s\n", server_label, line_end - start, text + start);
		if (end == nullptr || server_done)
			return;
		start = line_end + 1;
	}
}

long TakeDatagram(int length)
{
	int count = HuffExpand(frame, length, message, MAX_MESSAGE_LENGTH);
	if (count > MAX_MESSAGE_LENGTH) {
		ServerFails("Received oversized compressed data!");
		return -1;
	}
	if (!CheckPrintMessage(message, count)) {
		ServerFails("Invalid response received");
		return -1;
	}
	char *text = reinterpret_cast<char *>(message + PRINT_TEXT_OFFSET);
	int text_length = PrintTextLength(message, count);
	int line_start = 0;
	long marker = MarkerIn(text, text_length, &line_start);
	if (marker < 0)
		PrintReply(text, text_length);
	else if (line_start > 0) // the reply's last lines, and the marker in one
		PrintReply(text, line_start - 1);
	return marker;
}

bool marker_in_use;
// The number of the last marker sent, on any server.
static long marker_number;

void StartServer()
{
	server_done = false;
	marker_in_use = end_marker && replies_only;
}

void NoFirstReply()
{
	Note("*** timeout waiting for reply\n");
	run_failed = true;
}

void MarkerUnanswered()
{
	Note("*** no answer to the end marker (echo): replies end after %ld ms of quiet "
	     "from now on\n",
	     wait_ms);
	marker_in_use = false;
}

// Prints every print message the server sends: the first within the
// time-out, each further one within the quiet gap after the last (with the
// end marker: within the time-out, up to the marker's answer `marker`), and
// none past --max-time. A datagram from another sender is dropped and the
// wait goes on to the same deadline.
static void CollectReplies(long marker)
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
			NoFirstReply();
			return;
		}
		if (over) {
			RepliesWithoutEnd();
			return;
		}
		if (!ready && limit <= deadline)
			continue; // the limit has passed: reported at the top
		if (!ready) {
			if (marker >= 0)
				MarkerUnanswered();
			return;
		}
		ReceiveResult received = ReceiveFromServer(server, frame, MAX_MESSAGE_LENGTH);
		if (received.status == OTHER_SENDER)
			continue;
		long seen = received.status == RECEIVED ? TakeDatagram(received.length) : -1;
		if (server_done || (marker >= 0 && seen == marker))
			return;
		// An earlier command's marker, come late, is not this reply.
		if (seen >= 0)
			continue;
		first = false;
		deadline = marker >= 0 ? DeadlineAfter(timeout_seconds, 0)
		                       : DeadlineAfter(0, wait_ms * 1000);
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
		(void)TakeDatagram(received.length);
		if (server_done)
			return;
	}
}

// The marker's request: the prefix, "echo " and the word.
static unsigned char marker_request[sizeof(command) + 40];
static_assert(sizeof(frame) >= HuffFrameCapacity(sizeof(marker_request)));

// Compresses `length` bytes of `request` into the frame and sends it.
static void SendRequest(const unsigned char *request, std::size_t length)
{
	int frame_length = HuffCompress(request, static_cast<int>(length), frame);
	SendToServer(server, frame, static_cast<std::size_t>(frame_length));
}

long SendRequests(std::size_t prefix_length, std::size_t message_length)
{
	// The code tables are built at the first command, so that a session
	// that sends nothing starts as fast as the other tools.
	if (huff_root == nullptr)
		BuildHuffTree();
	SendRequest(command, message_length);
	if (!marker_in_use)
		return -1;
	std::size_t marker_length = WriteMarkerRequest(marker_request, sizeof(marker_request),
	                                               prefix_length, ++marker_number);
	// The marker is a request like any other: beside a password too long
	// for it, no server would take it.
	if (marker_length > sizeof(command)) {
		Note("*** the end marker (echo) does not fit beside the password: replies end "
		     "after %ld ms of quiet\n",
		     wait_ms);
		marker_in_use = false;
		return -1;
	}
	SendRequest(marker_request, marker_length);
	return marker_number;
}

void SendCommand(std::size_t prefix_length, std::size_t message_length)
{
	// What came after the last command's replies is not this one's.
	PrintLateReplies(nullptr);
	if (!server_done)
		CollectReplies(SendRequests(prefix_length, message_length));
}

bool TakeLine(const char *text, int length, std::size_t prefix_length)
{
	// The room for a line: the buffer less the prefix and the zero.
	std::size_t line_limit = sizeof(command) - prefix_length - 1;
	if (length == LINE_TOO_LONG ||
	    (length >= 0 && static_cast<std::size_t>(length) > line_limit)) {
		// A refused line counts as a command that got no answer.
		Note("Command too long (at most %zu character%s): not sent\n", line_limit,
		     line_limit == 1 ? "" : "s");
		run_failed = true;
		return false;
	}
	if (length == LINE_HAS_ZERO) {
		Note("Command holds a zero byte: not sent\n");
		run_failed = true;
		return false;
	}
	// An empty or blank line: nothing to send.
	if (IsBlankLine(text, length))
		return false;
	std::memmove(command + prefix_length, text, static_cast<std::size_t>(length));
	command[prefix_length + static_cast<std::size_t>(length)] = 0;
	return true;
}

int NextGivenCommand(char *line, int limit)
{
	static int next;
	if (next == given_command_count)
		return END_OF_INPUT;
	const char *given = given_commands[next++];
	std::size_t length = strnlen(given, static_cast<std::size_t>(limit) + 1);
	if (length > static_cast<std::size_t>(limit))
		return LINE_TOO_LONG;
	std::memcpy(line, given, length + 1);
	return static_cast<int>(length);
}
