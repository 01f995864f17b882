// A UDP socket on 127.0.0.1 that plays the server in program tests.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

struct UdpPeer {
	int socket = -1;
	int port = 0;
	sockaddr_in last_sender{};
};

// Binds a fresh socket to 127.0.0.1 on a free port.
UdpPeer OpenPeer();
void ClosePeer(UdpPeer &peer);
// The next datagram within `timeout_ms`; empty when none came. The sender
// is kept for Reply.
Bytes ReceiveDatagram(UdpPeer &peer, int timeout_ms = 3000);
void Reply(UdpPeer &peer, const Bytes &datagram);
// "127.0.0.1:<port>" of the peer, as the tools take it.
std::string PeerArgument(const UdpPeer &peer);

Bytes BytesOf(const std::string &text);
// "FF 63 00": for failure messages that show what went over the wire.
std::string HexDump(const Bytes &bytes);
