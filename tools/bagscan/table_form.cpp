// The table: a summary line, a heading between rules, and a line per entry,
// archives apart by a blank line.
#include <cstdio>
#include <cstring>

#include "bagscan.h"
#include "little_endian.h"
#include "terminal_text.h"

static const char RULE[] =
    "============================================================================";
static_assert(sizeof(RULE) - 1 == 76);
// One line is at most the name's 56 bytes, two numbers of 11 and a line feed.
constexpr std::size_t LONGEST_LINE = PACK_NAME_LENGTH + 2 * 11 + 1;

static void Start(int)
{
}

static void Next()
{
	std::putchar('\n');
}

static void Summary(PackArchive *archive, std::uint16_t crc)
{
	MakeTerminalSafe(archive->file_name, std::strlen(archive->file_name), false);
	std::printf("PAK file %s: %lld bytes, %i files, header crc %u.\n", archive->file_name,
	            static_cast<long long>(archive->file_length), archive->entry_count, crc);
}

static void Heading()
{
	std::printf("%s\n%-56s%10s%10s\n%s\n", RULE, "Filename", "Length", "Offset", RULE);
}

// The name padded to 56 columns, then its length and its position
// right-aligned in 10 columns each (as "%-56s%10d%10d\n"). On a terminal
// the name is shown by the terminal rule.
static void Entry(const unsigned char *entry)
{
	char *at = GatherRoom(LONGEST_LINE);
	std::size_t name_length = PackNameLength(entry);
	std::memcpy(at, entry, name_length);
	MakeTerminalSafe(at, name_length, false);
	std::memset(at + name_length, ' ', PACK_NAME_LENGTH - name_length);
	at += PACK_NAME_LENGTH;
	at = PutInteger(at, GetInt32LE(entry + PACK_NAME_LENGTH + 4), 10);
	at = PutInteger(at, GetInt32LE(entry + PACK_NAME_LENGTH), 10);
	*at++ = '\n';
	Gathered(at);
}

static void Finish()
{
}

const ListingForm TABLE_FORM = {Start, Next, Summary, Heading, Entry, WriteGathered, Finish};
