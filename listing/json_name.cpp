// A name as a JSON member: its string, and its bytes where they are not
// UTF-8.
#include <cstring>

#include "listing.h"
#include "terminal_text.h"

char *PutText(char *at, const char *text)
{
	// The text goes in without its terminator, the line going on after it.
	std::size_t length = std::strlen(text);
	std::memcpy(at, text, length); // NOLINT(bugprone-not-null-terminated-result)
	return at + length;
}

char *PutJsonName(char *at, const char *key, const char *name, std::size_t length)
{
	*at++ = '"';
	at = PutText(at, key);
	at = PutText(at, "\": ");
	bool exact = true;
	char *string = at;
	at = PutJsonString(at, name, length, &exact);
	MakeTerminalSafe(string, static_cast<std::size_t>(at - string), false);
	if (!exact) {
		at = PutText(at, ", \"");
		at = PutText(at, key);
		at = PutText(at, "_hex\": ");
		at = PutJsonHex(at, name, length);
	}
	return at;
}
