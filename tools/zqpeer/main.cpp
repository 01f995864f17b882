// zqpeer: a stand-in master or game server on loopback, to try and test the
// tools. It ends by itself after a time limit or a number of requests, or
// runs until stopped.
#include <getopt.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "format_bounded.h"
#include "huffman.h"
#include "peer.h"
#include "program.h"
#include "terminal_text.h"

// Runs the peer: the command line becomes peer_options, the chosen mode is prepared, the socket is
// bound, and each datagram received goes to that mode's handler until a limit ends the loop.
// TakeOption fills peer_options while ReadOptions walks argv, and the handlers read it afterwards.
// Preparation comes before binding, so the peer is ready to answer by the time a request can reach
// it.
PeerOptions peer_options;

// Larger than the biggest UDP payload over IPv4, 65507 bytes, so a datagram need not be cut.
static unsigned char datagram[65536];

static const char SHORT_USAGE[] = "Usage: %s master [options] [<address>[:port] ...]\n"
                                  "       %s game [options] <password>\n";
// The usage lines with the name the program was started by.
static char usage[512];

static const option LONG_OPTIONS[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, OPTION_VERSION},
    {nullptr, 0, nullptr, 0},
};
static const OptionProblems PROBLEMS = {
    "unknown option \"%s\"",
    "%s needs a value",
    "%s takes no value",
};

static void Help();
static bool TakeOption(int code, char *value);
// Usage errors go to standard output with the rest of the peer's log.
static OptionTable options_table = {
    "zqpeer", usage,   SUITE_VERSION, "-:vserb:p:t:n:d:m:h", LONG_OPTIONS, Help, TakeOption,
    stdout,   nullptr, &PROBLEMS,
};

static void Help()
{
	std::printf("%s", usage);
	std::printf(
	    "Options:\n"
	    "  -b <address>  address to bind (default 127.0.0.1)\n"
	    "  -p <port>     port to bind (default 0: any free port)\n"
	    "  -t <seconds>  end after this many seconds (default 30; 0: run until stopped)\n"
	    "  -n <count>    end after this many requests (default: no limit)\n"
	    "  -v            hex-dump every datagram received\n"
	    "Master mode:\n"
	    "  -m <answer>   normal, malformed, truncated, decoy or silent\n"
	    "Game mode:\n"
	    "  -d <ms>       pause between the datagrams of one answer (default 10)\n"
	    "  -s            answer in stored frames only (default: compressed)\n"
	    "  -e            answer every command with print messages without end,\n"
	    "                one every -d ms, until the time is up or the peer is stopped\n"
	    "  -r            refuse every password (\"Bad rcon_password.\")\n");
	ExitAfterOutput(0);
}

static MasterAnswer AnswerArgument(const char *text)
{
	// The index found here is cast straight to MasterAnswer, so the names must stay in the order
	// of that enum and the loop's 5 must match their number. "decoy", for instance, becomes the
	// value 3.
	static const char *const NAMES[] = {"normal", "malformed", "truncated", "decoy", "silent"};
	for (int i = 0; i < 5; i++)
		if (std::strcmp(text, NAMES[i]) == 0)
			return static_cast<MasterAnswer>(i);
	UsageError(options_table,
	           "-m takes normal, malformed, truncated, decoy or silent, not \"%.64s\"", text);
}

static bool TakeOption(int code, char *value)
{
	switch (code) {
	case 'v': peer_options.verbose = true; return true;
	case 's': peer_options.stored = true; return true;
	case 'b': peer_options.bind_address = value; return true;
	case 'p':
		// The bounds given to NumberOption, here 0 to 65535, are what let the cast to int keep the
		// value; the other numeric options rely on theirs in the same way.
		peer_options.port =
		    static_cast<int>(NumberOption(options_table, "-p", value, 0, 65535));
		return true;
	case 't':
		peer_options.seconds =
		    static_cast<int>(NumberOption(options_table, "-t", value, 0, 86400));
		// No limit: longer than any run, and still a deadline the clock holds.
		if (peer_options.seconds == 0)
			peer_options.seconds = INT_MAX;
		return true;
	case 'e': peer_options.endless = true; return true;
	case 'r': peer_options.refuse = true; return true;
	case 'n':
		// The lower bound is 1 because main's loop takes a negative limit as none, and 0 would end
		// it before the first request.
		peer_options.max_requests =
		    static_cast<int>(NumberOption(options_table, "-n", value, 1, 1000000));
		return true;
	case 'd':
		peer_options.delay_ms =
		    static_cast<int>(NumberOption(options_table, "-d", value, 0, 10000));
		return true;
	case 'm': peer_options.answer = AnswerArgument(value); return true;
	default: return false;
	}
}

int main(int argc, char **argv)
{
	ReserveStandardDescriptors();
	// Usage errors and the server list's errors echo the command line.
	InitTerminalText();
	// Done in place before argv[0] goes into usage and help_command, so both show the altered
	// name.
	MakeTerminalSafe(argv[0], std::strlen(argv[0]), false);
	(void)FormatBounded(usage, sizeof(usage), SHORT_USAGE, argv[0], argv[0]);
	options_table.help_command = argv[0];
	// The mode, then the servers or the password.
	char **operands = ArgumentRoom(argc);
	// Can end in Help, which prints usage, so usage and help_command have to be filled by now.
	int count = ReadOptions(argc, argv, options_table, operands);
	// Must come before operands[0] is read, since that slot is not filled when there are no
	// operands.
	if (count == 0)
		UsageError(options_table, "no mode given");
	bool master = std::strcmp(operands[0], "master") == 0;
	if (!master && std::strcmp(operands[0], "game") != 0)
		UsageError(options_table, "unknown mode \"%.64s\" (master or game)", operands[0]);
	if (master) {
		if (count - 1 > 64)
			UsageError(options_table, "at most 64 servers, not %d", count - 1);
		// count includes the mode word: "master a b" gives a count of 3 and two servers. With
		// "master" alone server_count is 0, and servers must not be read through.
		peer_options.server_count = count - 1;
		peer_options.servers = operands + 1;
		PrepareMaster();
	} else {
		if (count - 1 != 1)
			UsageError(options_table, "game mode takes one password, not %d arguments",
			           count - 1);
		peer_options.password = operands[1];
		// HandleGameDatagram expands requests and SendPrint compresses answers with this coding,
		// so the tree is built before the first datagram arrives.
		BuildHuffTree();
	}

	BindPeerSocket(master ? "master" : "game");
	int requests = 0;
	int length = 0;
	NetAddress sender{};
	// A negative limit means no limit. With -n 2 the loop runs while requests is 0 or 1; a false
	// return from ReceiveRequest ends it earlier.
	while (peer_options.max_requests < 0 || requests < peer_options.max_requests) {
		if (!ReceiveRequest(datagram, sizeof(datagram), &length, &sender))
			break;
		if (peer_options.verbose)
			DumpDatagram(datagram, length);
		// Only a true result counts toward -n. In game mode a wrong password still counts, as it
		// gets an answer, while a datagram that is no rcon request does not.
		bool handled = master ? HandleMasterDatagram(datagram, length, sender)
		                      : HandleGameDatagram(datagram, length, sender);
		if (handled)
			requests++;
		(void)std::fflush(stdout);
	}
	std::printf("zqpeer: done after %d %s\n", requests, requests == 1 ? "request" : "requests");
	CloseToolSocket();
	ExitAfterOutput(0);
}
