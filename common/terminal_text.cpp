// Showing outside text on a terminal without letting it steer the terminal.
#include "terminal_text.h"

#include <unistd.h>

#include <clocale>
#include <cstring>
#include <cwchar>
#include <cwctype>

// Set by InitTerminalText, one for each stream; a pipe or file gets every
// byte unchanged.
static bool terminal_output;
static bool terminal_errors;
// Set once the character set has been taken from the user's locale.
static bool locale_taken;

// Only a terminal needs the locale; scripts do not pay for loading it.
static void TakeLocale()
{
	if (!locale_taken)
		(void)std::setlocale(LC_CTYPE, "");
	locale_taken = true;
}

void InitTerminalText()
{
	terminal_output = isatty(STDOUT_FILENO) == 1;
	terminal_errors = isatty(STDERR_FILENO) == 1;
	if (terminal_output)
		TakeLocale();
}

bool TerminalOutput()
{
	return terminal_output;
}

bool TerminalStream(std::FILE *stream)
{
	if (stream == stdout)
		return terminal_output;
	return stream == stderr && terminal_errors;
}

// Invisible characters that the C library calls printable: the format
// characters and those a font is told to ignore. Bidirectional controls
// reorder what follows them (a name "rlo<U+202E>gpj.exe" shows as
// "rloexe.jpg"), and the zero-width ones, fillers, variation selectors and
// tags hide or join text unseen.
static const struct {
	wchar_t first, last;
} FORMAT_CHARACTERS[] = {
    {0x00AD, 0x00AD},   // soft hyphen
    {0x034F, 0x034F},   // combining grapheme joiner
    {0x0600, 0x0605},   // Arabic number signs
    {0x061C, 0x061C},   // Arabic letter mark, a bidirectional control
    {0x06DD, 0x06DD},   // Arabic end of ayah
    {0x070F, 0x070F},   // Syriac abbreviation mark
    {0x0890, 0x0891},   // Arabic pound and piastre marks above
    {0x08E2, 0x08E2},   // Arabic disputed end of ayah
    {0x115F, 0x1160},   // Hangul fillers
    {0x17B4, 0x17B5},   // Khmer inherent vowels
    {0x180B, 0x180F},   // Mongolian variation selectors and vowel separator
    {0x200B, 0x200F},   // zero-width space, joiners, left-to-right and right-to-left marks
    {0x202A, 0x202E},   // embeddings and overrides
    {0x2060, 0x206F},   // word joiner, invisible operators, isolates, deprecated controls
    {0x3164, 0x3164},   // Hangul filler
    {0xFE00, 0xFE0F},   // variation selectors
    {0xFEFF, 0xFEFF},   // zero-width no-break space (byte order mark)
    {0xFFA0, 0xFFA0},   // halfwidth Hangul filler
    {0xFFF0, 0xFFFB},   // reserved ignorables, interlinear annotation controls
    {0x110BD, 0x110BD}, // Kaithi number sign
    {0x110CD, 0x110CD}, // Kaithi number sign above
    {0x13430, 0x1343F}, // Egyptian hieroglyph format controls
    {0x1BCA0, 0x1BCA3}, // shorthand format controls
    {0x1D173, 0x1D17A}, // musical symbol format controls
    {0xE0000, 0xE0FFF}, // tags and variation selectors supplement
};

static bool IsShown(wchar_t character)
{
	if (!std::iswprint(static_cast<std::wint_t>(character)))
		return false;
	for (const auto &range : FORMAT_CHARACTERS)
		if (character >= range.first && character <= range.last)
			return false;
	return true;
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
		if (!IsShown(character))
			std::memset(text + at, '?', size);
		at += size;
	}
}

void MakeTerminalSafe(char *text, std::size_t length, bool keep_line_breaks)
{
	MakeTerminalSafeFor(stdout, text, length, keep_line_breaks);
}

void MakeTerminalSafeFor(std::FILE *stream, char *text, std::size_t length, bool keep_line_breaks)
{
	if (!TerminalStream(stream))
		return;
	TakeLocale();
	ReplaceUnprintable(text, length, keep_line_breaks);
}
