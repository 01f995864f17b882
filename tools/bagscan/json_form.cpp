// JSON: an object per archive, an array of them when several are named,
// with a line per member so that a huge directory streams.
#include <cstdio>
#include <cstring>

#include "bagscan.h"
#include "little_endian.h"
#include "terminal_text.h"

// Set when the run names several archives, and an array holds them.
static bool several;
// The objects written so far, and the members of the current one.
static long objects;
static long members;

static char *PutText(char *at, const char *text)
{
	// The text goes in without its terminator, the line going on after it.
	std::size_t length = std::strlen(text);
	std::memcpy(at, text, length); // NOLINT(bugprone-not-null-terminated-result)
	return at + length;
}

// A key, then a name as a string, with its exact bytes in hexadecimal
// beside it when they are not UTF-8. On a terminal the string is shown by
// the terminal rule, which leaves escapes alone: they are plain ASCII.
static char *PutName(char *at, const char *key, const char *name, std::size_t length)
{
	*at++ = '"';
	at = PutText(at, key);
	at = PutText(at, "\": ");
	bool exact = true;
	char *string = at;
	at = PutJsonString(at, name, length, &exact);
	MakeTerminalSafe(string, static_cast<std::size_t>(at - string), false);
	if (!exact) {
		at = PutText(at, ", \"");
		at = PutText(at, key);
		at = PutText(at, "_hex\": ");
		at = PutJsonHex(at, name, length);
	}
	return at;
}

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
	at = PutName(at, "file", archive->file_name, name_length);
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
	at = PutName(at, "name", reinterpret_cast<const char *>(entry), PackNameLength(entry));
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
