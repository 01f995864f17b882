/*
 * Checks which bytes ReplaceUnprintable turns into question marks, one for each byte, so that the
 * length of the text stays the same. Fixed strings are compared with literal results, while single
 * characters are encoded, set between two letters and passed through the same helper. The locale
 * decides what is printable and belongs to the whole process, so the tests that depend on it set
 * it first and end by choosing "C". The last test follows a usage error from a child process
 * through a terminal to the reader.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <string>

#include "error_stream.h"
#include "process.h"
#include "program.h"
#include "terminal_text.h"

namespace
{

// Works in place on its own copy, so the caller's string is still there to compare with. The size
// is passed along, so a zero byte does not end the text.
std::string Shown(std::string text, bool keep_line_breaks)
{
	ReplaceUnprintable(text.data(), text.size(), keep_line_breaks);
	return text;
}

// The UTF-8 form of a character from U+0080 to U+10FFFF.
std::string Utf8(char32_t character)
{
	// The explicit cast is needed because braces refuse the narrowing to char.
	auto byte = [](unsigned bits) { return static_cast<char>(bits); };
	// U+00AD becomes C2 AD, U+200B becomes E2 80 8B and U+E0001 becomes F3 A0 80 81.
	if (character < 0x800)
		return {byte(0xC0 | (character >> 6)), byte(0x80 | (character & 0x3F))};
	if (character < 0x10000)
		return {byte(0xE0 | (character >> 12)), byte(0x80 | ((character >> 6) & 0x3F)),
		        byte(0x80 | (character & 0x3F))};
	return {byte(0xF0 | (character >> 18)), byte(0x80 | ((character >> 12) & 0x3F)),
	        byte(0x80 | ((character >> 6) & 0x3F)), byte(0x80 | (character & 0x3F))};
}

// "x", the character, "y".
std::string Between(char32_t character)
{
	// The letters on both sides show that a replacement stops at the character's own bytes.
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
		// A locale that cannot be set would leave the previous one in force, and the case would
		// test the wrong rules.
		ASSERT_NE(std::setlocale(LC_CTYPE, c.locale), nullptr) << c.locale;
		EXPECT_EQ(Shown(c.text, false), c.shown) << c.why;
	}
	(void)std::setlocale(LC_CTYPE, "C.UTF-8");
	// Only line feed and tab are kept; the carriage return still becomes '?'.
	EXPECT_EQ(Shown("line one\n\tline two\r\n", true), "line one\n\tline two?\n")
	    << "replies keep their line breaks and tabs";
	(void)std::setlocale(LC_CTYPE, "C");
}

TEST(TerminalText, InvisibleFormatCharactersAreUnprintable)
{
	// The C library calls these printable; each range is checked at both
	// ends, and the printable characters next to it stay.
	const char32_t hidden[] = {
	    0x00AD,  0x034F,  0x0600,  0x0605,  0x061C,  0x06DD,  0x070F,  0x0890,  0x0891,
	    0x08E2,  0x115F,  0x1160,  0x17B4,  0x17B5,  0x180B,  0x180F,  0x200B,  0x200F,
	    0x202A,  0x202E,  0x2060,  0x2064,  0x2066,  0x2069,  0x206A,  0x206F,  0x3164,
	    0xFE00,  0xFE0F,  0xFEFF,  0xFFA0,  0xFFF9,  0xFFFB,  0x110BD, 0x110CD, 0x13430,
	    0x1343F, 0x1BCA0, 0x1BCA3, 0x1D173, 0x1D17A, 0xE0001, 0xE0041, 0xE007F, 0xE0100};
	const char32_t shown[] = {0x00AC, 0x00AE, 0x034E, 0x0350, 0x061B, 0x0610,  0x1161,
	                          0x200A, 0x2010, 0x2027, 0x202F, 0x205F, 0x2070,  0x3163,
	                          0x3165, 0xFDFD, 0xFE10, 0xFF01, 0xFFFC, 0x1D172, 0x1D17B};
	ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
	for (char32_t character : hidden) {
		std::string text = Between(character);
		std::string expected = text;
		expected.replace(1, text.size() - 2, text.size() - 2, '?');
		EXPECT_EQ(Shown(text, false), expected)
		    << std::hex << static_cast<unsigned>(character);
	}
	for (char32_t character : shown)
		EXPECT_EQ(Shown(Between(character), false), Between(character))
		    << std::hex << static_cast<unsigned>(character);
	(void)std::setlocale(LC_CTYPE, "C");
}

TEST(TerminalText, AUsageErrorOnATerminalQuotesTheOptionOnOneLine)
{
	int controller = -1, terminal = -1;
	OpenRawTerminal(&controller, &terminal);
	Outcome outcome = RunInChild([&] {
		(void)dup2(terminal, STDERR_FILENO);
		// Called after dup2, when standard error is already the terminal.
		InitTerminalText();
		OptionTable table{"tool", "Usage: tool FILE\n", "1", "", nullptr, nullptr, nullptr};
		// The line feed inside the option must become '?', while those of the message and usage
		// text stay, so a quoted argument cannot start a line of its own.
		UsageError(table, "unknown option %s", "--a\nb\x1b[2J");
	});
	EXPECT_EQ(outcome.status, 1);
	(void)close(terminal);
	// The terminal end is closed here and the child has ended, so no writer is left and the
	// reading can come to an end.
	std::string shown = DrainDescriptor(controller);
	(void)close(controller);
	EXPECT_EQ(shown, "tool: unknown option --a?b?[2J\nUsage: tool FILE\n"
	                 "Run 'tool --help' for the options.\n");
}
