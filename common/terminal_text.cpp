// Showing outside text on a terminal without letting it steer the terminal.
#include "terminal_text.h"

#include <unistd.h>

#include <clocale>
#include <cstring>
#include <cwchar>
#include <cwctype>

// Set by InitTerminalText; a pipe or file gets every byte unchanged.
static bool terminal_output;

void InitTerminalText()
{
	terminal_output = isatty(STDOUT_FILENO) == 1;
	// Only a terminal needs the locale; scripts do not pay for loading it.
	if (terminal_output)
		(void)std::setlocale(LC_CTYPE, "");
}

bool TerminalOutput()
{
	return terminal_output;
}

void ReplaceUnprintable(char *text, std::size_t length, bool keep_line_breaks)
{
	std::mbstate_t state{};
	std::size_t at = 0;
	while (at < length) {
		if (keep_line_breaks && (text[at] == '\n' || text[at] == '\t')) {
			at++;
			continue;
		}
		wchar_t character;
		std::size_t size = std::mbrtowc(&character, text + at, length - at, &state);
		if (size == static_cast<std::size_t>(-1) || size == static_cast<std::size_t>(-2)) {
			// An invalid or cut sequence: one '?' for its first byte, then
			// start afresh at the next byte.
			text[at++] = '?';
			state = std::mbstate_t{};
			continue;
		}
		if (size == 0)
			size = 1; // a zero byte is not printable either
		if (!std::iswprint(static_cast<std::wint_t>(character)))
			std::memset(text + at, '?', size);
		at += size;
	}
}

void MakeTerminalSafe(char *text, std::size_t length, bool keep_line_breaks)
{
	if (terminal_output)
		ReplaceUnprintable(text, length, keep_line_breaks);
}
