// The library's fatal error.
#include <cstdlib>

#include "util.h"

void ErrorExit(const char *format, ...)
{
	std::printf("*** ERROR: ***\n");
	va_list args;
	va_start(args, format);
	std::vprintf(format, args);
	va_end(args);
	std::printf("\n\n");
	std::exit(1);
}
