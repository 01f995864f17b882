// Decimal and hexadecimal numbers from text.
#include <cstdlib>
#include <cstring>

#include "util.h"

int HexToInt(const char *text)
{
	std::uint32_t value = 0;
	for (const char *p = text; *p; p++) {
		unsigned digit;
		if (*p >= '0' && *p <= '9')
			digit = static_cast<unsigned>(*p - '0');
		else if (*p >= 'a' && *p <= 'f')
			digit = static_cast<unsigned>(*p - 'a' + 10);
		else if (*p >= 'A' && *p <= 'F')
			digit = static_cast<unsigned>(*p - 'A' + 10);
		else
			ErrorExit("Bad hex number: %s", text);
		value = value * 16 + digit; // wraps in 32 bits
	}
	return static_cast<int>(value);
}

int TextToInt(const char *text)
{
	if (text[0] == '$')
		return HexToInt(text + 1);
	if (text[0] == '0' && text[1] == 'x')
		return HexToInt(text + 2);
	// As atoi reads it, without its undefined behaviour on overflow.
	return static_cast<int>(std::strtol(text, nullptr, 10));
}
