// The peer's socket: binding, receiving with a deadline, answering.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "peer.h"

// When the peer ends by itself.
static Deadline deadline;

static void BindOrDie(int socket, const NetAddress &address)
{
	if (bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == -1)
		FatalError("Couldn't bind %s: %s", AddressToText(address), std::strerror(errno));
}

// Asks the system rather than the options, because a socket bound to port 0 learns its real port
// only from the bind.
static NetAddress LocalAddress(int socket)
{
	NetAddress address{};
	socklen_t length = sizeof(address);
	getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length);
	return address;
}

void BindPeerSocket(const char *mode)
{
	OpenToolSocket(false);
	// "<address>[:port]" as the tools take a server, -p the port without one.
	BindOrDie(tool_socket, ParseServerArgument(peer_options.bind_address, peer_options.port));
	// Set once, so the time runs from the binding and a request doesn't extend it.
	deadline = DeadlineAfter(peer_options.seconds, 0);
	std::printf("zqpeer: %s listening on %s\n", mode, AddressToText(LocalAddress(tool_socket)));
	(void)std::fflush(stdout);
}

bool ReceiveRequest(unsigned char *buffer, std::size_t capacity, int *length, NetAddress *sender)
{
	if (!WaitReadableUntil(deadline))
		return false;
	socklen_t sender_length = sizeof(*sender);
	// A datagram longer than `capacity` is cut to it and the rest is lost; an empty one still
	// counts, with length 0.
	ssize_t received = recvfrom(tool_socket, buffer, capacity, 0,
	                            reinterpret_cast<sockaddr *>(sender), &sender_length);
	if (received < 0)
		FatalError("Recv failed: %s", std::strerror(errno));
	*length = static_cast<int>(received);
	return true;
}

int OpenDecoySocket()
{
	int decoy = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
	if (decoy == -1)
		FatalError("Couldn't open socket: %s", std::strerror(errno));
	// The peer's own address, any free port.
	NetAddress address = LocalAddress(tool_socket);
	// Keeping the port would make the bind fail, as tool_socket already holds it.
	address.sin_port = 0;
	BindOrDie(decoy, address);
	// The caller owns the descriptor and closes it.
	return decoy;
}

void DumpDatagram(const unsigned char *bytes, int length)
{
	for (int i = 0; i < length; i++) {
		std::printf(i % 16 == 0 ? "  %02X" : " %02X", bytes[i]);
		// With 18 bytes the line ends after indexes 15 and 17; with 16 both conditions meet at
		// index 15, giving one line end.
		if (i % 16 == 15 || i == length - 1)
			std::putchar('\n');
	}
}

void SleepMilliseconds(int ms)
{
	// Nanoseconds must stay below a whole second, hence the split: 1500 ms becomes 1 s and
	// 500000000 ns.
	timespec pause{ms / 1000, ms % 1000 * 1000000L};
	// A signal cuts the sleep short and leaves the remaining time in `pause`, so the next round
	// sleeps only that.
	while (nanosleep(&pause, &pause) == -1 && errno == EINTR) {
	}
}
