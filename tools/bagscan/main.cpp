// bagscan: lists the directory of a PACK archive.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pack.h"
#include "terminal_text.h"
#include "util.h"

static const char RULE[] =
    "============================================================================";
static_assert(sizeof(RULE) - 1 == 76);

[[noreturn]] static void PrintUsage(int status)
{
	std::printf("Usage:  bagscan <pakfile>\n"
	            "        bagscan  -h  to display this help message.\n"
	            "\n");
	ExitAfterOutput(status);
}

int main(int argc, char **argv)
{
	ReserveStandardDescriptors();
	if (argc < 2)
		PrintUsage(1);
	if (std::strcmp(argv[1], "--help") == 0)
		PrintUsage(0);
	if (std::strcmp(argv[1], "--version") == 0) {
		std::printf("bagscan %s\n", SUITE_VERSION);
		ExitAfterOutput(0);
	}
	for (int i = 1; i < argc; i++)
		if (std::strcmp(argv[i], "-h") == 0)
			PrintUsage(0);

	// Names come from anywhere: on a terminal they must not steer it.
	InitTerminalText();
	ValidateByteorder();
	PackArchive *archive = ReadPackDirectory(argv[1]);
	if (archive == nullptr)
		ErrorExit("Unable to open file %s", argv[1]);

	MakeTerminalSafe(archive->file_name, std::strlen(archive->file_name), false);
	std::printf("PAK file %s: %lld bytes, %i files, header crc %u.\n", archive->file_name,
	            static_cast<long long>(archive->file_length), archive->entry_count,
	            archive->crc);
	if (archive->entry_count == 0)
		ErrorExit("%s has no files.", argv[1]);

	std::printf("%s\n%-56s%10s%10s\n%s\n", RULE, "Filename", "Length", "Offset", RULE);
	for (int i = 0; i < archive->entry_count; i++) {
		PackEntry &entry = archive->entries[i];
		MakeTerminalSafe(entry.name, std::strlen(entry.name), false);
		std::printf("%-56s%10d%10d\n", entry.name, entry.length, entry.position);
	}
	ExitAfterOutput(0);
}
