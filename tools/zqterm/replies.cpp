// zqterm's replies: sending a command and printing what the server sends
// back; and the runner of the commands given with -c.
#include <cstdio>
#include <cstring>

#include "terminal_text.h"
#include "zqterm.h"

unsigned char command[256];
unsigned char frame[65536];
bool unanswered;

// Each expanded reply.
static unsigned char message[MAX_MESSAGE_LENGTH];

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

void SendCommand(const NetAddress &server, std::size_t message_length)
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
void RefuseTooLong(std::size_t limit)
{
	(void)std::fprintf(notes, "Command too long (at most %zu character%s): not sent\n", limit,
	                   limit == 1 ? "" : "s");
	unanswered = true;
}

// The status tells whether every command was answered and every reply
// written.
void RunGivenCommands(const NetAddress &server, std::size_t prefix_length)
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
	ExitAfterReplies(nullptr);
}
