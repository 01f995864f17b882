// Standard input, output and error held open from the start, so that no
// file the program opens can take one of their numbers.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "program.h"

// Which of the three were closed, one bit each.
static unsigned closed_at_start;

bool ClosedAtStart(int descriptor)
{
	return descriptor >= STDIN_FILENO && descriptor <= STDERR_FILENO &&
	       (closed_at_start & (1U << descriptor)) != 0;
}

void ReserveStandardDescriptors()
{
	// open gives the lowest free number, which is the closed one here:
	// those below it are open already.
	for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; descriptor++) {
		if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
			continue;
		if (open("/dev/null", O_RDWR) != descriptor)
			_exit(EXIT_NO_DESCRIPTORS);
		closed_at_start |= 1U << descriptor;
	}
}
