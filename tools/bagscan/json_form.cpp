// JSON: an object per archive, an array of them when several are named,
// with a line per member so that a huge directory streams.
#include <cstdio>
#include <cstring>

#include "bagscan.h"
#include "little_endian.h"

// Set when the run names several archives, and an array holds them.
static bool several;
// The objects written so far, and the members of the current one.
static long objects;
static long members;

static void Start(int archive_count)
{
	several = archive_count > 1;
	if (several)
		(void)std::fputs("[\n", stdout);
}

static void Next()
{
}

static void Summary(PackArchive *archive, std::uint16_t crc)
{
	std::size_t name_length = std::strlen(archive->file_name);
	char *at = GatherRoom(GATHER_MOST);
	if (objects++ > 0)
		at = PutText(at, ",\n");
	at = PutText(at, "{");
	at = PutJsonName(at, "file", archive->file_name, name_length);
	at = PutText(at, ", \"size\": ");
	at = PutInteger(at, archive->file_length, 0);
	at = PutText(at, ", \"entries\": ");
	at = PutInteger(at, archive->entry_count, 0);
	at = PutText(at, ", \"crc\": ");
	at = PutInteger(at, crc, 0);
	at = PutText(at, ", \"members\": [");
	Gathered(at);
	members = 0;
}

static void Heading()
{
}

static void Entry(const unsigned char *entry)
{
	char *at = GatherRoom(GATHER_MOST);
	at = PutText(at, members++ > 0 ? ",\n  {" : "\n  {");
	at = PutJsonName(at, "name", reinterpret_cast<const char *>(entry), PackNameLength(entry));
	at = PutText(at, ", \"length\": ");
	at = PutInteger(at, GetInt32LE(entry + PACK_NAME_LENGTH + 4), 0);
	at = PutText(at, ", \"offset\": ");
	at = PutInteger(at, GetInt32LE(entry + PACK_NAME_LENGTH), 0);
	*at++ = '}';
	Gathered(at);
}

// The members read stand, in an object and array closed as always: the
// output stays JSON, and the exit status tells of the failure.
static void End()
{
	char *at = GatherRoom(4);
	at = PutText(at, members > 0 ? "\n]}" : "]}");
	Gathered(at);
	WriteGathered();
}

static void Finish()
{
	if (objects > 0)
		std::putchar('\n');
	if (several)
		(void)std::fputs("]\n", stdout);
}

const ListingForm JSON_FORM = {Start, Next, Summary, Heading, Entry, End, Finish};
