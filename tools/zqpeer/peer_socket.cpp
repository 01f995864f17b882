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

static NetAddress BindAddress(int port)
{
	NetAddress address{};
	address.sin_family = AF_INET;
	address.sin_port = htons(static_cast<std::uint16_t>(port));
	if (inet_pton(AF_INET, peer_options.bind_address, &address.sin_addr) != 1)
		FatalError("Not an IPv4 address: %s", peer_options.bind_address);
	return address;
}

static void BindOrDie(int socket, const NetAddress &address)
{
	if (bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == -1)
		FatalError("Couldn't bind %s: %s", AddressToText(address), std::strerror(errno));
}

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
	BindOrDie(tool_socket, BindAddress(peer_options.port));
	deadline = DeadlineAfter(peer_options.seconds, 0);
	std::printf("zqpeer: %s listening on %s\n", mode, AddressToText(LocalAddress(tool_socket)));
	(void)std::fflush(stdout);
}

bool ReceiveRequest(unsigned char *buffer, std::size_t capacity, int *length, NetAddress *sender)
{
	if (!WaitReadableUntil(deadline))
		return false;
	socklen_t sender_length = sizeof(*sender);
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
	BindOrDie(decoy, BindAddress(0));
	return decoy;
}

void DumpDatagram(const unsigned char *bytes, int length)
{
	for (int i = 0; i < length; i++) {
		std::printf(i % 16 == 0 ? "  %02X" : " %02X", bytes[i]);
		if (i % 16 == 15 || i == length - 1)
			std::putchar('\n');
	}
}

void SleepMilliseconds(int ms)
{
	timespec pause{ms / 1000, ms % 1000 * 1000000L};
	while (nanosleep(&pause, &pause) == -1 && errno == EINTR) {
	}
}
