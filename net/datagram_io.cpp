// Sending, waiting for and receiving the datagrams of one request.
#include <sys/select.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "net_runtime.h"

void SendToServer(const NetAddress &address, const void *bytes, std::size_t length)
{
	ssize_t sent = sendto(tool_socket, bytes, length, 0,
	                      reinterpret_cast<const sockaddr *>(&address), sizeof(address));
	if (sent < 0 || static_cast<std::size_t>(sent) != length)
		FatalError("Sendto failed: %s", std::strerror(errno));
}

bool WaitReadable(long seconds, long microseconds)
{
	fd_set readable;
	FD_ZERO(&readable);
	FD_SET(tool_socket, &readable);
	timeval timeout{seconds, microseconds};
	return select(tool_socket + 1, &readable, nullptr, nullptr, &timeout) > 0;
}

ReceiveResult ReceiveFromServer(const NetAddress &address, unsigned char *buffer,
                                std::size_t capacity)
{
	sockaddr_in sender{};
	socklen_t sender_length = sizeof(sender);
	ssize_t received = recvfrom(tool_socket, buffer, capacity, 0,
	                            reinterpret_cast<sockaddr *>(&sender), &sender_length);
	if (received < 0) {
		if (errno == EAGAIN || errno == EWOULDBLOCK)
			return {NOTHING, 0};
		FatalError("Recv failed: %s", std::strerror(errno));
	}
	if (static_cast<std::size_t>(received) == capacity)
		FatalError("Received oversized packet!");
	if (sender.sin_addr.s_addr != address.sin_addr.s_addr ||
	    sender.sin_port != address.sin_port)
		return {OTHER_SENDER, 0};
	return {RECEIVED, static_cast<int>(received)};
}
