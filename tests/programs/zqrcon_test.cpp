#include <gtest/gtest.h>

#include "process.h"
#include "udp_peer.h"

// Runs zqrcon against a fresh peer; returns its outcome and the datagram sent.
static Outcome SendCommand(const std::vector<std::string> &words, Bytes *datagram,
                           std::string *address = nullptr)
{
	UdpPeer peer = OpenPeer();
	std::vector<std::string> arguments = {PeerArgument(peer)};
	arguments.insert(arguments.end(), words.begin(), words.end());
	Outcome outcome = RunProgram(ZQRCON_PATH, arguments);
	*datagram = ReceiveDatagram(peer, 200);
	if (address != nullptr)
		*address = PeerArgument(peer);
	ClosePeer(peer);
	return outcome;
}

static Bytes Request(const std::string &text)
{
	Bytes request = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
	Bytes body = BytesOf(text);
	request.insert(request.end(), body.begin(), body.end());
	request.push_back(0);
	return request;
}

TEST(Zqrcon, SendsOneStoredRequest)
{
	struct Case {
		std::vector<std::string> words;
		std::string text;
		const char *why;
	};
	const Case cases[] = {
	    {{"pw", "status"}, "rcon pw status", "20 bytes"},
	    {{"pw"}, "rcon pw", "password alone, no trailing space"},
	    {{"secret", "kick", "a b"}, "rcon secret kick a b", "argument with a space"},
	    {{"pw", "", "x"}, "rcon pw  x", "an empty argument leaves two spaces"},
	};
	for (const Case &c : cases) {
		Bytes datagram;
		std::string address;
		Outcome outcome = SendCommand(c.words, &datagram, &address);
		EXPECT_EQ(outcome.output, "ZQRCON 1.2.7\nUsing address " + address + "\n") << c.why;
		EXPECT_EQ(outcome.status, 0) << c.why;
		EXPECT_EQ(HexDump(datagram), HexDump(Request(c.text))) << c.why;
	}
	Bytes datagram;
	SendCommand({"pw", "status"}, &datagram);
	EXPECT_EQ(datagram.size(), 20u);
}

TEST(Zqrcon, KeepsTheDatagramWithin255Bytes)
{
	// 10 header bytes + "pw " = 13; a command of 241 characters makes 255.
	Bytes datagram;
	Outcome fits = SendCommand({"pw", std::string(241, 'c')}, &datagram);
	EXPECT_EQ(fits.status, 0);
	EXPECT_EQ(datagram.size(), 255u);
	EXPECT_EQ(datagram.back(), 0);

	std::string address;
	Outcome too_long = SendCommand({"pw", std::string(242, 'c')}, &datagram, &address);
	EXPECT_EQ(too_long.output,
	          "ZQRCON 1.2.7\nUsing address " + address + "\n\nERROR: Command too long\n\n");
	EXPECT_EQ(too_long.status, 1);
	EXPECT_TRUE(datagram.empty()) << "nothing sent";
}

TEST(Zqrcon, UsageNeedsServerAndPassword)
{
	Child child = StartProgram(ZQRCON_PATH, {"127.0.0.1"}, "rc");
	Outcome usage = FinishProgram(child);
	EXPECT_EQ(usage.output,
	          "ZQRCON 1.2.7\nUsage: rc <address>[:port] <password> commands ...\n");
	EXPECT_EQ(usage.status, 1);
}
