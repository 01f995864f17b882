#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <signal.h>

#include <algorithm>

#include "process.h"
#include "rcon_frames.h"
#include "udp_peer.h"

namespace
{

// Starts zqpeer with `arguments` and returns it with the port it announced;
// its output goes to a pipe, or to a terminal when `locale` is given.
Child StartPeer(const std::vector<std::string> &arguments, std::string *port,
                const std::string &locale = "")
{
	// The locale serves as the switch as well: an empty one means a pipe.
	Child peer = locale.empty() ? StartProgram(ZQPEER_PATH, arguments)
	                            : StartOnTerminal(ZQPEER_PATH, arguments, locale);
	std::string collected;
	// Waiting for the whole line before returning also keeps a client from sending before the peer
	// has announced its port.
	ReadUntil(peer, collected, "\n", 3000);
	// The port is what stands between the last colon and the newline: for ":4321\n" the length
	// works out as 4. Without a colon the port is "0", which std::stoi can still read in the tests
	// that need a number.
	std::size_t colon = collected.rfind(':');
	*port = colon == std::string::npos
	            ? "0"
	            : collected.substr(colon + 1, collected.size() - colon - 2);
	return peer;
}

} // namespace

// The second address is given without a port and must be listed with 26950, while the first keeps
// its own 27500.
TEST(Zqpeer, MasterAnswersTheQueryTool)
{
	std::string port;
	Child peer =
	    StartPeer({"master", "-n", "1", "-t", "10", "192.0.2.1:27500", "192.0.2.2"}, &port);
	Outcome query = RunProgram(ZQMQUERY_PATH, {"127.0.0.1:" + port});
	EXPECT_EQ(query.output, "ZQMASTER QUERY 0.2.3\nQuerying master server at 127.0.0.1:" +
	                            port + "\nZQX Servers registered at 127.0.0.1:" + port +
	                            ": 2 entries\n192.0.2.1:27500\n192.0.2.2:26950\n");
	Outcome served = FinishProgram(peer);
	EXPECT_EQ(served.status, 0);
	EXPECT_NE(served.output.find("done after 1 request\n"), std::string::npos) << served.output;
}

// Each mode is judged by what the query tool makes of the answer. PORT in a tail stands for the
// port, which is known only once the peer runs.
TEST(Zqpeer, MasterAnswerModes)
{
	struct Case {
		const char *mode;
		const char *tail;
	};
	const Case cases[] = {
	    {"malformed", "\nERROR: Invalid response received\n\n"},
	    {"truncated", "ZQX Servers registered at 127.0.0.1:PORT: 1 entries\n"
	                  "Warning: not counting truncated last entry\n10.1.2.3:26950\n"},
	    {"decoy", "ZQX Servers registered at 127.0.0.1:PORT: 1 entries\n10.1.2.3:26950\n"},
	};
	for (const Case &c : cases) {
		std::string port;
		Child peer = StartPeer({"master", "-m", c.mode, "-n", "1", "10.1.2.3"}, &port);
		Outcome query = RunProgram(ZQMQUERY_PATH, {"127.0.0.1:" + port});
		std::string tail = c.tail;
		// The malformed row has no PORT, as that run fails before any heading with the address.
		if (std::size_t at = tail.find("PORT"); at != std::string::npos)
			tail.replace(at, 4, port);
		EXPECT_EQ(query.output,
		          "ZQMASTER QUERY 0.2.3\nQuerying master server at 127.0.0.1:" + port +
		              "\n" + tail)
		    << c.mode;
		FinishProgram(peer);
	}
}

TEST(Zqpeer, MasterCountsASilentAnswerAndSurvivesAnEmptyDatagram)
{
	std::string port;
	Child peer = StartPeer({"master", "-m", "silent", "-n", "1", "-t", "10"}, &port);
	UdpPeer client = OpenPeer();
	// Reply sends to last_sender, which normally comes from a received datagram. Here the client
	// speaks first, so the peer's address is filled in by hand.
	client.last_sender.sin_family = AF_INET;
	client.last_sender.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	client.last_sender.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
	Reply(client, {});
	// This is the list query, FF 63 00. It is the one request that -n 1 counts; had the empty
	// datagram counted, the peer would have ended without reaching it.
	Reply(client, {0xFF, 'c', 0x00});
	Outcome served = FinishProgram(peer);
	EXPECT_NE(served.output.find("ignored 0 bytes"), std::string::npos) << served.output;
	EXPECT_NE(served.output.find("staying silent\nzqpeer: done after 1 request\n"),
	          std::string::npos)
	    << served.output;
	EXPECT_EQ(served.status, 0);
	// The peer has already ended, so an answer to either datagram would have been sent by now.
	EXPECT_TRUE(ReceiveDatagram(client, 50).empty());
	ClosePeer(client);
}

