// zqmquery: asks master servers for the game servers registered with them.
#include <unistd.h>

#include <cstring>

#include "program.h"
#include "terminal_text.h"
#include "zqmquery.h"

int main(int argc, char **argv)
{
	ReserveStandardDescriptors();
	// Messages echo the program name and arguments: on a terminal they must
	// not steer it.
	InitTerminalText();
	MakeTerminalSafe(argv[0], std::strlen(argv[0]), false);
	char **arguments = nullptr;
	int count = ReadQueryArguments(argc, argv, &arguments);
	if (ClosedAtStart(STDOUT_FILENO)) {
		fatal_errors_to_stderr = true;
		FatalError(CLOSED_OUTPUT, "the list");
	}
	TakeMasters(arguments, count);
	QueryMasters();
	bool answered = PrintListing();
	ExitAfterOutput(answered ? 0 : 1);
}
