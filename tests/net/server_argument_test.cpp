/*
 * Checks how server arguments become IPv4 addresses and how the socket helpers send, wait and
 * fail. Parsing that reports its problem as a value runs in the test process through Read; calls
 * that may end the process or that open the shared tool socket run in a child, whose printed text
 * and exit status are then examined. That keeps an exit or a changed tool_socket out of later
 * tests. The sending test opens its peer before the child starts, because the datagrams go to that
 * peer's port.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <string>

#include "net_runtime.h"
#include "process.h"
#include "udp_peer.h"

// The address as text, or the problem's name.
static std::string Read(const std::string &argument, int default_port = MASTER_SERVER_PORT)
{
	// Zeroed first; the address is turned into text only for ARGUMENT_OK, the result for which the
	// family is checked as well.
	NetAddress address{};
	switch (ReadServerArgument(argument.c_str(), default_port, &address)) {
	case ARGUMENT_OK: EXPECT_EQ(address.sin_family, AF_INET); return AddressToText(address);
	case ARGUMENT_BAD_PORT: return "bad port";
	case ARGUMENT_TOO_LONG: return "too long";
	case ARGUMENT_UNRESOLVED: return "unresolved";
	}
	// Reached only by a value outside the four listed, which then matches no expected text.
	return "?";
}

TEST(ReadServerArgument, AddressesAndPorts)
{
	struct Case {
		std::string argument;
		const char *expected;
		const char *why;
	};
	// The port is judged before the host is looked up and with the whole argument in view: 200
	// zeros and a 1 make a bad port even though the number would be 1.
	const Case cases[] = {
	    {"127.0.0.1", "127.0.0.1:26900", "no colon: default port"},
	    {"127.0.0.1:500", "127.0.0.1:500", "explicit port"},
	    {"127.0.0.1:1", "127.0.0.1:1", "lowest port"},
	    {"localhost:65535", "127.0.0.1:65535", "name looked up; highest port"},
	    {"10.0.0.1:00077", "10.0.0.1:77", "five digits, leading zeros"},
	    {"127.0.0.1:", "bad port", "nothing after the colon"},
	    {"127.0.0.1:0", "bad port", "0 is no port"},
	    {"127.0.0.1:65536", "bad port", "above 16 bits"},
	    {"127.0.0.1:99999", "bad port", "five digits, too large"},
	    {"127.0.0.1:000001", "bad port", "six digits"},
	    {"127.0.0.1:-1", "bad port", "a sign"},
	    {"127.0.0.1:+5", "bad port", "a sign"},
	    {"127.0.0.1: 5", "bad port", "a blank"},
	    {"127.0.0.1:5x", "bad port", "trailing text"},
	    {"127.0.0.1:1:2", "bad port", "a second colon"},
	    {"no-such-host.invalid:0", "bad port", "the port is refused before any look-up"},
	    {"127.0.0.1:" + std::string(200, '0') + "1", "bad port", "the whole argument counts"},
	    {"1.2.3.x", "unresolved", "a leading digit is never a name"},
	    {"1.2.3.4.5", "unresolved", "five numbers"},
	    {"127.0.0.1x:500", "unresolved", "trailing text"},
	    {"4294967295", "unresolved", "one number"},
	    {"127.1", "unresolved", "short forms are not dotted quads"},
	    {"0.1", "unresolved", "a short form after 0, which a look-up would take"},
	    {"9.1", "unresolved", "a short form after 9, which a look-up would take"},
	    {"255.255.255.255:500", "unresolved", "broadcast"},
	    {"-x:500", "unresolved", "an option is never looked up"},
	    {":500", "unresolved", "no host"},
	    {std::string(254, 'a') + ":500", "too long", "longer than any name"},
	    {"255.255.255.254:65535", "255.255.255.254:65535", "the longest text"},
	};
	for (const Case &c : cases)
		EXPECT_EQ(Read(c.argument), c.expected) << c.argument << ": " << c.why;
	EXPECT_EQ(Read("127.0.0.1", GAME_SERVER_PORT), "127.0.0.1:26950");
}

TEST(ParseServerArgument, ProblemsAreFatalAndNameTheArgument)
{
	struct Case {
		std::string argument;
		std::string error;
	};
	const Case cases[] = {
	    {"127.0.0.1:0", "Bad port in 127.0.0.1:0: a port is a number from 1 to 65535"},
	    {"1.2.3.x:7", "Unable to resolve address 1.2.3.x:7"},
	    {std::string(300, 'a'), "Address too long: " + std::string(64, 'a') + "..."},
	};
	for (const Case &c : cases) {
		// A problem ends the process with status 1, so the parse has to happen in a child for the
		// loop to go on.
		Outcome outcome = RunInChild(
		    [&c] { ParseServerArgument(c.argument.c_str(), MASTER_SERVER_PORT); });
		EXPECT_EQ(outcome.output, "\nERROR: " + c.error + "\n\n");
		EXPECT_EQ(outcome.status, 1);
	}
	EXPECT_EQ(AddressToText(ParseServerArgument("127.0.0.1:9", 1)), std::string("127.0.0.1:9"));
}

TEST(SendDatagram, SendsEveryByteEvenNone)
{
	UdpPeer peer = OpenPeer();
	NetAddress to = ParseServerArgument(PeerArgument(peer).c_str(), 1);
	Outcome outcome = RunInChild([&to] {
		OpenToolSocket(false);
		SendDatagram(to, "", 0);
		SendToServer(to, "ab", 2);
		// Printed after both sends, so the word shows that neither ended the child.
		std::printf("sent");
	});
	EXPECT_EQ(outcome.output, "sent");
	EXPECT_EQ(outcome.status, 0);
	EXPECT_EQ(ReceiveDatagram(peer).size(), 0u);
	EXPECT_EQ(HexDump(ReceiveDatagram(peer)), "61 62 ");
	ClosePeer(peer);
}

// A signal during a wait (a window resize in zqterm) does not end it as if
// time were up: the datagram that comes after it is still seen.
TEST(WaitReadable, ASignalDoesNotEndTheWait)
{
	Outcome outcome = RunInChild([] {
		OpenToolSocket(true);
		// Static, because a signal handler is a plain function pointer: its lambda may capture
		// nothing, yet it has to reach this address and the sender.
		static sockaddr_in self{};
		self.sin_family = AF_INET;
		self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		socklen_t length = sizeof(self);
		// Port 0 lets the kernel pick a free port, and getsockname writes the choice back into
		// self, where the handler finds its destination.
		if (bind(tool_socket, reinterpret_cast<sockaddr *>(&self), sizeof(self)) != 0 ||
		    getsockname(tool_socket, reinterpret_cast<sockaddr *>(&self), &length) != 0)
			std::_Exit(2);
		static int sender = socket(AF_INET, SOCK_DGRAM, 0);
		// No SA_RESTART: the signal ends poll with EINTR.
		struct sigaction action {
		};
		action.sa_handler = [](int) {
			(void)sendto(sender, "x", 1, 0, reinterpret_cast<sockaddr *>(&self),
			             sizeof(self));
		};
		(void)sigaction(SIGALRM, &action, nullptr);
		// The interval stays zero, so the alarm fires once, 50 ms after setitimer.
		itimerval timer{};
		timer.it_value.tv_usec = 50000;
		(void)setitimer(ITIMER_REAL, &timer, nullptr);
		std::printf("%s", WaitReadable(5, 0) ? "ready" : "ended");
	});
	EXPECT_EQ(outcome.output, "ready");
	EXPECT_EQ(outcome.status, 0);
}

TEST(ParseServerArgument, UnresolvableNameIsFatal)
{
	if (!PrivateNetworkAllowed())
		GTEST_SKIP() << NO_PRIVATE_NETWORK;
	Outcome outcome = RunInChild([] {
		// Without the private network the look-up is not tried, and its error text stays absent.
		if (EnterPrivateNetwork())
			ParseServerArgument("no-such-host.invalid:27", 26900);
	});
	EXPECT_EQ(outcome.output, "\nERROR: Unable to resolve address no-such-host.invalid:27\n\n");
	EXPECT_EQ(outcome.status, 1);
}

TEST(FatalError, CutsLongMessagesAndClosesTheSocket)
{
	Outcome outcome = RunInChild([] {
		OpenToolSocket(false);
		FatalError("%s", std::string(2000, 'm').c_str());
	});
	EXPECT_EQ(outcome.output, "\nERROR: " + std::string(1023, 'm') + "\n\n");
	EXPECT_EQ(outcome.status, 1);

	Outcome closed = RunInChild([] {
		OpenToolSocket(true);
		// Copied before closing, which sets tool_socket to -1; fcntl on the old number then fails
		// and prints 1 as proof that the descriptor is gone.
		int handle = tool_socket;
		CloseToolSocket();
		CloseToolSocket(); // a second close does nothing
		std::printf("%d %d", tool_socket, fcntl(handle, F_GETFD) == -1 ? 1 : 0);
	});
	EXPECT_EQ(closed.output, "-1 1");
}
