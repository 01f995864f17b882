// zqmquery: asks a master server for the game servers registered with it.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "format_bounded.h"
#include "messages.h"
#include "net_runtime.h"
#include "program.h"
#include "terminal_text.h"

// Receive buffer; a datagram that fills it may have been cut.
static unsigned char reply[2048];

// Releases the socket and ends with the output written, or status 1.
[[noreturn]] static void Finish()
{
	CloseToolSocket();
	ExitAfterOutput(0);
}

static const option LONG_OPTIONS[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, OPTION_VERSION},
    {nullptr, 0, nullptr, 0},
};

// The usage line with the name the program was started by.
static char usage[4200];

static void Help()
{
	std::printf("%s", usage);
	Finish();
}

// --version: the banner already said it.
static bool TakeOption(int code, char * /*value*/)
{
	if (code != OPTION_VERSION)
		return false;
	Finish();
}

int main(int argc, char **argv)
{
	ReserveStandardDescriptors();
	// Messages echo the program name and arguments: on a terminal they must
	// not steer it.
	InitTerminalText();
	MakeTerminalSafe(argv[0], std::strlen(argv[0]), false);
	std::printf("ZQMASTER QUERY %d.%d.%d\n", MASTER_QUERY_VERSION.major,
	            MASTER_QUERY_VERSION.minor, MASTER_QUERY_VERSION.patch);
	(void)FormatBounded(usage, sizeof(usage), "Usage: %s <address>[:port]\n", argv[0]);
	// Options only before the address; an unknown one is never taken for a
	// host name to look up.
	const OptionTable table = {"zqmquery", usage,      nullptr, "+:h",  LONG_OPTIONS,
	                           Help,       TakeOption, nullptr, argv[0]};
	char **operands =
	    static_cast<char **>(std::calloc(static_cast<std::size_t>(argc), sizeof(char *)));
	if (operands == nullptr)
		FatalError("Out of memory");
	int count = ReadOptions(argc, argv, table, operands);
	if (count == 0) {
		std::printf("%s", usage);
		ExitAfterOutput(1);
	}
	if (count > 1)
		UsageError(table, "unexpected argument \"%.64s\" after the address", operands[1]);

	char *address = operands[0];
	std::free(operands);

	NetAddress master = ParseServerArgument(address, MASTER_SERVER_PORT);
	OpenToolSocket(true);
	std::printf("Querying master server at %s\n", AddressToText(master));
	SendToServer(master, MSG_LIST_QUERY, sizeof(MSG_LIST_QUERY));

	std::memset(reply, 0, sizeof(reply));
	// Datagrams from other senders are dropped without moving the deadline.
	Deadline deadline = DeadlineAfter(5, 0);
	ReceiveResult received;
	do {
		if (!WaitReadableUntil(deadline))
			FatalError("*** timeout waiting for reply");
		received = ReceiveFromServer(master, reply, sizeof(reply));
		if (received.status == NOTHING)
			Finish();
	} while (received.status == OTHER_SENDER);

	int entries = CheckListReply(reply, received.length);
	if (entries < 0)
		FatalError("Invalid response received");

	std::printf("ZQX Servers registered at %s:", AddressToText(master));
	if (received.length == LIST_REPLY_HEADER_LENGTH) {
		std::puts(" NONE");
		Finish();
	}
	std::printf(" %d entries\n", entries);
	if (ListReplyHasPartialEntry(received.length))
		std::puts("Warning: not counting truncated last entry");
	for (int i = 0; i < entries; i++) {
		ListEntry entry = ListReplyEntry(reply, i);
		std::printf("%u.%u.%u.%u:%u\n", entry.address[0], entry.address[1],
		            entry.address[2], entry.address[3], entry.port);
	}
	Finish();
}