TEST(Zqpeer, GameServesTheConsoles)
{
	std::string port;
	// The three requests are the one-shot echo, then "status" and "what" from the console.
	Child peer = StartPeer({"game", "-n", "3", "-t", "10", "secret"}, &port);
	Outcome one_shot = RunProgram(ZQRCON_PATH, {"127.0.0.1:" + port, "secret", "echo", "hi"});
	EXPECT_EQ(one_shot.status, 0);
	Outcome console =
	    RunProgram(ZQTERM_PATH, {"127.0.0.1:" + port, "secret"}, "status\nwhat\n");
	// The last prompt meets the end of the input, which the console answers with a newline and
	// QUIT.
	EXPECT_EQ(console.output,
	          "ZQTERM 1.2.7\nUsing address 127.0.0.1:" + port +
	              "\nUse CTRL-C to exit\nRCON> map: e1m1\nplayers: 2 active (8 "
	              "max)\nuptime: 3 hours\nRCON> Unknown command \"what\"\nRCON> \nQUIT\n");
	Outcome served = FinishProgram(peer);
	EXPECT_NE(served.output.find("command \"echo hi\""), std::string::npos) << served.output;
	EXPECT_NE(served.output.find("command \"status\""), std::string::npos) << served.output;
}

// The program is started under the name zp: the usage text takes up that name, while the complaint
// before it still says zqpeer.
TEST(Zqpeer, UsageErrorsSayWhatWasWrong)
{
	struct Case {
		std::vector<std::string> arguments;
		std::string first_line;
	};
	const Case cases[] = {
	    {{}, "zqpeer: no mode given"},
	    {{"nope"}, "zqpeer: unknown mode \"nope\" (master or game)"},
	    {{"game"}, "zqpeer: game mode takes one password, not 0 arguments"},
	    {{"master", "-m", "odd"},
	     "zqpeer: -m takes normal, malformed, truncated, decoy or silent, not \"odd\""},
	    {{"game", "-p", "x", "pw"},
	     "zqpeer: -p takes a whole number from 0 to 65535, not \"x\""},
	    {{"game", "-t"}, "zqpeer: -t needs a value"},
	    {{"master", "-x"}, "zqpeer: unknown option \"-x\""},
	};
	const std::string usage = "Usage: zp master [options] [<address>[:port] ...]\n"
	                          "       zp game [options] <password>\n"
	                          "Run 'zp --help' for the options.\n";
	for (const Case &c : cases) {
		Child child = StartProgram(ZQPEER_PATH, c.arguments, "zp");
		Outcome outcome = FinishProgram(child);
		EXPECT_EQ(outcome.output, c.first_line + "\n" + usage);
		EXPECT_EQ(outcome.status, 1);
	}
	Child child = StartProgram(ZQPEER_PATH, {"--help"}, "zp");
	Outcome help = FinishProgram(child);
	// rfind with position 0 can match only at the start, so this checks that the help begins with
	// the usage line.
	EXPECT_EQ(help.output.rfind("Usage: zp master [options] [<address>[:port] ...]\n", 0), 0u);
	EXPECT_NE(help.output.find("  -m <answer>"), std::string::npos);
	EXPECT_EQ(help.status, 0);
}

