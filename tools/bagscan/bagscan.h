// bagscan's parts: the listing of one archive and the two forms it takes
// (the table and JSON), which gather their text as listing.h does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "listing.h"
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
