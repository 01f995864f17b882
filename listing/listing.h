// The text of the listers (bagscan, bagwhich, bagdiff): names as JSON
// strings, and output gathered in a large buffer, as a listing can run to
// millions of lines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util.h"

// ---- JSON strings.

// The most a JSON string of `length` bytes can take: each byte may become
// a six-character escape, between two quotes.
constexpr std::size_t JsonStringRoom(std::size_t length)
{
	return 6 * length + 2;
}
// Writes the `length` bytes at `text` at `at` as a JSON string and returns
// the end. Quote and backslash are escaped, and so is every control
// character (U+0000 to U+001F, U+007F to U+009F): \b \f \n \r \t, the others
// as \u00xx. A byte that is no part of a well-formed UTF-8 sequence becomes
// \ufffd, and `*exact` is set false then; otherwise it is left alone.
char *PutJsonString(char *at, const char *text, std::size_t length, bool *exact);
// Writes the bytes as lower-case hexadecimal, between quotes.
char *PutJsonHex(char *at, const char *bytes, std::size_t length);
// Writes `"<key>": ` and the name as a string, with its exact bytes in
// hexadecimal beside it as "<key>_hex" when they are not UTF-8. On a
// terminal the string is shown by the terminal rule, which leaves escapes
// alone: they are plain ASCII. At most JsonNameRoom(key, length) bytes.
char *PutJsonName(char *at, const char *key, const char *name, std::size_t length);
constexpr std::size_t JsonNameRoom(std::size_t key_length, std::size_t length)
{
	return 2 * key_length + 16 + JsonStringRoom(length) + 2 * length + 2;
}
// Writes the text without its terminator and returns the end.
char *PutText(char *at, const char *text);

// ---- Gathered output: printf per line would cost ten times the reading.
// The text is written to standard output through fwrite, so text printed
// with printf in between keeps its order once WriteGathered has run.

// The longest text one call may gather: a member in JSON, or a line that
// names a file.
constexpr std::size_t GATHER_MOST = JsonStringRoom(PATH_SIZE) * 2 + 256;
// Room for `most` bytes (at most GATHER_MOST) after what is gathered,
// which is written out first when there is too little.
char *GatherRoom(std::size_t most);
// Takes the bytes from the room up to `end` as gathered.
void Gathered(char *end);
// Hands what is gathered to standard output.
void WriteGathered();
// Writes `value` in decimal right-aligned in `width` columns (wider when it
// needs more, so 0 for none), as "%*lld" does; returns the end.
char *PutInteger(char *at, std::int64_t value, int width);