TEST(Zqpeer, CommandLineTextIsHarmlessOnATerminal)
{
	// Usage errors and a server the list cannot use echo what was typed.
	struct Case {
		std::vector<std::string> arguments;
		std::string first_line;
	};
	// Escape and bell each become one '?', and the printable rest stays: "\x1b[2J" is shown as
	// "?[2J".
	const Case cases[] = {
	    {{"\x1b]0;owned\x07"}, "zqpeer: unknown mode \"?]0;owned?\" (master or game)\n"},
	    {{"game", "-m", "\x1b[2J", "pw"},
	     "zqpeer: -m takes normal, malformed, truncated, decoy or silent, not \"?[2J\"\n"},
	    {{"master", "bad\x1b[2J"}, "\nERROR: Unable to resolve address bad?[2J\n"},
	};
	for (const Case &c : cases) {
		// The server name is looked up: nowhere but in a network of its own.
		Network network = c.arguments[0] == "master" ? Network::PRIVATE : Network::SHARED;
		// Only the row that needs the network is passed over; the others are still checked, and
		// the skip is reported after the loop.
		if (network == Network::PRIVATE && !PrivateNetworkAllowed())
			continue;
		Child child =
		    StartOnTerminal(ZQPEER_PATH, c.arguments, "C.UTF-8", "z\x1b[7mp", network);
		Outcome outcome = FinishProgram(child);
		EXPECT_EQ(outcome.output.substr(0, c.first_line.size()), c.first_line)
		    << outcome.output;
		// The program's own name carries an escape sequence too, so this covers the usage text as
		// well as the echoed argument.
		EXPECT_EQ(outcome.output.find('\x1b'), std::string::npos) << outcome.output;
		EXPECT_EQ(outcome.status, 1);
	}
	if (!PrivateNetworkAllowed())
		GTEST_SKIP() << "the server name's row: " << NO_PRIVATE_NETWORK;
}

TEST(Zqpeer, LogsCommandsTerminalSafe)
{
	// Anyone may send the game peer text; its log on a terminal shows it
	// with '?' for what would steer the terminal.
	std::string port;
	Child peer = StartPeer({"game", "-n", "1", "-t", "10", "pw"}, &port, "C.UTF-8");
	// Escape, bell and escape give three '?', the last two side by side where the bell is followed
	// directly by the second sequence.
	RunProgram(ZQRCON_PATH, {"127.0.0.1:" + port, "pw", "echo", "\x1b]0;owned\x07\x1b[2J"});
	Outcome logged = FinishProgram(peer);
	EXPECT_NE(logged.output.find("command \"echo ?]0;owned??[2J\"\n"), std::string::npos)
	    << logged.output;
}

TEST(Zqpeer, GameSplitsCommandsIntoWordsAtSpaceAndBelow)
{
	struct Case {
		const char *command;
		const char *answer;
	};
	// In the second row tab, carriage return and escape all part words, as does a run of blanks,
	// and echo joins its words with single spaces. In the last row the carriage return ends the
	// command's name, so only "what" is reported.
	const Case cases[] = {
	    {"status\r", "map: e1m1\nplayers: 2 active (8 max)\nuptime: 3 hours\n"},
	    {"echo \t one  two\r\x1b three ", "one two three\n"},
	    {"echo", "\n"},
	    {"stat", "Unknown command \"stat\"\n"},
	    {"statusx 1", "Unknown command \"statusx\"\n"},
	    {"what\ris this", "Unknown command \"what\"\n"},
	};
	// The peer counts requests: no end marker after each.
	std::vector<std::string> arguments = {"--no-marker"};
	std::string answers;
	for (const Case &c : cases) {
		arguments.insert(arguments.end(), {"-c", c.command});
		// The console is given all the commands in one run, so its output must be the answers in
		// the same order.
		answers += c.answer;
	}
	std::string port;
	// Seven requests: the six commands above and the one sent by hand below. The count must follow
	// any row added.
	Child peer = StartPeer({"game", "-n", "7", "-t", "10", "pw"}, &port);
	arguments.insert(arguments.end(), {"127.0.0.1:" + port, "pw"});
	Outcome console = RunProgram(ZQTERM_PATH, arguments);
	EXPECT_EQ(console.output, answers);
	EXPECT_EQ(console.status, 0);
	// The password is a word as well: "rcon \tpw echo hi" is let in (sent
	// by hand: the tools refuse a password with a blank).
	UdpPeer client = OpenPeer();
	client.last_sender.sin_family = AF_INET;
	client.last_sender.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
	client.last_sender.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	Bytes request = BytesOf("\xff\xff\xff\xff\xffrcon \tpw echo hi");
	request.push_back(0);
	Reply(client, request);
	Bytes answer = ExpandedFrame(ReceiveDatagram(client));
	// Skips the four FF bytes and the 'n' ahead of the text. The min keeps the start within the
	// bytes when the answer is shorter or empty.
	std::string text(answer.begin() + std::min<std::ptrdiff_t>(std::ssize(answer), 5),
	                 answer.end());
	EXPECT_EQ(text.substr(0, text.find('\0')), "hi");
	ClosePeer(client);
	FinishProgram(peer);
}

