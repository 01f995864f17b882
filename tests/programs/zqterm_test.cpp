/*
 * Starts the program at ZQTERM_PATH as a child process and plays the server for it on a UDP
 * socket. A typical test writes commands to the child's input, takes the resulting datagram,
 * answers with chosen frames, then compares the output and exit status with exact expectations.
 * Receiving has to come before replying, because a reply goes to the sender the peer last heard
 * from. Console ties together the peer, the child and the start-up banner that expected outputs
 * begin with. Timing matters as well: a command stays open for 50 ms after its latest reply, and
 * only then does the prompt return.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include "process.h"
#include "rcon_frames.h"
#include "udp_peer.h"

namespace
{

// Builds the message as it stands after expansion, closing zero included. For "pw" and "status"
// that is 4 + 14 + 1 = 19 bytes. The byte that marks a datagram as stored is not part of it, so a
// caller either compares with ExpandedFrame's result or adds that byte itself.
Bytes RconMessage(const std::string &password, const std::string &line)
{
	Bytes message = {0xFF, 0xFF, 0xFF, 0xFF};
	Bytes text = BytesOf("rcon " + password + " " + line);
	message.insert(message.end(), text.begin(), text.end());
	message.push_back(0);
	return message;
}

// The peer's initializer runs before the constructor body, so the socket is open by the time its
// address becomes the program's argument. The destructor closes only the socket; ending the child
// is left to the test, through FinishProgram.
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
	// One more 0xFF in front marks the frame as stored; the 19 message bytes follow unchanged.
	// Comparing the raw datagram, not its expansion, pins the encoding too.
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

TEST(Zqterm, EmptyLinesSendNothingAndOverlongLinesAreRefusedWhole)
{
	Console console;
	// P = 12, so a command holds 256 - 12 - 1 = 243 characters. A longer
	// line must not be cut: its tail would run as a command of its own.
	std::string exact(243, 'a'), one_more(244, 'm');
	// 4 + 239 + 4 = 247 characters, so a cut at 243 would leave exactly "quit" as the next
	// command.
	std::string over = "say " + std::string(239, 'A') + "quit";
	// The acceptable line comes last: had any line before it been sent, that datagram would arrive
	// first and the comparison below would fail.
	WriteInput(console.child, "\n\n" + over + "\n" + one_more + "\n" + exact + "\n");
	Bytes sent = ExpandedFrame(ReceiveDatagram(console.peer));
	EXPECT_EQ(HexDump(sent), HexDump(RconMessage("pw", exact))) << "the limit itself is sent";
	Reply(console.peer, PrintFrame("one"));
	// A zero byte would let the server see only what precedes it; the last
	// line is too long and has no line feed either.
	WriteInput(console.child, std::string("kick\0 all\n", 10) + std::string(1000, 'b'));
	Outcome outcome = FinishProgram(console.child);
	const std::string refused = "Command too long (at most 243 characters): not sent\n";
	EXPECT_EQ(outcome.output, console.banner + "RCON> RCON> RCON> " + refused + "RCON> " +
	                              refused +
	                              "RCON> one\nRCON> Command holds a zero byte: not sent\n"
	                              "RCON> " +
	                              refused + "RCON> \nQUIT\n");
	EXPECT_EQ(outcome.status, 1) << "refused lines got no answer";
	EXPECT_TRUE(ReceiveDatagram(console.peer, 100).empty()) << "nothing more was sent";
}

TEST(Zqterm, ALastCommandWithoutALineFeedIsSent)
{
	Console console;
	WriteInput(console.child, "status");
	// Without a line feed, only the end of input completes the command, so the input must be
	// closed before waiting for the datagram.
	CloseInput(console.child);
	EXPECT_EQ(HexDump(ExpandedFrame(ReceiveDatagram(console.peer))),
	          HexDump(RconMessage("pw", "status")));
	Reply(console.peer, PrintFrame("answered"));
	Outcome outcome = FinishProgram(console.child);
	EXPECT_EQ(outcome.output, console.banner + "RCON> answered\nRCON> \nQUIT\n");
	EXPECT_EQ(outcome.status, 0);
}

TEST(Zqterm, InvalidRepliesAreFatal)
{
	struct Case {
		Bytes first;  // a good reply, to leave bytes in the message buffer
		Bytes second; // the bad one
		const char *why;
	};
	// The first bad reply differs from a good frame in its kind, 0x6F where 'n' (0x6E) belongs.
	// The other two follow a longer valid reply, so a check that looked at leftover buffer bytes
	// instead of the received length would wrongly accept them.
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
	// Nothing follows the kind byte, so this prints as an empty line. The next frame has text but
	// no closing zero, so "ok" must end where the datagram ends.
	Reply(console.peer, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'n'});
	Reply(console.peer, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'n', 'o', 'k'});
	Outcome outcome = FinishProgram(console.child);
	EXPECT_EQ(outcome.output, console.banner + "RCON> first reply text\n\nok\nRCON> \nQUIT\n");
}

TEST(Zqterm, DropsDatagramsFromOtherSenders)
{
	// Another sender's datagrams, even one too large for the buffer, neither
	// print nor end the first wait.
	Console console;
	WriteInput(console.child, "status\n");
	ReceiveDatagram(console.peer);
	UdpPeer other = OpenPeer();
	// The second socket has received nothing, so it borrows the program's address from the real
	// peer. Its datagrams then reach the program from a source that is not the server.
	other.last_sender = console.peer.last_sender;
	Reply(other, PrintFrame("not from the server"));
	Reply(other, Bytes(4000, 0xFF));
	// Twice the 50 ms reply window: if a stray datagram counted as the first reply, the prompt
	// would be back before the server's answer and the output would differ.
	usleep(100000);
	Reply(console.peer, PrintFrame("from the server"));
	std::string collected;
	ReadUntil(console.child, collected, "from the server\n", 3000);

	// Stray datagrams every 20 ms must not hold the 50 ms reply window open:
	// the prompt returns while they still come.
	bool prompt = false;
	for (int i = 0; i < 100 && !prompt; i++) {
		Reply(other, {0x01});
		// The search includes "server\n" because the prompt printed before the command is already
		// in the collected text and would match at once. At 20 ms a round, 100 rounds give up
		// after about two seconds.
		ReadUntil(console.child, collected, "server\nRCON> ", 20);
		prompt = collected.find("server\nRCON> ") != std::string::npos;
	}
	EXPECT_TRUE(prompt) << collected;
	Outcome outcome = FinishProgram(console.child, collected);
	EXPECT_EQ(outcome.output, console.banner + "RCON> from the server\nRCON> \nQUIT\n");
	EXPECT_EQ(outcome.status, 0);
	ClosePeer(other);
}

TEST(Zqterm, AReplyAfterTheWindowIsNotPrintedUnderTheCommand)
{
	// Further replies count for 50 ms after the last one; a reply well
	// after that belongs to no command and is never shown under this one:
	// it stands between prompts.
	for (int delay_ms : {150, 300}) {
		Console console;
		WriteInput(console.child, "status\n");
		ReceiveDatagram(console.peer);
		Reply(console.peer, PrintFrame("first"));
		usleep(static_cast<useconds_t>(delay_ms) * 1000);
		Reply(console.peer, PrintFrame("late"));
		Outcome outcome = FinishProgram(console.child);
		// The newline after the second prompt is the program leaving its prompt line to print the
		// late reply; a fresh prompt follows it.
		EXPECT_EQ(outcome.output,
		          console.banner + "RCON> first\nRCON> \nlate\nRCON> \nQUIT\n")
		    << delay_ms;
		EXPECT_EQ(outcome.status, 0) << delay_ms;
	}
}

TEST(Zqterm, OversizedRepliesAreFatal)
{
	struct Case {
		Bytes reply;
		const char *error;
	};
	// Identical characters compress well, so the datagram itself stays small and only its
	// expansion is too large. The stored frame below is 2560 bytes on the wire, which leads to the
	// other error.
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
		// Seeing the prompt first proves the program has started and is waiting for input, so the
		// signal tests that state and not start-up.
		ReadUntil(console.child, collected, "RCON> ", 3000);
		kill(console.child.pid, signal_number);
		// The text already read is handed on, so the outcome covers the output from the banner
		// onwards.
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
	// No prompt stands between the empty line and QUIT: the interrupt ends the session straight
	// from the reply wait.
	EXPECT_EQ(outcome.output, console.banner + "RCON> partial\n\nQUIT\n");
	EXPECT_EQ(outcome.status, 0);
}

TEST(Zqterm, FirstAnswerTimeOutReturnsToThePrompt)
{
	Console console;
	WriteInput(console.child, "status\n");
	// The request is taken but deliberately never answered.
	ReceiveDatagram(console.peer);
	Outcome outcome = FinishProgram(console.child);
	EXPECT_EQ(outcome.output,
	          console.banner + "RCON> *** timeout waiting for reply\nRCON> \nQUIT\n");
	EXPECT_EQ(outcome.status, 1) << "a script learns that a command went unanswered";
}

TEST(Zqterm, ExitStatusAtTheEndOfInputTellsAFailedWrite)
{
	UdpPeer peer = OpenPeer();
	// The two runs differ only in where output goes: /dev/full fails writes with ENOSPC and
	// /dev/null accepts them, so the status reflects the write alone.
	EXPECT_EQ(RunProgramToFile(ZQTERM_PATH, {PeerArgument(peer), "pw"}, "", "/dev/full"), 1);
	EXPECT_EQ(RunProgramToFile(ZQTERM_PATH, {PeerArgument(peer), "pw"}, "", "/dev/null"), 0);
	ClosePeer(peer);
}

TEST(Zqterm, RepliesAreHarmlessOnATerminalAndExactInAPipe)
{
	const std::string text = "\x1b]0;owned\x07 \x1b[2J\r\x1b[Kcaf\xc3\xa9 \x9b[31m\tname\n"
	                         "second line";
	UdpPeer peer = OpenPeer();
	Child child = StartOnTerminal(ZQTERM_PATH, {PeerArgument(peer), "pw"}, "C.UTF-8");
	WriteInput(child, "status\n");
	ReceiveDatagram(peer);
	Reply(peer, PrintFrame(text));
	Outcome terminal = FinishProgram(child);
	// Each escape, the bell, the carriage return and the lone 0x9b byte become one question mark,
	// hence two in a row for "\r\x1b". The valid UTF-8 pair 0xC3 0xA9, the tab and the line feed
	// pass through.
	EXPECT_NE(terminal.output.find("RCON> ?]0;owned? ?[2J??[Kcaf\xc3\xa9 ?[31m\tname\n"
	                               "second line\nRCON> "),
	          std::string::npos)
	    << terminal.output;

	Console piped;
	WriteInput(piped.child, "status\n");
	ReceiveDatagram(piped.peer);
	Reply(piped.peer, PrintFrame(text));
	EXPECT_EQ(FinishProgram(piped.child).output,
	          piped.banner + "RCON> " + text + "\nRCON> \nQUIT\n");
	ClosePeer(peer);
}

TEST(Zqterm, UsageAndOverlongPassword)
{

	// 244 characters leave one for a command; 245 leave none.
	Console longest(std::string(244, 'p'));
	WriteInput(longest.child, "a\n");
	EXPECT_EQ(HexDump(ExpandedFrame(ReceiveDatagram(longest.peer))),
	          HexDump(RconMessage(std::string(244, 'p'), "a")));
	Reply(longest.peer, PrintFrame("ok"));
	FinishProgram(longest.child);

	// No peer is needed, as the refusal comes before the first prompt. The address given without a
	// port is shown with 26950.
	Outcome refused = RunProgram(ZQTERM_PATH, {"127.0.0.1", std::string(245, 'p')});
	EXPECT_EQ(refused.output, "ZQTERM 1.2.7\nUsing address 127.0.0.1:26950\n"
	                          "\nERROR: Password too long (at most 244 characters)\n\n");
	EXPECT_EQ(refused.status, 1);
}

TEST(Zqterm, ARefusedPasswordFailsThePipedSession)
{
	// The person at the session sees the refusal; a script sees the status.
	for (const char *refusal : {"Bad rcon_password.", "Bad rcon_password.\n"}) {
		Console console;
		WriteInput(console.child, "status\n \t \necho hi\n");
		EXPECT_EQ(RconCommandOf(ReceiveDatagram(console.peer)), "status");
		Reply(console.peer, PrintFrame(refusal));
		EXPECT_EQ(RconCommandOf(ReceiveDatagram(console.peer)), "echo hi")
		    << "the blank line is not sent";
		Reply(console.peer, PrintFrame("hi"));
		Outcome outcome = FinishProgram(console.child);
		// The program adds its own line feed even when the refusal already ends in one, so the
		// second case shows an empty line. The blank command yields just another prompt.
		EXPECT_EQ(outcome.output,
		          console.banner + "RCON> " + refusal + "\nRCON> RCON> hi\nRCON> \nQUIT\n");
		// The answered "echo hi" does not clear the failure left by the earlier refusal.
		EXPECT_EQ(outcome.status, 1);
	}
	// A reply that only starts like it is a reply as any other.
	Console console;
	WriteInput(console.child, "status\n");
	ReceiveDatagram(console.peer);
	Reply(console.peer, PrintFrame("Bad rcon_password.!"));
	Outcome outcome = FinishProgram(console.child);
	EXPECT_EQ(outcome.output, console.banner + "RCON> Bad rcon_password.!\nRCON> \nQUIT\n");
	EXPECT_EQ(outcome.status, 0);
}
