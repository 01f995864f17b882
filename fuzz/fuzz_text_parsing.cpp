// Any text through the token reader and the number parsers. Numbers with a
// bad hexadecimal digit end the program by design, so only good ones are parsed.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util.h"

static bool AllHexDigits(const char *text)
{
	for (; *text; text++)
		if (!((*text >= '0' && *text <= '9') || (*text >= 'a' && *text <= 'f') ||
		      (*text >= 'A' && *text <= 'F')))
			return false;
	return true;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	std::string text(reinterpret_cast<const char *>(data), size);
	const char *end = text.c_str() + std::strlen(text.c_str());
	for (const char *p = text.c_str(); (p = NextToken(p)) != nullptr;) {
		if (p < text.c_str() || p > end ||
		    std::strlen(token_buffer) >= sizeof(token_buffer))
			std::abort();
		const char *token = token_buffer;
		const char *hex = token[0] == '$'                      ? token + 1
		                  : token[0] == '0' && token[1] == 'x' ? token + 2
		                                                       : nullptr;
		if (hex == nullptr || AllHexDigits(hex))
			(void)TextToInt(token);
	}
	if (AllHexDigits(text.c_str()))
		(void)HexToInt(text.c_str());
	return 0;
}
