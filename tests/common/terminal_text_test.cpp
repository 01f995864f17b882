#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "terminal_text.h"

namespace
{

std::string Shown(std::string text, bool keep_line_breaks)
{
	ReplaceUnprintable(text.data(), text.size(), keep_line_breaks);
	return text;
}

// The UTF-8 form of a character from U+0800 to U+FFFF (three bytes).
std::string Utf8(char32_t character)
{
	return {static_cast<char>(0xE0 | (character >> 12)),
	        static_cast<char>(0x80 | ((character >> 6) & 0x3F)),
	        static_cast<char>(0x80 | (character & 0x3F))};
}

// "x", the character, "y".
std::string Between(char32_t character)
{
	std::string text = "x";
	text += Utf8(character);
	text += 'y';
	return text;
}

struct Case {
	const char *locale;
	std::string text;
	std::string shown;
	const char *why;
};

} // namespace

TEST(TerminalText, ShowsUnprintableCharactersAsQuestionMarks)
{
	const Case cases[] = {
	    {"C.UTF-8", "plain text 123", "plain text 123", "printable ASCII stays"},
	    {"C.UTF-8", "caf\xc3\xa9", "caf\xc3\xa9", "valid printable UTF-8 stays whole"},
	    {"C.UTF-8", "\x1b]0;owned\x07", "?]0;owned?", "title escape: ESC and BEL"},
	    {"C.UTF-8", "\x1b[2J", "?[2J", "clear screen"},
	    {"C.UTF-8", "\r\x1b[Kname", "??[Kname", "carriage return hides the name"},
	    {"C.UTF-8", "a\x9b[1m", "a?[1m", "8-bit CSI is not valid UTF-8"},
	    {"C.UTF-8", "\xc2\x9b", "??", "8-bit CSI encoded: one '?' per byte"},
	    {"C.UTF-8", "x\xc3", "x?", "a sequence cut at the end"},
	    {"C.UTF-8",
	     "\xff\xfe"
	     "ok",
	     "??ok", "bytes that start no sequence"},
	    {"C.UTF-8", std::string("a\0b", 3), "a?b", "a zero byte"},
	    {"C", "caf\xc3\xa9", "caf??", "outside a UTF-8 locale high bytes are unprintable"},
	    {"C", "\tx\n", "?x?", "tab and line feed are controls in a name"},
	    {"C.UTF-8", "rlo\u202Egpj.exe", "rlo???gpj.exe", "right-to-left override"},
	    {"C", "rlo\u202Egpj.exe", "rlo???gpj.exe", "right-to-left override, C locale"},
	    {"C.UTF-8", "a\uFEFFb", "a???b", "zero-width no-break space"},
	    {"C", "a\uFEFFb", "a???b", "zero-width no-break space, C locale"},
	};
	for (const Case &c : cases) {
		ASSERT_NE(std::setlocale(LC_CTYPE, c.locale), nullptr) << c.locale;
		EXPECT_EQ(Shown(c.text, false), c.shown) << c.why;
	}
	(void)std::setlocale(LC_CTYPE, "C.UTF-8");
	EXPECT_EQ(Shown("line one\n\tline two\r\n", true), "line one\n\tline two?\n")
	    << "replies keep their line breaks and tabs";
	(void)std::setlocale(LC_CTYPE, "C");
}

TEST(TerminalText, InvisibleFormatCharactersAreUnprintable)
{
	// The C library calls these printable; each range is checked at both
	// ends, and the printable characters next to it stay.
	const char32_t hidden[] = {0x200B, 0x200F, 0x202A, 0x202E, 0x2060,
	                           0x2064, 0x2066, 0x2069, 0xFEFF};
	const char32_t shown[] = {0x200A, 0x2010, 0x2027, 0x202F, 0x205F, 0x206A, 0xFF01};
	ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
	for (char32_t character : hidden)
		EXPECT_EQ(Shown(Between(character), false), "x???y")
		    << std::hex << static_cast<unsigned>(character);
	for (char32_t character : shown)
		EXPECT_EQ(Shown(Between(character), false), Between(character))
		    << std::hex << static_cast<unsigned>(character);
	(void)std::setlocale(LC_CTYPE, "C");
}
