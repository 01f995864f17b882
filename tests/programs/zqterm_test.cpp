#include <gtest/gtest.h>

#include <signal.h>

#include "huffman.h"
#include "process.h"
#include "udp_peer.h"

namespace
{

// A print message with `text`, compressed (as the codec chooses) or stored.
Bytes PrintFrame(const std::string &text, bool compressed = true)
{
	if (huff_root == nullptr)
		BuildHuffTree();
	Bytes message = {0xFF, 0xFF, 0xFF, 0xFF, 'n'};
	Bytes body = BytesOf(text);
	message.insert(message.end(), body.begin(), body.end());
	message.push_back(0);
	Bytes frame(static_cast<std::size_t>(HuffFrameCapacity(static_cast<int>(message.size()))));
	if (!compressed) {
		frame = {0xFF};
		frame.insert(frame.end(), message.begin(), message.end());
		return frame;
	}
	int length = HuffCompress(message.data(), static_cast<int>(message.size()), frame.data());
	frame.resize(static_cast<std::size_t>(length));
	return frame;
}

// Expands a request frame to the message it carries.
Bytes Expanded(const Bytes &frame)
{
	if (huff_root == nullptr)
		BuildHuffTree();
	Bytes message(4096);
	int length = HuffExpand(frame.data(), static_cast<int>(frame.size()), message.data(), 4096);
	message.resize(static_cast<std::size_t>(length));
	return message;
}

Bytes RconMessage(const std::string &password, const std::string &line)
{
	Bytes message = {0xFF, 0xFF, 0xFF, 0xFF};
	Bytes text = BytesOf("rcon " + password + " " + line);
	message.insert(message.end(), text.begin(), text.end());
	message.push_back(0);
	return message;
}

struct Console {
	UdpPeer peer = OpenPeer();
	Child child;
	std::string banner;

	explicit Console(const std::string &password = "pw")
	{
		child = StartProgram(ZQTERM_PATH, {PeerArgument(peer), password});
		banner =
		    "ZQTERM 1.2.7\nUsing address " + PeerArgument(peer) + "\nUse CTRL-C to exit\n";
	}
	~Console()
	{
		ClosePeer(peer);
	}
};

} // namespace

TEST(Zqterm, SendsStoredRequestAndPrintsReplies)
{
	Console console;
	WriteInput(console.child, "status\n");
	Bytes request = ReceiveDatagram(console.peer);
	Bytes expected = {0xFF};
	Bytes message = RconMessage("pw", "status");
	expected.insert(expected.end(), message.begin(), message.end());
	EXPECT_EQ(HexDump(request), HexDump(expected)) << "20 bytes, stored";
	EXPECT_EQ(request.size(), 20u);

	// Three replies 10 ms apart, compressed and stored, all before the prompt.
	Reply(console.peer, PrintFrame("map: e1m1"));
	usleep(10000);
	Reply(console.peer, PrintFrame("players: 2", false));
	usleep(10000);
	Reply(console.peer, PrintFrame("    "));
	Outcome outcome = FinishProgram(console.child);
	EXPECT_EQ(outcome.output,
	          console.banner + "RCON> map: e1m1\nplayers: 2\n    \nRCON> \nQUIT\n");
	EXPECT_EQ(outcome.status, 0);
}

TEST(Zqterm, EmptyLinesSendNothingAndLongLinesGoInPieces)
{
	Console console;
	// P = 12, so a piece holds 256 - 12 - 1 = 243 characters.
	std::string line(300, 'a');
	WriteInput(console.child, "\n\n" + line + "\n");
	Bytes first = Expanded(ReceiveDatagram(console.peer));
	EXPECT_EQ(HexDump(first), HexDump(RconMessage("pw", line.substr(0, 243))));
	Reply(console.peer, PrintFrame("one"));
	Bytes second = Expanded(ReceiveDatagram(console.peer));
	EXPECT_EQ(HexDump(second), HexDump(RconMessage("pw", line.substr(243))));
	Reply(console.peer, PrintFrame("two"));
	Outcome outcome = FinishProgram(console.child);
	EXPECT_EQ(outcome.output,
	          console.banner + "RCON> RCON> RCON> one\nRCON> two\nRCON> \nQUIT\n");
	EXPECT_TRUE(ReceiveDatagram(console.peer, 100).empty()) << "nothing more was sent";
}

TEST(Zqterm, InvalidRepliesAreFatal)
{
	struct Case {
		Bytes first;  // a good reply, to leave bytes in the message buffer
		Bytes second; // the bad one
		const char *why;
	};
	const Case cases[] = {
	    {{}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x6F, 'x', 0}, "wrong kind"},
	    {PrintFrame("a long first reply"), {0xFF, 0xFF, 0xFF}, "shorter than the header"},
	    {PrintFrame("a long first reply"), {}, "an empty datagram"},
	};
	for (const Case &c : cases) {
		Console console;
		WriteInput(console.child, "status\n");
		ReceiveDatagram(console.peer);
		std::string printed;
		if (!c.first.empty()) {
			Reply(console.peer, c.first);
			printed = "a long first reply\n";
		}
		Reply(console.peer, c.second);
		Outcome outcome = FinishProgram(console.child);
		EXPECT_EQ(outcome.output, console.banner + "RCON> " + printed +
		                              "\nERROR: Invalid response received\n\n")
		    << c.why;
		EXPECT_EQ(outcome.status, 1) << c.why;
	}
}

