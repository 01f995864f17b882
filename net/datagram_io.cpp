// Sending, waiting for and receiving the datagrams of one request.
#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "net_runtime.h"

void SendDatagramFrom(int socket, const NetAddress &to, const void *bytes, std::size_t length)
{
	ssize_t sent =
	    sendto(socket, bytes, length, 0, reinterpret_cast<const sockaddr *>(&to), sizeof(to));
	if (sent < 0 || static_cast<std::size_t>(sent) != length)
		FatalError("Sendto failed: %s", std::strerror(errno));
}

void SendDatagram(const NetAddress &to, const void *bytes, std::size_t length)
{
	SendDatagramFrom(tool_socket, to, bytes, length);
}

void SendToServer(const NetAddress &address, const void *bytes, std::size_t length)
{
	SendDatagram(address, bytes, length);
}

static Deadline MonotonicMicroseconds()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return static_cast<Deadline>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

Deadline DeadlineAfter(long seconds, long microseconds)
{
	return MonotonicMicroseconds() + static_cast<Deadline>(seconds) * 1000000 + microseconds;
}

// poll(2), not select(2): a socket numbered FD_SETSIZE or higher (a parent
// that leaks descriptors) must neither overflow an fd_set nor abort.
bool WaitReadableUntil(Deadline deadline)
{
	pollfd socket{tool_socket, POLLIN, 0};
	for (;;) {
		Deadline left = deadline - MonotonicMicroseconds();
		// Whole milliseconds, rounded up so the wait never ends early; a
		// deadline that has passed still looks once.
		Deadline ms = left <= 0 ? 0 : (left + 999) / 1000;
		int ready = poll(&socket, 1, static_cast<int>(ms < INT_MAX ? ms : INT_MAX));
		if (ready > 0)
			return true;
		if (ready == 0 && left <= 0)
			return false;
		if (ready < 0 && errno != EINTR)
			return false;
	}
}

bool WaitReadable(long seconds, long microseconds)
{
	return WaitReadableUntil(DeadlineAfter(seconds, microseconds));
}

ReceiveResult ReceiveFromAnyone(unsigned char *buffer, std::size_t capacity, NetAddress *sender)
{
	*sender = NetAddress{};
	socklen_t sender_length = sizeof(*sender);
	ssize_t received = recvfrom(tool_socket, buffer, capacity, 0,
	                            reinterpret_cast<sockaddr *>(sender), &sender_length);
	if (received < 0) {
		if (errno == EAGAIN || errno == EWOULDBLOCK)
			return {NOTHING, 0};
		FatalError("Recv failed: %s", std::strerror(errno));
	}
	return {RECEIVED, static_cast<int>(received)};
}

bool SameAddress(const NetAddress &a, const NetAddress &b)
{
	return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

ReceiveResult ReceiveFromServer(const NetAddress &address, unsigned char *buffer,
                                std::size_t capacity)
{
	NetAddress sender;
	ReceiveResult result = ReceiveFromAnyone(buffer, capacity, &sender);
	// The sender first: a datagram from anyone else is dropped whatever its
	// size, so a stranger cannot end the program with one large datagram.
	if (result.status == RECEIVED && !SameAddress(sender, address))
		return {OTHER_SENDER, 0};
	if (result.status == RECEIVED && static_cast<std::size_t>(result.length) == capacity)
		FatalError("Received oversized packet!");
	return result;
}
