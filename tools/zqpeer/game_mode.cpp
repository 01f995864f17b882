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
	int length = WritePrintMessage(answer, sizeof(answer), text);
	int frame_length = peer_options.stored ? WriteStoredFrame(answer, length, frame)
	                                       : HuffCompress(answer, length, frame);
	SendDatagram(to, frame, static_cast<std::size_t>(frame_length));
}

// The game's servers split a command into words at every byte up to and
// including space (so a carriage return ends a word too).
static bool Separates(char c)
{
	return static_cast<unsigned char>(c) <= ' ';
}

static char *SkipSeparators(char *text)
{
	while (*text != 0 && Separates(*text))
		text++;
	return text;
}

static char *WordEnd(char *text)
{
	while (*text != 0 && !Separates(*text))
		text++;
	return text;
}

// True when the first word of `text` is `word`.
static bool FirstWordIs(char *text, const char *word)
{
	std::size_t length = static_cast<std::size_t>(WordEnd(text) - text);
	return length == std::strlen(word) && std::memcmp(text, word, length) == 0;
}

// The words of `text` after the first, joined by single spaces, as echo
// prints them. Never longer than `text`.
static void JoinArguments(char *text, char *joined)
{
	std::size_t length = 0;
	char *word = SkipSeparators(WordEnd(text));
	while (*word != 0) {
		char *end = WordEnd(word);
		std::size_t word_length = static_cast<std::size_t>(end - word);
		if (length > 0)
			joined[length++] = ' ';
		std::memcpy(joined + length, word, word_length);
		length += word_length;
		word = SkipSeparators(end);
	}
	joined[length] = 0;
}

// The text lines a small game server prints for a command (its first word
// being the command's name); they point at constant text or into `line_text`,
// which holds at least as many bytes as the request.
static int AnswerLines(char *command, const char *lines[3], char *line_text, std::size_t line_size)
{
	if (FirstWordIs(command, "status")) {
		lines[0] = "map: e1m1";
		lines[1] = "players: 2 active (8 max)";
		lines[2] = "uptime: 3 hours";
		return 3;
	}
	if (FirstWordIs(command, "echo"))
		JoinArguments(command, line_text);
	else
		FormatBounded(line_text, line_size, "Unknown command \"%.*s\"",
		              static_cast<int>(WordEnd(command) - command), command);
	lines[0] = line_text;
	return 1;
}

// A server that never stops answering, for the clients' limits: numbered
// lines, -d ms apart, for as long as the peer may run.
static void AnswerWithoutEnd(const NetAddress &to)
{
	Deadline end = DeadlineAfter(peer_options.seconds, 0);
	std::printf("zqpeer: answering without end\n");
	(void)std::fflush(stdout);
	char line[32];
	for (long number = 1; DeadlineAfter(0, 0) < end; number++) {
		(void)FormatBounded(line, sizeof(line), "line %ld", number);
		SendPrint(to, line);
		SleepMilliseconds(peer_options.delay_ms);
	}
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

	// The first word is the password, the rest the command.
	char *password = SkipSeparators(reinterpret_cast<char *>(request + RCON_PREFIX_LENGTH));
	char *command = WordEnd(password);
	if (*command != 0)
		*command++ = 0;
	command = SkipSeparators(command);
	// Anyone can send text here; it must not steer the terminal of the log.
	static char shown[MAX_MESSAGE_LENGTH + 1];
	std::size_t shown_length = std::strlen(command);
	std::memcpy(shown, command, shown_length + 1);
	MakeTerminalSafe(shown, shown_length, false);
	std::printf("zqpeer: rcon from %s (%s frame, %d bytes): command \"%s\"\n",
	            AddressToText(from), form, length, shown);

	if (peer_options.refuse || std::strcmp(password, peer_options.password) != 0) {
		std::printf("zqpeer: wrong password\n");
		SendPrint(from, "Bad rcon_password.");
		return true;
	}
	if (*command == 0)
		return true; // the password alone: nothing to run

	if (peer_options.endless) {
		AnswerWithoutEnd(from);
		return true;
	}

	const char *lines[3];
	static char answer_text[MAX_MESSAGE_LENGTH];
	int line_count = AnswerLines(command, lines, answer_text, sizeof(answer_text));
	for (int i = 0; i < line_count; i++) {
		if (i > 0)
			SleepMilliseconds(peer_options.delay_ms);
		SendPrint(from, lines[i]);
	}
	std::printf("zqpeer: answered with %d %s\n", line_count,
	            line_count == 1 ? "print message" : "print messages");
	return true;
}