TEST(Zqterm, PrintsOnlyTheBytesOfEachReply)
{
	// The second reply has no text and no zero: nothing of the first may show.
	Console console;
	WriteInput(console.child, "x\n");
	ReceiveDatagram(console.peer);
	Reply(console.peer, PrintFrame("first reply text"));
	Reply(console.peer, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'n'});
	Reply(console.peer, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'n', 'o', 'k'});
	Outcome outcome = FinishProgram(console.child);
	EXPECT_EQ(outcome.output, console.banner + "RCON> first reply text\n\nok\nRCON> \nQUIT\n");
}

TEST(Zqterm, DropsDatagramsFromOtherSenders)
{
	// Another sender's datagram neither prints nor ends the first wait.
	Console console;
	WriteInput(console.child, "status\n");
	ReceiveDatagram(console.peer);
	UdpPeer other = OpenPeer();
	other.last_sender = console.peer.last_sender;
	Reply(other, PrintFrame("not from the server"));
	usleep(100000);
	Reply(console.peer, PrintFrame("from the server"));
	Outcome outcome = FinishProgram(console.child);
	EXPECT_EQ(outcome.output, console.banner + "RCON> from the server\nRCON> \nQUIT\n");
	ClosePeer(other);
}

TEST(Zqterm, OversizedRepliesAreFatal)
{
	struct Case {
		Bytes reply;
		const char *error;
	};
	Bytes too_many = PrintFrame(std::string(2600, ' '));
	Bytes stored_big = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'n'};
	stored_big.resize(2560, 'z');
	const Case cases[] = {
	    {too_many, "Received oversized compressed data!"},
	    {stored_big, "Received oversized packet!"},
	};
	for (const Case &c : cases) {
		Console console;
		WriteInput(console.child, "status\n");
		ReceiveDatagram(console.peer);
		Reply(console.peer, c.reply);
		Outcome outcome = FinishProgram(console.child);
		EXPECT_EQ(outcome.output, console.banner + "RCON> \nERROR: " + c.error + "\n\n");
		EXPECT_EQ(outcome.status, 1);
	}
}

TEST(Zqterm, InterruptAtThePromptQuits)
{
	for (int signal_number : {SIGINT, SIGTERM}) {
		Console console;
		std::string collected;
		ReadUntil(console.child, collected, "RCON> ", 3000);
		kill(console.child.pid, signal_number);
		Outcome outcome = FinishProgram(console.child, collected, 3000);
		EXPECT_EQ(outcome.output, console.banner + "RCON> \nQUIT\n") << signal_number;
		EXPECT_EQ(outcome.status, 0) << signal_number;
	}
}

TEST(Zqterm, InterruptWhileWaitingForReplies)
{
	Console console;
	WriteInput(console.child, "status\n");
	ReceiveDatagram(console.peer);
	Reply(console.peer, PrintFrame("partial"));
	std::string collected;
	ReadUntil(console.child, collected, "partial\n", 3000);
	kill(console.child.pid, SIGINT);
	Outcome outcome = FinishProgram(console.child, collected, 3000);
	EXPECT_EQ(outcome.output, console.banner + "RCON> partial\n\nQUIT\n");
	EXPECT_EQ(outcome.status, 0);
}

TEST(Zqterm, FirstAnswerTimeOutReturnsToThePrompt)
{
	Console console;
	WriteInput(console.child, "status\n");
	ReceiveDatagram(console.peer);
	Outcome outcome = FinishProgram(console.child);
	EXPECT_EQ(outcome.output,
	          console.banner + "RCON> *** timeout waiting for reply\nRCON> \nQUIT\n");
	EXPECT_EQ(outcome.status, 0);
}

TEST(Zqterm, UsageAndOverlongPassword)
{
	Child child = StartProgram(ZQTERM_PATH, {"127.0.0.1"}, "zt");
	Outcome usage = FinishProgram(child);
	EXPECT_EQ(usage.output, "ZQTERM 1.2.7\nUsage: zt <address>[:port] <password>\n");
	EXPECT_EQ(usage.status, 1);

	// 244 characters leave one for a command; 245 leave none.
	Console longest(std::string(244, 'p'));
	WriteInput(longest.child, "a\n");
	EXPECT_EQ(HexDump(Expanded(ReceiveDatagram(longest.peer))),
	          HexDump(RconMessage(std::string(244, 'p'), "a")));
	Reply(longest.peer, PrintFrame("ok"));
	FinishProgram(longest.child);

	Outcome refused = RunProgram(ZQTERM_PATH, {"127.0.0.1", std::string(245, 'p')});
	EXPECT_EQ(refused.output, "ZQTERM 1.2.7\nUsing address 127.0.0.1:26950\n"
	                          "\nERROR: Password too long (at most 244 characters)\n\n");
	EXPECT_EQ(refused.status, 1);
}
