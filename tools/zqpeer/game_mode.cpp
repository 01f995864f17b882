// Game mode: takes rcon requests, checks the password, answers with print messages.
#include <cstdio>
#include <cstring>

#include "format_bounded.h"
#include "huffman.h"
#include "messages.h"
#include "peer.h"
#include "terminal_text.h"

static unsigned char request[MAX_MESSAGE_LENGTH + 1];
static unsigned char answer[MAX_MESSAGE_LENGTH];
static unsigned char frame[HuffFrameCapacity(MAX_MESSAGE_LENGTH)];

// Sends one print message holding `text`, compressed unless told otherwise.
static void SendPrint(const NetAddress &to, const char *text)
{
	std::size_t text_length = std::strlen(text);
	if (text_length > MAX_MESSAGE_LENGTH - PRINT_TEXT_OFFSET - 1)
		text_length = MAX_MESSAGE_LENGTH - PRINT_TEXT_OFFSET - 1;
	std::memcpy(answer, OOB_HEADER, sizeof(OOB_HEADER));
	answer[4] = KIND_PRINT;
	std::memcpy(answer + PRINT_TEXT_OFFSET, text, text_length);
	std::size_t length = PRINT_TEXT_OFFSET + text_length + 1;
	answer[length - 1] = 0;

	if (peer_options.stored) {
		frame[0] = STORED_FRAME;
		std::memcpy(frame + 1, answer, length);
		SendToServer(to, frame, length + 1);
	} else {
		int frame_length = HuffCompress(answer, static_cast<int>(length), frame);
		SendToServer(to, frame, static_cast<std::size_t>(frame_length));
	}
}

// The text lines a small game server prints for a command; they point into
// `command`, at constant text or at `unknown`.
static int AnswerLines(const char *command, const char *lines[3], char *unknown,
                       std::size_t unknown_size)
{
	if (std::strcmp(command, "status") == 0) {
		lines[0] = "map: e1m1";
		lines[1] = "players: 2 active (8 max)";
		lines[2] = "uptime: 3 hours";
		return 3;
	}
	if (std::strncmp(command, "echo ", 5) == 0) {
		lines[0] = command + 5;
		return 1;
	}
	FormatBounded(unknown, unknown_size, "Unknown command \"%.200s\"", command);
	lines[0] = unknown;
	return 1;
}

bool HandleGameDatagram(const unsigned char *datagram, int length, const NetAddress &from)
{
	int count = HuffExpand(datagram, length, request, MAX_MESSAGE_LENGTH);
	const char *form = datagram[0] == STORED_FRAME ? "stored" : "compressed";
	unsigned char prefix[RCON_PREFIX_LENGTH];
	WriteRconPrefix(prefix);
	if (count > MAX_MESSAGE_LENGTH || count < RCON_PREFIX_LENGTH ||
	    std::memcmp(request, prefix, RCON_PREFIX_LENGTH) != 0) {
		std::printf("zqpeer: ignored %d bytes from %s (not an rcon request)\n", length,
		            AddressToText(from));
		return false;
	}
	request[count] = 0; // the request carries its own zero; this one guards a cut one

	char *password = reinterpret_cast<char *>(request + RCON_PREFIX_LENGTH);
	char *command = std::strchr(password, ' ');
	if (command != nullptr)
		*command++ = 0;
	else
		command = password + std::strlen(password);
	// Anyone can send text here; it must not steer the terminal of the log.
	static char shown[MAX_MESSAGE_LENGTH + 1];
	std::size_t shown_length = std::strlen(command);
	std::memcpy(shown, command, shown_length + 1);
	MakeTerminalSafe(shown, shown_length, false);
	std::printf("zqpeer: rcon from %s (%s frame, %d bytes): command \"%s\"\n",
	            AddressToText(from), form, length, shown);

	if (std::strcmp(password, peer_options.password) != 0) {
		std::printf("zqpeer: wrong password\n");
		SendPrint(from, "Bad rcon_password.");
		return true;
	}
	if (*command == 0)
		return true; // the password alone: nothing to run

	const char *lines[3];
	char unknown[256];
	int line_count = AnswerLines(command, lines, unknown, sizeof(unknown));
	for (int i = 0; i < line_count; i++) {
		if (i > 0)
			SleepMilliseconds(peer_options.delay_ms);
		SendPrint(from, lines[i]);
	}
	std::printf("zqpeer: answered with %d %s\n", line_count,
	            line_count == 1 ? "print message" : "print messages");
	return true;
}
