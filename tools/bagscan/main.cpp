// bagscan: lists the directories of PACK archives, one after another.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bagscan.h"
#include "terminal_text.h"
#include "util.h"

static const char USAGE[] = "Usage:  bagscan <pakfile>\n"
                            "        bagscan  -h  to display this help message.\n"
                            "\n";

[[noreturn]] static void PrintUsage(int status)
{
	(void)std::fputs(USAGE, stdout);
	ExitAfterOutput(status);
}

// The usage, then all that may be given.
[[noreturn]] static void PrintHelp()
{
	(void)std::fputs(USAGE, stdout);
	(void)std::fputs(
	    "        bagscan [--json] <pakfile>...\n"
	    "Lists each archive in turn, a blank line between them; - reads one from\n"
	    "standard input (a pipe, or a file given with <).\n"
	    "  --json     an object per archive instead, an array of them for several;\n"
	    "             problems go to standard error\n"
	    "  --version  shows the version\n",
	    stdout);
	ExitAfterOutput(0);
}

int main(int argc, char **argv)
{
	ReserveStandardDescriptors();
	if (argc < 2)
		PrintUsage(1);
	if (std::strcmp(argv[1], "--help") == 0)
		PrintHelp();
	if (std::strcmp(argv[1], "--version") == 0) {
		std::printf("bagscan %s\n", SUITE_VERSION);
		ExitAfterOutput(0);
	}
	for (int i = 1; i < argc; i++)
		if (std::strcmp(argv[i], "-h") == 0)
			PrintUsage(0);
	// The archives, with --json taken wherever it stands.
	char **archives = ArgumentRoom(argc);
	int count = 0;
	bool from_input = false;
	for (int i = 1; i < argc; i++) {
		if (std::strcmp(argv[i], "--json") == 0) {
			form = &JSON_FORM;
			continue;
		}
		from_input = from_input || std::strcmp(argv[i], "-") == 0;
		archives[count++] = argv[i];
	}
	if (count == 0)
		PrintUsage(1);
	// Standard output carries JSON alone, for whatever reads it.
	if (form == &JSON_FORM)
		fatal_errors_to_stderr = true;

	if (ClosedAtStart(STDOUT_FILENO)) {
		fatal_errors_to_stderr = true;
		ErrorExit(CLOSED_OUTPUT, "the listing");
	}
	// Names come from anywhere: on a terminal they must not steer it.
	InitTerminalText();
	ValidateByteorder();
	// Before anything is listed, so that a run that cannot read it ends
	// with nothing half written.
	if (from_input)
		TakeStandardInput();
	// Each archive in turn; one that fails does not stop the others, but
	// fails the run.
	bool failed = false;
	form->start(count);
	for (int i = 0; i < count; i++) {
		if (i > 0)
			form->next();
		if (!ListArchive(archives[i]))
			failed = true;
	}
	form->finish();
	ExitAfterOutput(failed ? 1 : 0);
}
