// The library's fatal error.
#include <cstdlib>
#include <cstring>

#include "terminal_text.h"
#include "util.h"

void ShowErrorV(const char *format, va_list caller_args)
{
	std::FILE *stream = fatal_errors_to_stderr ? stderr : stdout;
	// What was printed before the error comes before it, on either stream.
	(void)std::fflush(stdout);
	(void)std::fputs("*** ERROR: ***\n", stream);
	// A copy the analyzer can see started: it takes a list passed in for
	// one never started.
	va_list args;
	va_copy(args, caller_args);
	if (TerminalStream(stream)) {
		// Messages name files, and file names come from anywhere: on a
		// terminal they are shown by the same rule as listed names.
		static char message[8192];
		(void)FormatBoundedV(message, sizeof(message), format, args);
		MakeTerminalSafeFor(stream, message, std::strlen(message), false);
		(void)std::fputs(message, stream);
	} else if (stream == stdout) {
		// vprintf apart: clang's analyzer takes `args` for uninitialized
		// when vfprintf is the only call.
		std::vprintf(format, args);
	} else {
		(void)std::vfprintf(stream, format, args);
	}
	va_end(args);
	(void)std::fputs("\n\n", stream);
}

void ShowError(const char *format, ...)
{
	va_list args;
	va_start(args, format);
	ShowErrorV(format, args);
	va_end(args);
}

void ErrorExit(const char *format, ...)
{
	va_list args;
	va_start(args, format);
	ShowErrorV(format, args);
	va_end(args);
	// A message that went to standard output and was lost is told on
	// standard error.
	if (fatal_errors_to_stderr)
		std::exit(failure_status);
	ExitAfterOutput(failure_status);
}
