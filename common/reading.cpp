// Reads of a descriptor that someone else may have left non-blocking.
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "program.h"

ssize_t ReadWaiting(int descriptor, void *buffer, std::size_t size)
{
	for (;;) {
		ssize_t got = read(descriptor, buffer, size);
		if (got >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
			return got;
		// Nothing yet on a descriptor that does not block: wait until
		// there is, or until it ends or fails.
		pollfd ready{descriptor, POLLIN, 0};
		if (poll(&ready, 1, -1) < 0)
			return -1;
	}
}
