// Text from outside (server replies, archive member names) shown on a
// terminal: characters the terminal would act on are shown as '?' instead.
#pragma once

#include <cstddef>
#include <cstdio>

// Looks once whether standard output and standard error are terminals and,
// only when standard output is, takes the character set from the user's
// locale. Call before printing outside text.
void InitTerminalText();

// True when InitTerminalText found standard output to be a terminal.
bool TerminalOutput();

// True when InitTerminalText found the stream (standard output or standard
// error; any other stream is taken as a file) to be a terminal.
bool TerminalStream(std::FILE *stream);

// Replaces in place every byte of a character that is not printable in the
// current locale (invalid sequences included), or that is an invisible
// format character such as a bidirectional override, with '?'; line feed
// and tab stay when keep_line_breaks is set. The length never changes.
void ReplaceUnprintable(char *text, std::size_t length, bool keep_line_breaks);

// ReplaceUnprintable when standard output is a terminal; to a pipe or a
// file the text is left exactly as it is.
void MakeTerminalSafe(char *text, std::size_t length, bool keep_line_breaks);

// The same for text bound for `stream`: standard error has its own
// terminal test, and the locale is taken when it is first needed.
void MakeTerminalSafeFor(std::FILE *stream, char *text, std::size_t length, bool keep_line_breaks);
