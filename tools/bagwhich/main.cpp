// bagwhich: tells which file a game loads for a name, from the loose files
// and PACK archives of its folders, and which others it shadows.
#include <unistd.h>

#include <cstring>

#include "bagwhich.h"
#include "terminal_text.h"
#include "util.h"

std::int32_t *asked_groups;

int main(int argc, char **argv)
{
	ReserveStandardDescriptors();
	// Standard output carries names and sources alone.
	fatal_errors_to_stderr = true;
	InitTerminalText();
	ReadArguments(argc, argv);
	if (ClosedAtStart(STDOUT_FILENO))
		ErrorExit(CLOSED_OUTPUT, "the list of sources");
	ValidateByteorder();
	// Names come from archives anyone may make: nobody can make many of
	// them meet in the index.
	SeedPackNameHash(UnforeseeableNumber());
	StartNameIndex(order == Order::SORTED);
	asked_groups = static_cast<std::int32_t *>(
	    SafeMalloc((static_cast<std::size_t>(asked_count) + 1) * sizeof(std::int32_t)));
	for (int i = 0; i < asked_count; i++)
		asked_groups[i] = FindNameGroup(asked[i], std::strlen(asked[i]), true);
	for (int folder = 0; folder < folder_count; folder++)
		AddFolderSources(folder);
	Report();
	ExitAfterOutput(problems == 0 ? 0 : 1);
}
