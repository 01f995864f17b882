// Command lines read plainly from standard input, as they come; and what
// a blank one is.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "line_input.h"
#include "program.h"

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

int ReadPlainLine(char *line, int limit)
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

bool IsBlankLine(const char *line, int length)
{
	for (int i = 0; i < length; i++)
		if (line[i] != ' ' && (line[i] < '\t' || line[i] > '\r'))
			return false;
	return true;
}
