// bagscan's parts: the listing of one archive and its fast line output.
#pragma once

#include "pack.h"

// Lists the archive at `path`: the summary with the directory's CRC, the
// heading and a line per entry. A problem is shown in the fatal error's
// form and the listing ends there; returns false then.
bool ListArchive(const char *path);

// ---- Entry lines, gathered in a buffer and written in large blocks: a
// directory can hold millions of entries, and printf per line would cost
// ten times the reading. Each goes to standard output through fwrite, so
// lines written with printf in between keep their order once
// WriteEntryLines has run.

// Adds the line of the raw 64-byte entry: its name padded to 56 columns,
// then its length and its position right-aligned in 10 columns each (as
// "%-56s%10d%10d\n"). On a terminal the name is shown by the terminal rule.
void AddEntryLine(const unsigned char *entry);

// Hands the gathered lines to standard output.
void WriteEntryLines();
