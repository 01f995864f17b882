// The tests' UDP server stand-in, bound to 127.0.0.1.
#include "udp_peer.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

UdpPeer OpenPeer()
{
	UdpPeer peer;
	peer.socket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
	// The port stays zero, so bind picks a free one; getsockname then writes it back into address
	// for peer.port.
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t length = sizeof(address);
	if (peer.socket == -1 ||
	    bind(peer.socket, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 ||
	    getsockname(peer.socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
		std::abort();
	peer.port = ntohs(address.sin_port);
	return peer;
}

void ClosePeer(UdpPeer &peer)
{
	if (peer.socket != -1)
		close(peer.socket);
	// Makes a second ClosePeer do nothing.
	peer.socket = -1;
}

Bytes ReceiveDatagram(UdpPeer &peer, int timeout_ms)
{
	pollfd ready{peer.socket, POLLIN, 0};
	// A timeout and a poll error both come back as an empty result, as does a datagram without
	// data.
	if (poll(&ready, 1, timeout_ms) <= 0)
		return {};
	// Larger than any UDP payload over IPv4, so no datagram is cut short.
	Bytes datagram(65536);
	socklen_t length = sizeof(peer.last_sender);
	ssize_t n = recvfrom(peer.socket, datagram.data(), datagram.size(), 0,
	                     reinterpret_cast<sockaddr *>(&peer.last_sender), &length);
	datagram.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
	return datagram;
}

void Reply(UdpPeer &peer, const Bytes &datagram)
{
	// Goes to whoever sent the latest datagram, so ReceiveDatagram must have returned one first.
	sendto(peer.socket, datagram.data(), datagram.size(), 0,
	       reinterpret_cast<const sockaddr *>(&peer.last_sender), sizeof(peer.last_sender));
}

std::string PeerArgument(const UdpPeer &peer)
{
	return "127.0.0.1:" + std::to_string(peer.port);
}

Bytes BytesOf(const std::string &text)
{
	return Bytes(text.begin(), text.end());
}

std::string HexDump(const Bytes &bytes)
{
	std::string text;
	// Two digits, a space and the terminating zero fill it exactly; the last byte gets its space
	// too, so FF 63 becomes "FF 63 ".
	char hex[4];
	for (std::uint8_t byte : bytes) {
		(void)std::snprintf(hex, sizeof(hex), "%02X ", byte);
		text += hex;
	}
	return text;
}
