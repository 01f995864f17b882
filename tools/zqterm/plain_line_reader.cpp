// Command lines read plainly from standard input, as they come; and what
// a blank one is.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "line_input.h"
#include "program.h"

int watched_descriptor = -1;
void (*show_watched)();

void WatchWhileReading(int descriptor, void (*show)())
{
	watched_descriptor = descriptor;
	show_watched = show;
}

// The prompt shown for the line being read, null once it is read; and
// whether the prompt's line was ended for what shows after it.
static const char *pending_prompt;
static bool plain_aside;

void ShowPlainPrompt(const char *prompt)
{
	(void)std::fputs(prompt, stdout);
	pending_prompt = prompt;
}

void SetPlainLineAside()
{
	if (pending_prompt != nullptr && !plain_aside)
		(void)std::fputc('\n', stdout);
	plain_aside = true;
}

// Waits until standard input has something (or ends, or fails); what comes
// on the watched descriptor meanwhile, or has come, is shown, after the
// prompt's line and before the prompt again.
static void AwaitInput()
{
	while (watched_descriptor != -1) {
		pollfd ready[2] = {{STDIN_FILENO, POLLIN, 0}, {watched_descriptor, POLLIN, 0}};
		int count = poll(ready, 2, -1);
		if (count < 0 && errno == EINTR)
			continue;
		// What came first is shown first, also when the input has
		// ended meanwhile.
		if (count < 0 || ready[1].revents == 0)
			return;
		plain_aside = false;
		show_watched();
		if (plain_aside && pending_prompt != nullptr)
			(void)std::fputs(pending_prompt, stdout);
		plain_aside = false;
		(void)std::fflush(stdout);
	}
}

// What was read of standard input and not yet taken.
static unsigned char input[4096];
static std::size_t input_length, input_next;
// All of standard input, once KeepInput has read it; null until then.
static unsigned char *kept;
static std::size_t kept_length, kept_next;

// Commands for several servers fit in this many bytes.
constexpr std::size_t KEPT_LIMIT = std::size_t{1} << 20;

void KeepInput()
{
	kept = static_cast<unsigned char *>(std::malloc(KEPT_LIMIT));
	if (kept == nullptr) {
		(void)std::fputs("Out of memory\n", stderr);
		std::exit(1);
	}
	for (;;) {
		ssize_t got =
		    ReadWaiting(STDIN_FILENO, kept + kept_length, KEPT_LIMIT - kept_length);
		if (got < 0 && errno == EINTR)
			continue;
		if (got < 0) {
			(void)std::fprintf(stderr, "Unable to read standard input: %s\n",
			                   std::strerror(errno));
			std::exit(1);
		}
		if (got == 0)
			return;
		kept_length += static_cast<std::size_t>(got);
		if (kept_length == KEPT_LIMIT) {
			(void)std::fputs("More than 1 MiB of commands for several servers\n",
			                 stderr);
			std::exit(1);
		}
	}
}

void RewindInput()
{
	kept_next = 0;
}

// The next byte of standard input, EOF at its end, or INPUT_FAILED.
static int NextByte()
{
	if (kept != nullptr)
		return kept_next < kept_length ? kept[kept_next++] : EOF;
	if (input_next == input_length) {
		AwaitInput();
		ssize_t got;
		do
			got = ReadWaiting(STDIN_FILENO, input, sizeof(input));
		while (got < 0 && errno == EINTR);
		if (got <= 0)
			return got == 0 ? EOF : INPUT_FAILED;
		input_length = static_cast<std::size_t>(got);
		input_next = 0;
	}
	return input[input_next++];
}

static int ReadLine(char *line, int limit)
{
	int length = 0;
	bool too_long = false, has_zero = false;
	int c;
	while ((c = NextByte()) >= 0 && c != '\n') {
		has_zero = has_zero || c == 0;
		if (length < limit)
			line[length++] = static_cast<char>(c);
		else
			too_long = true;
	}
	if (c == INPUT_FAILED)
		return INPUT_FAILED;
	if (too_long)
		return LINE_TOO_LONG;
	if (has_zero)
		return LINE_HAS_ZERO;
	if (c == EOF && length == 0)
		return END_OF_INPUT;
	line[length] = 0;
	return length;
}

int ReadPlainLine(char *line, int limit)
{
	int length = ReadLine(line, limit);
	// Whatever the line turned out to be, its prompt is answered.
	pending_prompt = nullptr;
	return length;
}

bool IsBlankLine(const char *line, int length)
{
	for (int i = 0; i < length; i++)
		if (line[i] != ' ' && (line[i] < '\t' || line[i] > '\r'))
			return false;
	return true;
}
