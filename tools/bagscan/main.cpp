// bagscan: lists the directories of PACK archives, one after another.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bagscan.h"
#include "terminal_text.h"
#include "util.h"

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

	if (ClosedAtStart(STDOUT_FILENO)) {
		fatal_errors_to_stderr = true;
		ErrorExit(CLOSED_OUTPUT, "the listing");
	}
	// Names come from anywhere: on a terminal they must not steer it.
	InitTerminalText();
	ValidateByteorder();
	// Each archive in turn, a blank line between; one that fails does not
	// stop the others, but fails the run.
	bool failed = false;
	for (int i = 1; i < argc; i++) {
		if (i > 1)
			std::putchar('\n');
		if (!ListArchive(argv[i]))
			failed = true;
	}
	ExitAfterOutput(failed ? 1 : 0);
}
