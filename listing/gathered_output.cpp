// The text of a listing, gathered in a large buffer and written in blocks.
#include <cstdio>

#include "listing.h"

// Room for thousands of entries, and always for one more of the longest.
static char gathered[256 * 1024];
static_assert(sizeof(gathered) >= 4 * GATHER_MOST);
static std::size_t used;

char *GatherRoom(std::size_t most)
{
	if (most > GATHER_MOST)
		ErrorExit("%zu bytes asked of the output buffer", most);
	if (used + most > sizeof(gathered))
		WriteGathered();
	return gathered + used;
}

void Gathered(char *end)
{
	used = static_cast<std::size_t>(end - gathered);
}

void WriteGathered()
{
	// A failed write shows in the stream's error flag, read at exit.
	(void)std::fwrite(gathered, 1, used, stdout);
	used = 0;
}

char *PutInteger(char *at, std::int64_t value, int width)
{
	char digits[20];
	int count = 0;
	// In unsigned arithmetic, so that the most negative value has its
	// magnitude.
	std::uint64_t magnitude =
	    value < 0 ? 0u - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
	do {
		digits[count++] = static_cast<char>('0' + magnitude % 10);
		magnitude /= 10;
	} while (magnitude != 0);
	if (value < 0)
		digits[count++] = '-';
	for (int pad = count; pad < width; pad++)
		*at++ = ' ';
	while (count > 0)
		*at++ = digits[--count];
	return at;
}
