// zqrcon: sends one remote-administration command to a game server.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "messages.h"
#include "net_runtime.h"

constexpr int VERSION_MAJOR = 1, VERSION_MINOR = 2, VERSION_PATCH = 7;

// The stored request; the whole datagram stays within 255 bytes.
static unsigned char request[256];
constexpr std::size_t REQUEST_LIMIT = 255;

int main(int argc, char **argv)
{
	std::printf("ZQRCON %d.%d.%d\n", VERSION_MAJOR, VERSION_MINOR, VERSION_PATCH);
	if (argc < 3) {
		std::printf("Usage: %s <address>[:port] <password> commands ...\n", argv[0]);
		return 1;
	}

	NetAddress server = ParseServerArgument(argv[1], GAME_SERVER_PORT);
	std::printf("Using address %s\n", AddressToText(server));

	// Password and command words, each followed by a space; the last space
	// becomes the terminating zero.
	request[0] = STORED_FRAME;
	std::size_t w = 1 + WriteRconPrefix(request + 1);
	for (int i = 2; i < argc; i++) {
		std::size_t length = std::strlen(argv[i]);
		if (w + length >= REQUEST_LIMIT)
			FatalError("Command too long");
		std::memcpy(request + w, argv[i], length);
		w += length;
		request[w++] = ' ';
	}
	request[w - 1] = 0;

	OpenToolSocket(false);
	SendToServer(server, request, w);
	CloseToolSocket();
	return std::fflush(stdout) == 0 ? 0 : 1;
}
