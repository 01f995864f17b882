// The line of each directory entry, formatted by hand into a large buffer.
#include <cstdio>
#include <cstring>

#include "bagscan.h"
#include "little_endian.h"
#include "terminal_text.h"

// Room for many lines; one line is at most 56 + 11 + 11 + 1 bytes.
static char lines[256 * 1024];
static std::size_t used;
constexpr std::size_t LONGEST_LINE = PACK_NAME_LENGTH + 2 * 11 + 1;

// Writes `value` as "%10d" does: right-aligned in 10 columns, or wider for
// the one value (INT32_MIN) that needs 11.
static char *PutNumber(char *at, std::int32_t value)
{
	char digits[11];
	int count = 0;
	// In unsigned arithmetic, so that INT32_MIN has its magnitude.
	std::uint32_t magnitude =
	    value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
	do {
		digits[count++] = static_cast<char>('0' + magnitude % 10);
		magnitude /= 10;
	} while (magnitude != 0);
	if (value < 0)
		digits[count++] = '-';
	for (int pad = count; pad < 10; pad++)
		*at++ = ' ';
	while (count > 0)
		*at++ = digits[--count];
	return at;
}

void AddEntryLine(const unsigned char *entry)
{
	if (used + LONGEST_LINE > sizeof(lines))
		WriteEntryLines();
	char *at = lines + used;
	std::size_t name_length = PackNameLength(entry);
	std::memcpy(at, entry, name_length);
	MakeTerminalSafe(at, name_length, false);
	std::memset(at + name_length, ' ', PACK_NAME_LENGTH - name_length);
	at += PACK_NAME_LENGTH;
	at = PutNumber(at, GetInt32LE(entry + PACK_NAME_LENGTH + 4));
	at = PutNumber(at, GetInt32LE(entry + PACK_NAME_LENGTH));
	*at++ = '\n';
	used = static_cast<std::size_t>(at - lines);
}

void WriteEntryLines()
{
	// A failed write shows in the stream's error flag, read at exit.
	(void)std::fwrite(lines, 1, used, stdout);
	used = 0;
}
