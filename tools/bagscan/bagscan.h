// bagscan's parts: the listing of one archive, the two forms it takes (the
// table and JSON), and the fast output both gather their text in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack.h"

// ---- The listing.

// Reads standard input for every archive named "-"; ends the program when it
// cannot. Called once, before the first archive.
void TakeStandardInput();

// Lists the archive at `path` ("-": standard input) in the run's form: the
// summary with the directory's CRC, then every entry. A problem is shown in
// the fatal error's form and the listing ends there; returns false then.
bool ListArchive(const char *path);

// What a form does at each step of a run, the same steps for both.
struct ListingForm {
	void (*start)(int archive_count); // before the first archive
	void (*next)();                   // before every archive after the first
	// Once the archive is open and its CRC known; the file name may be
	// changed in place to be shown.
	void (*summary)(PackArchive *archive, std::uint16_t crc);
	void (*heading)();                         // before the first entry
	void (*entry)(const unsigned char *entry); // the raw 64-byte entry
	void (*end)();                             // after the entries, or where they stopped
	void (*finish)();                          // after the last archive
};
extern const ListingForm TABLE_FORM;
extern const ListingForm JSON_FORM;
// The run's form, the table unless --json was given.
extern const ListingForm *form;

// ---- JSON strings.

// The most a JSON string of `length` bytes can take: each byte may become
// a six-character escape, between two quotes.
constexpr std::size_t JsonStringRoom(std::size_t length)
{
	return 6 * length + 2;
}
// Writes the `length` bytes at `text` at `at` as a JSON string and returns
// the end. Quote and backslash are escaped, and so is every control
// character (U+0000 to U+001F, U+007F to U+009F): \b \f \n \r \t, the others
// as \u00xx. A byte that is no part of a well-formed UTF-8 sequence becomes
// \ufffd, and `*exact` is set false then; otherwise it is left alone.
char *PutJsonString(char *at, const char *text, std::size_t length, bool *exact);
// Writes the bytes as lower-case hexadecimal, between quotes.
char *PutJsonHex(char *at, const char *bytes, std::size_t length);

// ---- Gathered output: a directory can hold millions of entries, and
// printf per entry would cost ten times the reading. The text is written
// to standard output through fwrite, so text printed with printf in
// between keeps its order once WriteGathered has run.

// The longest text one call may gather: a member in JSON, or the summary
// that names the archive's file.
constexpr std::size_t GATHER_MOST = JsonStringRoom(PATH_SIZE) * 2 + 256;
// Room for `most` bytes (at most GATHER_MOST) after what is gathered,
// which is written out first when there is too little.
char *GatherRoom(std::size_t most);
// Takes the bytes from the room up to `end` as gathered.
void Gathered(char *end);
// Hands what is gathered to standard output.
void WriteGathered();
// Writes `value` in decimal right-aligned in `width` columns (wider when it
// needs more, so 0 for none), as "%*lld" does; returns the end.
char *PutInteger(char *at, std::int64_t value, int width);
