// Master mode: answers a list query with the servers from the command line.
#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "messages.h"
#include "peer.h"

// Reply datagram: header, up to 64 entries and room for a partial one, built
// once at start.
static unsigned char reply[LIST_REPLY_HEADER_LENGTH + 65 * LIST_ENTRY_LENGTH];
// Stays zero until PrepareMaster has run, so that call has to come before the first datagram is
// handled.
static int reply_length;

void PrepareMaster()
{
	reply_length = WriteListReplyHeader(reply);
	// The count must be at most 64, since the truncated answer also sends bytes past the last
	// entry.
	for (int i = 0; i < peer_options.server_count; i++) {
		NetAddress server = ParseServerArgument(peer_options.servers[i], GAME_SERVER_PORT);
		ListEntry entry;
		// The address is copied as it stands, in network byte order; only the port is turned to
		// host order.
		std::memcpy(entry.address, &server.sin_addr.s_addr, 4);
		entry.port = ntohs(server.sin_port);
		WriteListReplyEntry(reply, i, entry);
		reply_length += LIST_ENTRY_LENGTH;
	}
}

bool HandleMasterDatagram(const unsigned char *datagram, int length, const NetAddress &from)
{
	// The length is compared first, so memcmp never reads past the end of a short datagram.
	if (length != sizeof(MSG_LIST_QUERY) ||
	    std::memcmp(datagram, MSG_LIST_QUERY, sizeof(MSG_LIST_QUERY)) != 0) {
		std::printf("zqpeer: ignored %d bytes from %s (not a list query)\n", length,
		            AddressToText(from));
		return false;
	}
	std::printf("zqpeer: list query from %s\n", AddressToText(from));

	// A copy, so that lengthening one truncated answer leaves the stored length right for the next
	// query.
	int answer_length = reply_length;
	switch (peer_options.answer) {
	case ANSWER_SILENT: std::printf("zqpeer: staying silent\n"); return true;
	case ANSWER_MALFORMED:
		SendDatagram(from, reply + 1, static_cast<std::size_t>(answer_length - 1));
		std::printf("zqpeer: answered without the stored-frame byte\n");
		return true;
	case ANSWER_TRUNCATED:
		// The zeros are the static buffer's untouched bytes after the last entry written.
		answer_length += 3; // half an entry of zeros
		break;
	case ANSWER_DECOY: {
		int decoy = OpenDecoySocket();
		SendDatagramFrom(decoy, from, reply, static_cast<std::size_t>(answer_length));
		close(decoy);
		std::printf("zqpeer: sent a decoy reply from a second port\n");
		// Leaving the switch here sends the real reply too, after the decoy.
		break;
	}
	case ANSWER_NORMAL: break;
	}
	SendDatagram(from, reply, static_cast<std::size_t>(answer_length));
	std::printf("zqpeer: answered with %d %s in %d bytes\n", peer_options.server_count,
	            peer_options.server_count == 1 ? "server" : "servers", answer_length);
	return true;
}
