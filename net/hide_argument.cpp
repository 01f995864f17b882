// Taking a secret argument (a password) off the process list.
#include "net_runtime.h"

void HideArgument(char *argument)
{
	// Volatile: the stores must happen although the program never reads
	// them back; the kernel shows these bytes in /proc/<pid>/cmdline.
	for (volatile char *at = argument; *at != 0; at++)
		*at = 'x';
}
