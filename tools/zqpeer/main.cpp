// zqpeer: a stand-in master or game server on loopback, to try and test the
// tools. It ends by itself after a time limit or a number of requests.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "huffman.h"
#include "peer.h"

PeerOptions peer_options;

static unsigned char datagram[65536];

[[noreturn]] static void Usage(const char *program)
{
	std::printf("Usage: %s master [options] [<address>:<port> ...]\n"
	            "       %s game [options] <password>\n"
	            "Options:\n"
	            "  -b <address>  address to bind (default 127.0.0.1)\n"
	            "  -p <port>     port to bind (default 0: any free port)\n"
	            "  -t <seconds>  end after this many seconds (default 30)\n"
	            "  -n <count>    end after this many requests (default: no limit)\n"
	            "  -v            hex-dump every datagram received\n"
	            "Master mode:\n"
	            "  -m <answer>   normal, malformed, truncated, decoy or silent\n"
	            "Game mode:\n"
	            "  -d <ms>       pause between the datagrams of one answer (default 10)\n"
	            "  -s            answer in stored frames only (default: compressed)\n",
	            program, program);
	std::exit(1);
}

// A whole decimal number in [low, high], or the usage text.
static int NumberArgument(const char *text, int low, int high, const char *program)
{
	char *end = nullptr;
	long value = std::strtol(text, &end, 10);
	if (*text == 0 || *end != 0 || value < low || value > high)
		Usage(program);
	return static_cast<int>(value);
}

static MasterAnswer AnswerArgument(const char *text, const char *program)
{
	static const char *const NAMES[] = {"normal", "malformed", "truncated", "decoy", "silent"};
	for (int i = 0; i < 5; i++)
		if (std::strcmp(text, NAMES[i]) == 0)
			return static_cast<MasterAnswer>(i);
	Usage(program);
}

int main(int argc, char **argv)
{
	const char *program = argv[0];
	if (argc < 2)
		Usage(program);
	bool master = std::strcmp(argv[1], "master") == 0;
	if (!master && std::strcmp(argv[1], "game") != 0)
		Usage(program);

	int i = 2;
	for (; i < argc && argv[i][0] == '-' && argv[i][1] != 0; i++) {
		char option = argv[i][1];
		if (argv[i][2] != 0)
			Usage(program);
		if (option == 'v') {
			peer_options.verbose = true;
			continue;
		}
		if (option == 's') {
			peer_options.stored = true;
			continue;
		}
		if (i + 1 >= argc)
			Usage(program);
		const char *value = argv[++i];
		switch (option) {
		case 'b': peer_options.bind_address = value; break;
		case 'p': peer_options.port = NumberArgument(value, 0, 65535, program); break;
		case 't': peer_options.seconds = NumberArgument(value, 1, 86400, program); break;
		case 'n':
			peer_options.max_requests = NumberArgument(value, 1, 1000000, program);
			break;
		case 'd': peer_options.delay_ms = NumberArgument(value, 0, 10000, program); break;
		case 'm': peer_options.answer = AnswerArgument(value, program); break;
		default: Usage(program);
		}
	}
	if (master) {
		if (argc - i > 64)
			Usage(program);
		peer_options.server_count = argc - i;
		peer_options.servers = argv + i;
		PrepareMaster();
	} else {
		if (argc - i != 1)
			Usage(program);
		peer_options.password = argv[i];
		BuildHuffTree();
	}

	BindPeerSocket(master ? "master" : "game");
	int requests = 0;
	int length = 0;
	NetAddress sender{};
	while (peer_options.max_requests < 0 || requests < peer_options.max_requests) {
		if (!ReceiveRequest(datagram, sizeof(datagram), &length, &sender))
			break;
		if (peer_options.verbose)
			DumpDatagram(datagram, length);
		bool handled = master ? HandleMasterDatagram(datagram, length, sender)
		                      : HandleGameDatagram(datagram, length, sender);
		if (handled)
			requests++;
		(void)std::fflush(stdout);
	}
	std::printf("zqpeer: done after %d requests\n", requests);
	CloseToolSocket();
	return std::fflush(stdout) == 0 ? 0 : 1;
}
