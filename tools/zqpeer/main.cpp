// zqpeer: a stand-in master or game server on loopback, to try and test the
// tools. It ends by itself after a time limit or a number of requests.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "format_bounded.h"
#include "huffman.h"
#include "peer.h"
#include "terminal_text.h"

PeerOptions peer_options;

static unsigned char datagram[65536];

static const char SHORT_USAGE[] = "Usage: %s master [options] [<address>[:port] ...]\n"
                                  "       %s game [options] <password>\n";

[[noreturn]] static void Help(const char *program)
{
	std::printf(SHORT_USAGE, program, program);
	std::printf("Options:\n"
	            "  -b <address>  address to bind (default 127.0.0.1)\n"
	            "  -p <port>     port to bind (default 0: any free port)\n"
	            "  -t <seconds>  end after this many seconds (default 30)\n"
	            "  -n <count>    end after this many requests (default: no limit)\n"
	            "  -v            hex-dump every datagram received\n"
	            "Master mode:\n"
	            "  -m <answer>   normal, malformed, truncated, decoy or silent\n"
	            "Game mode:\n"
	            "  -d <ms>       pause between the datagrams of one answer (default 10)\n"
	            "  -s            answer in stored frames only (default: compressed)\n");
	std::exit(std::fflush(stdout) == 0 ? 0 : 1);
}

// Says in one line what was wrong with the command line, then how to use it.
[[noreturn]] static void UsageError(const char *program, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
static void UsageError(const char *program, const char *format, ...)
{
	char what[256];
	va_list args;
	va_start(args, format);
	FormatBoundedV(what, sizeof(what), format, args);
	va_end(args);
	// The message quotes the command line, which may hold anything.
	MakeTerminalSafe(what, std::strlen(what), false);
	std::printf("zqpeer: %s\n", what);
	std::printf(SHORT_USAGE, program, program);
	std::printf("Run '%s --help' for the options.\n", program);
	std::exit(1);
}

// A whole decimal number in [low, high], or a usage error.
static int NumberArgument(char option, const char *text, int low, int high, const char *program)
{
	char *end = nullptr;
	long value = std::strtol(text, &end, 10);
	if (*text == 0 || *end != 0 || value < low || value > high)
		UsageError(program, "-%c takes a whole number from %d to %d, not \"%.64s\"", option,
		           low, high, text);
	return static_cast<int>(value);
}

static MasterAnswer AnswerArgument(const char *text, const char *program)
{
	static const char *const NAMES[] = {"normal", "malformed", "truncated", "decoy", "silent"};
	for (int i = 0; i < 5; i++)
		if (std::strcmp(text, NAMES[i]) == 0)
			return static_cast<MasterAnswer>(i);
	UsageError(program, "-m takes normal, malformed, truncated, decoy or silent, not \"%.64s\"",
	           text);
}

int main(int argc, char **argv)
{
	// Usage errors and the server list's errors echo the command line.
	InitTerminalText();
	MakeTerminalSafe(argv[0], std::strlen(argv[0]), false);
	const char *program = argv[0];
	if (argc < 2)
		UsageError(program, "no mode given");
	if (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)
		Help(program);
	if (std::strcmp(argv[1], "--version") == 0) {
		std::printf("zqpeer %s\n", ZQ_VERSION);
		return std::fflush(stdout) == 0 ? 0 : 1;
	}
	bool master = std::strcmp(argv[1], "master") == 0;
	if (!master && std::strcmp(argv[1], "game") != 0)
		UsageError(program, "unknown mode \"%.64s\" (master or game)", argv[1]);

	int i = 2;
	for (; i < argc && argv[i][0] == '-' && argv[i][1] != 0; i++) {
		char option = argv[i][1];
		if (argv[i][2] != 0 || std::strchr("vspbtndm", option) == nullptr)
			UsageError(program, "unknown option \"%.64s\"", argv[i]);
		if (option == 'v') {
			peer_options.verbose = true;
			continue;
		}
		if (option == 's') {
			peer_options.stored = true;
			continue;
		}
		if (i + 1 >= argc)
			UsageError(program, "-%c needs a value", option);
		const char *value = argv[++i];
		switch (option) {
		case 'b': peer_options.bind_address = value; break;
		case 'p': peer_options.port = NumberArgument('p', value, 0, 65535, program); break;
		case 't':
			peer_options.seconds = NumberArgument('t', value, 1, 86400, program);
			break;
		case 'n':
			peer_options.max_requests = NumberArgument('n', value, 1, 1000000, program);
			break;
		case 'd':
			peer_options.delay_ms = NumberArgument('d', value, 0, 10000, program);
			break;
		case 'm': peer_options.answer = AnswerArgument(value, program); break;
		default: break;
		}
	}
	if (master) {
		if (argc - i > 64)
			UsageError(program, "at most 64 servers, not %d", argc - i);
		peer_options.server_count = argc - i;
		peer_options.servers = argv + i;
		PrepareMaster();
	} else {
		if (argc - i != 1)
			UsageError(program, "game mode takes one password, not %d arguments",
			           argc - i);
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
	std::printf("zqpeer: done after %d %s\n", requests, requests == 1 ? "request" : "requests");
	CloseToolSocket();
	return std::fflush(stdout) == 0 ? 0 : 1;
}