TEST(Zqpeer, AnAnswerTooLongForOneMessageIsCut)
{
	// No console sends a command this long, but anyone may send the datagram.
	std::string port;
	// With -s the answer comes in a stored frame, so it can be compared byte for byte without
	// expanding it.
	Child peer = StartPeer({"game", "-s", "-n", "1", "-t", "10", "pw"}, &port);
	UdpPeer client = OpenPeer();
	client.last_sender.sin_family = AF_INET;
	client.last_sender.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	client.last_sender.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
	// The answer's text, 2555 bytes, is one byte over.
	const std::string word(2537, 'x');
	// The closing zero is added as a string of its own, since a zero inside the literal would end
	// the text there.
	Reply(client, BytesOf("\xFF\xFF\xFF\xFF\xFFrcon pw " + word + std::string(1, '\0')));
	Bytes answer = ReceiveDatagram(client);
	// A stored frame: its mark, the header, 'n', the cut text and its zero,
	// 2560 bytes of message in all.
	std::string expected =
	    "\xFF\xFF\xFF\xFF\xFFn" + ("Unknown command \"" + word + "\"").substr(0, 2554);
	expected.push_back(0);
	// Compared with == inside EXPECT_TRUE so that a failure prints the size and not thousands of
	// bytes.
	EXPECT_TRUE(answer == BytesOf(expected)) << answer.size() << " bytes";
	ClosePeer(client);
	FinishProgram(peer);
}

TEST(Zqpeer, Version)
{
	Child child = StartProgram(ZQPEER_PATH, {"--version"});
	Outcome outcome = FinishProgram(child);
	EXPECT_EQ(outcome.output, "zqpeer " ZQ_VERSION "\n");
	EXPECT_EQ(outcome.status, 0);
}

TEST(Zqpeer, GameRefusesAWrongPasswordAndDumpsStoredAnswers)
{
	std::string port;
	// The refused password, "pwx", begins with the right one, so comparing only the first letters
	// would let it in.
	Child peer = StartPeer({"game", "-s", "-v", "-n", "2", "-t", "10", "pw"}, &port);
	// The peer counts requests: no end marker after each.
	Outcome wrong =
	    RunProgram(ZQTERM_PATH, {"--no-marker", "-c", "status", "127.0.0.1:" + port, "pwx"});
	EXPECT_EQ(wrong.output, "") << "a refused password is no reply";
	EXPECT_EQ(wrong.status, 1);
	Outcome right = RunProgram(ZQTERM_PATH,
	                           {"--no-marker", "-c", "echo stored", "127.0.0.1:" + port, "pw"});
	EXPECT_EQ(right.output, "stored\n") << "answered in a stored frame";
	EXPECT_EQ(right.status, 0);
	// Both requests counted: the peer ends at once after the second.
	Outcome served = FinishProgram(peer, "", 3000);
	EXPECT_EQ(served.status, 0);
	// The 21 bytes are five FF, the 15 characters of "rcon pwx status" and the closing zero.
	EXPECT_NE(served.output.find("(stored frame, 21 bytes): command \"status\"\n"
	                             "zqpeer: wrong password\n"),
	          std::string::npos)
	    << served.output;
	EXPECT_NE(served.output.find("zqpeer: done after 2 requests\n"), std::string::npos);
	// -v: the request, a stored frame of "\xFF\xFF\xFF\xFFrcon pwx status".
	EXPECT_NE(served.output.find("  FF FF FF FF FF 72 63 6F 6E 20 70 77 78 20 73 74\n"
	                             "  61 74 75 73 00\n"),
	          std::string::npos)
	    << served.output;
}

TEST(Zqpeer, GameWithNoTimeLimitRunsUntilStopped)
{
	std::string port;
	Child peer = StartPeer({"game", "-t", "0", "pw"}, &port);
	Outcome console = RunProgram(ZQTERM_PATH, {"-c", "echo hi", "127.0.0.1:" + port, "pw"});
	EXPECT_EQ(console.output, "hi\n");
	EXPECT_EQ(console.status, 0);
	// The console has been answered by now, so the peer is known to be serving when the signal
	// comes.
	kill(peer.pid, SIGTERM);
	Outcome served = FinishProgram(peer, "", 3000);
	// A peer that had ended by itself would report its own exit status here instead of the
	// signal's.
	EXPECT_EQ(served.status, 128 + SIGTERM) << "still running when stopped\n" << served.output;
}
