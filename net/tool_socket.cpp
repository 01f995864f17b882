// The one UDP socket of a network program.
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "net_runtime.h"

// Opens and closes one IPv4 UDP socket shared through a global, where -1 means none is open.
int tool_socket = -1;

void OpenToolSocket(bool non_blocking)
{
	tool_socket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
	if (tool_socket == -1)
		FatalError("Couldn't open socket: %s", std::strerror(errno));
	if (non_blocking) {
		int on = 1;
		if (ioctl(tool_socket, FIONBIO, &on) == -1)
			FatalError("ioctl FIONBIO: %s", std::strerror(errno));
	}
}

void CloseToolSocket()
{
	if (tool_socket != -1) {
		close(tool_socket);
		// Back to -1, so that a second call does not close a number since reused.
		tool_socket = -1;
	}
}
