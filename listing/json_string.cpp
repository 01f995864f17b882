// Names as JSON strings: escaped where JSON or a terminal needs it, and
// marked where they are not UTF-8.
#include <cstring>

#include "listing.h"

static const char HEX[] = "0123456789abcdef";
// What stands for a byte that is not UTF-8: U+FFFD, the replacement
// character, escaped so that it reads alike in any character set.
static const char REPLACEMENT[] = "\\ufffd";

// The length of the well-formed UTF-8 sequence of more than one byte at
// `bytes` (`left` of them), or 0 for none: no overlong form, no surrogate,
// nothing past U+10FFFF.
static std::size_t SequenceLength(const unsigned char *bytes, std::size_t left)
{
	unsigned char first = bytes[0];
	std::size_t length;
	unsigned char low = 0x80, high = 0xbf; // the second byte's range
	if (first >= 0xc2 && first <= 0xdf)
		length = 2;
	else if (first >= 0xe0 && first <= 0xef)
		length = 3;
	else if (first >= 0xf0 && first <= 0xf4)
		length = 4;
	else
		return 0;
	if (first == 0xe0)
		low = 0xa0;
	else if (first == 0xed)
		high = 0x9f;
	else if (first == 0xf0)
		low = 0x90;
	else if (first == 0xf4)
		high = 0x8f;
	if (left < length || bytes[1] < low || bytes[1] > high)
		return 0;
	for (std::size_t i = 2; i < length; i++)
		if (bytes[i] < 0x80 || bytes[i] > 0xbf)
			return 0;
	return length;
}

static char *PutEscape(char *at, unsigned code)
{
	*at++ = '\\';
	*at++ = 'u';
	*at++ = '0';
	*at++ = '0';
	*at++ = HEX[code >> 4 & 15];
	*at++ = HEX[code & 15];
	return at;
}

char *PutJsonString(char *at, const char *text, std::size_t length, bool *exact)
{
	const auto *bytes = reinterpret_cast<const unsigned char *>(text);
	*at++ = '"';
	for (std::size_t i = 0; i < length;) {
		unsigned char byte = bytes[i];
		if (byte >= 0x20 && byte < 0x7f && byte != '"' && byte != '\\') {
			*at++ = static_cast<char>(byte);
			i++;
			continue;
		}
		if (byte < 0x80) {
			*at++ = '\\';
			switch (byte) {
			case '"': *at++ = '"'; break;
			case '\\': *at++ = '\\'; break;
			case '\b': *at++ = 'b'; break;
			case '\f': *at++ = 'f'; break;
			case '\n': *at++ = 'n'; break;
			case '\r': *at++ = 'r'; break;
			case '\t': *at++ = 't'; break;
			default: at = PutEscape(at - 1, byte); break;
			}
			i++;
			continue;
		}
		std::size_t sequence = SequenceLength(bytes + i, length - i);
		if (sequence == 0) {
			std::memcpy(at, REPLACEMENT, sizeof(REPLACEMENT) - 1);
			at += sizeof(REPLACEMENT) - 1;
			*exact = false;
			i++;
		} else if (byte == 0xc2 && bytes[i + 1] < 0xa0) {
			// U+0080 to U+009F: controls, which a terminal may take for
			// the start of a command.
			at = PutEscape(at, bytes[i + 1]);
			i += 2;
		} else {
			for (std::size_t end = i + sequence; i < end; i++)
				*at++ = static_cast<char>(bytes[i]);
		}
	}
	*at++ = '"';
	return at;
}

char *PutJsonHex(char *at, const char *bytes, std::size_t length)
{
	*at++ = '"';
	for (std::size_t i = 0; i < length; i++) {
		auto byte = static_cast<unsigned char>(bytes[i]);
		*at++ = HEX[byte >> 4];
		*at++ = HEX[byte & 15];
	}
	*at++ = '"';
	return at;
}
