// zqterm's session: a prompt, a command line, its replies, until the end of
// input or an interrupt. With -q the same without the prompt and the words
// around the replies.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "line_input.h"
#include "zqterm.h"

static const char QUIT_TEXT[] = "\nQUIT\n";

// What the server sends while a line is read, above the line.
static void ShowArrivedReplies()
{
	PrintLateReplies(SetLineAside);
}

void RunCommandLines(std::size_t prefix_length, int (*next_line)(char *line, int limit))
{
	char *line = reinterpret_cast<char *>(command + prefix_length);
	int line_limit = static_cast<int>(sizeof(command) - prefix_length - 1);
	while (!server_done) {
		// What came late shows before the prompt; at the prompt of an
		// edited line, it shows above the line as it comes.
		PrintLateReplies(nullptr);
		if (!replies_only)
			ShowPrompt("RCON> ");
		BeginWait();
		int length = next_line(line, line_limit);
		EndWait();
		if (length == END_OF_INPUT)
			return;
		// A script must not take a failed read for every command answered.
		if (length == INPUT_FAILED) {
			Note("Unable to read standard input: %s\n", std::strerror(errno));
			run_failed = true;
			ExitAfterReplies(nullptr);
		}
		if (TakeLine(line, length, prefix_length))
			SendCommand(prefix_length,
			            prefix_length + static_cast<std::size_t>(length) + 1);
	}
}

void RunSession(std::size_t prefix_length)
{
	// With -q lines are read plainly: there is no prompt to edit them at.
	if (!quiet) {
		InitLineInput(program_name);
		std::puts("Use CTRL-C to exit");
	}
	WatchWhileReading(tool_socket, ShowArrivedReplies);
	RunCommandLines(prefix_length, ReadCommandLine);
	// At the end of input the session ends as an interrupt does (the
	// replies to the last command are in), but its exit status tells a
	// script whether every command was answered and every line of output
	// written.
	ExitAfterReplies(quiet ? nullptr : QUIT_TEXT);
}
