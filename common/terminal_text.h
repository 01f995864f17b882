// Text from outside (server replies, archive member names) shown on a
// terminal: characters the terminal would act on are shown as '?' instead.
#pragma once

#include <cstddef>

// Looks once whether standard output is a terminal and, only then, takes the
// character set from the user's locale. Call before printing outside text.
void InitTerminalText();

// True when InitTerminalText found standard output to be a terminal.
bool TerminalOutput();

// Replaces in place every byte of a character that is not printable in the
// current locale (invalid sequences included), or that is an invisible
// format character such as a bidirectional override, with '?'; line feed
// and tab stay when keep_line_breaks is set. The length never changes.
void ReplaceUnprintable(char *text, std::size_t length, bool keep_line_breaks);

// ReplaceUnprintable on a terminal; to a pipe or a file the text is left
// exactly as it is.
void MakeTerminalSafe(char *text, std::size_t length, bool keep_line_breaks);
