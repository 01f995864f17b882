// The help words every network program knows as its first argument.
#include <cstring>

#include "net_runtime.h"

bool IsHelpOption(const char *argument)
{
	return std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0;
}
