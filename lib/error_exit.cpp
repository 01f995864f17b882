// The library's fatal error.
#include <cstdlib>
#include <cstring>

#include "terminal_text.h"
#include "util.h"

void ErrorExit(const char *format, ...)
{
	std::printf("*** ERROR: ***\n");
	va_list args;
	va_start(args, format);
	if (TerminalOutput()) {
		// Messages name files, and file names come from anywhere: on a
		// terminal they are shown by the same rule as listed names.
		static char message[8192];
		(void)FormatBoundedV(message, sizeof(message), format, args);
		MakeTerminalSafe(message, std::strlen(message), false);
		(void)std::fputs(message, stdout);
	} else {
		std::vprintf(format, args);
	}
	va_end(args);
	std::printf("\n\n");
	std::exit(1);
}
