// Command lines read plainly from standard input, as they come; and what
// a blank one is.
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "line_input.h"
#include "program.h"

// What was read of standard input and not yet taken.
static unsigned char input[4096];
static std::size_t input_length, input_next;

// The next byte of standard input, EOF at its end, or INPUT_FAILED.
static int NextByte()
{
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
