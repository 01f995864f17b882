// The exit after output, and where fatal errors go.
#include <cstdio>
#include <cstdlib>

#include "program.h"

bool fatal_errors_to_stderr;

bool OutputWritten()
{
	// A write that failed earlier leaves the error flag even when the
	// flush itself has nothing left to write.
	return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

void ExitAfterOutput(int status)
{
	std::exit(OutputWritten() ? status : 1);
}
