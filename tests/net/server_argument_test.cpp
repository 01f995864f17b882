#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>

#include <string>

#include "net_runtime.h"
#include "process.h"

static std::string Parsed(const std::string &argument, int default_port)
{
	NetAddress address = ParseServerArgument(argument.c_str(), default_port);
	EXPECT_EQ(address.sin_family, AF_INET);
	return AddressToText(address);
}

TEST(ParseServerArgument, AddressesAndPorts)
{
	struct Case {
		std::string argument;
		const char *expected;
		const char *why;
	};
	const Case cases[] = {
	    {"127.0.0.1", "127.0.0.1:26900", "no colon: default port"},
	    {"127.0.0.1:500", "127.0.0.1:500", "explicit port"},
	    {"localhost:1:2", "127.0.0.1:2",
	     "name looked up; the number after the last colon wins"},
	    {"localhost:", "127.0.0.1:26900", "nothing after the colon"},
	    {"localhost:0", "127.0.0.1:26900", "port 0 means the default"},
	    {"localhost:65536", "127.0.0.1:26900", "65536 is 0 in 16 bits"},
	    {"localhost:-1", "127.0.0.1:65535", "-1 in 16 bits"},
	    {"1.2.3.x", "255.255.255.255:26900", "starts with a digit: not looked up"},
	    {"10.0.0.1: 77x", "10.0.0.1:77", "leading blank and trailing text, as atoi reads"},
	    {"255.255.255.255:65535", "255.255.255.255:65535", "the longest text"},
	};
	for (const Case &c : cases)
		EXPECT_EQ(Parsed(c.argument, MASTER_SERVER_PORT), c.expected) << c.why;
	EXPECT_EQ(Parsed("127.0.0.1", GAME_SERVER_PORT), "127.0.0.1:26950");
}

TEST(ParseServerArgument, UsesTheFirst127Characters)
{
	// A colon at index 127 or later is cut off with the rest.
	std::string argument = "127.0.0.1:" + std::string(117, '0') + ":555" + std::string(70, '1');
	ASSERT_EQ(argument.size(), 201u);
	EXPECT_EQ(Parsed(argument, MASTER_SERVER_PORT), "127.0.0.1:26900");
	std::string fits = "127.0.0.1:" + std::string(113, '0') + "4321";
	EXPECT_EQ(Parsed(fits + std::string(80, '9'), MASTER_SERVER_PORT), "127.0.0.1:4321");
}

TEST(ParseServerArgument, UnresolvableNameIsFatal)
{
	Outcome outcome = RunInChild([] { ParseServerArgument("no-such-host.invalid:27", 26900); });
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
		int handle = tool_socket;
		CloseToolSocket();
		CloseToolSocket(); // a second close does nothing
		std::printf("%d %d", tool_socket, fcntl(handle, F_GETFD) == -1 ? 1 : 0);
	});
	EXPECT_EQ(closed.output, "-1 1");
}
