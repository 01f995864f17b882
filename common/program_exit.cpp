// The exit after output, and where fatal errors go.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "program.h"

bool fatal_errors_to_stderr;
int failure_status = 1;

// The error of the first flush that failed; 0 when the failure came in a
// write whose error the stream only flagged.
static int output_error;

bool OutputWritten()
{
	// A write that failed earlier leaves the error flag even when the
	// flush itself has nothing left to write; the first reason is kept.
	errno = 0;
	if (std::fflush(stdout) != 0) {
		if (output_error == 0)
			output_error = errno;
		return false;
	}
	return std::ferror(stdout) == 0;
}

const char *OutputWriteError()
{
	return output_error != 0 ? std::strerror(output_error) : "an earlier write failed";
}

void ReportUnwrittenOutput(const char *note)
{
	// A reader that went away closed the pipe on purpose: nothing to say,
	// as when the signal ends the process.
	if (output_error == EPIPE)
		return;
	(void)std::fprintf(stderr, "Unable to write to standard output: %s%s\n", OutputWriteError(),
	                   note);
}

void ExitAfterOutput(int status)
{
	if (OutputWritten())
		std::exit(status);
	ReportUnwrittenOutput("");
	std::exit(failure_status);
}
