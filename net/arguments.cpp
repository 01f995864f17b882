// Command-line conventions shared by the network programs.
#include <cstring>

#include "net_runtime.h"

bool IsHelpOption(const char *argument)
{
	return std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0;
}

void HideArgument(char *argument)
{
	// Volatile: the stores must happen although the program never reads
	// them back; the kernel shows these bytes in /proc/<pid>/cmdline.
	for (volatile char *at = argument; *at != 0; at++)
		*at = 'x';
}
