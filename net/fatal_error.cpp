// The network programs' fatal error: release the socket, say why, exit 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "format_bounded.h"
#include "net_runtime.h"
#include "program.h"
#include "terminal_text.h"

void FatalError(const char *format, ...)
{
	char message[MESSAGE_TEXT_SIZE];
	va_list args;
	va_start(args, format);
	FormatBoundedV(message, sizeof(message), format, args);
	va_end(args);
	// Messages echo command-line arguments: on a terminal they must not steer it.
	std::FILE *stream = fatal_errors_to_stderr ? stderr : stdout;
	MakeTerminalSafeFor(stream, message, std::strlen(message), false);

	CloseToolSocket();
	(void)std::fprintf(stream, "\nERROR: %s\n\n", message);
	ExitAfterOutput(1);
}
