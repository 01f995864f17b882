// Command lines read plainly from standard input, as they come; and what
// a blank one is.
#include <cstdio>

#include "line_input.h"

int ReadPlainLine(char *line, int limit)
{
	int length = 0;
	bool too_long = false, has_zero = false;
	int c;
	while ((c = std::getc(stdin)) != EOF && c != '\n') {
		has_zero = has_zero || c == 0;
		if (length < limit)
			line[length++] = static_cast<char>(c);
		else
			too_long = true;
	}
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
