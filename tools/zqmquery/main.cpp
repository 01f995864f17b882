// zqmquery: asks a master server for the game servers registered with it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "format_bounded.h"
#include "messages.h"
#include "net_runtime.h"
#include "program.h"
#include "servers.h"
#include "terminal_text.h"

// Receive buffer; a datagram that fills it may have been cut.
static unsigned char reply[2048];

// Releases the socket and ends with the output written, or status 1.
[[noreturn]] static void Finish()
{
	CloseToolSocket();
	ExitAfterOutput(0);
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
	char **operands = nullptr;
	(void)ReadToolArguments(argc, argv, "zqmquery", "<address>[:port]", 1, 1, &operands);
	char *address = operands[0];
	if (ClosedAtStart(STDOUT_FILENO)) {
		fatal_errors_to_stderr = true;
		FatalError(CLOSED_OUTPUT, "the list");
	}
	// A master named in the servers file: its address (a password on its
	// line has no use here).
	static NamedServer named[MOST_NAMED_SERVERS];
	if (NamesServer(address)) {
		int count = FindNamedServers(operands, 1, named);
		for (int i = 0; i < count; i++)
			ForgetPassword(named[i]);
		if (count > 1)
			FatalError("%.64s stands for %d servers; zqmquery asks one master", address,
			           count);
		address = named[0].address;
	}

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
