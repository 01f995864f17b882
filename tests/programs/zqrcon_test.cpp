#include <gtest/gtest.h>

#include "error_stream.h"
#include "process.h"
#include "udp_peer.h"

// Runs zqrcon against a fresh peer; returns its outcome and the datagram sent.
static Outcome SendCommand(const std::vector<std::string> &words, Bytes *datagram,
                           std::string *address = nullptr)
{
	UdpPeer peer = OpenPeer();
	std::vector<std::string> arguments = {PeerArgument(peer)};
	arguments.insert(arguments.end(), words.begin(), words.end());
	// RunProgram returns after the program has ended; the datagram waits in the peer's socket
	// until it is read on the next line. The peer sends no reply, and zqrcon does not need one to
	// succeed.
	Outcome outcome = RunProgram(ZQRCON_PATH, arguments);
	*datagram = ReceiveDatagram(peer, 200);
	// The port differs from run to run, so a caller that compares the "Using address" line has to
	// get the address from here.
	if (address != nullptr)
		*address = PeerArgument(peer);
	ClosePeer(peer);
	return outcome;
}

// The request as it should travel: five bytes of 0xFF, the text and a closing zero. "rcon pw
// status" has 14 characters, so its datagram is 5 + 14 + 1 = 20 bytes.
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
	// Words are joined with one space and not quoted, so "a b" arrives as two words and an empty
	// argument shows as a doubled space.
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
	// 13 + 241 characters and the closing zero fill the 255 bytes exactly. The zero is checked as
	// well, since a request cut to fit would have the right size but not the right end.
	Outcome fits = SendCommand({"pw", std::string(241, 'c')}, &datagram);
	EXPECT_EQ(fits.status, 0);
	EXPECT_EQ(datagram.size(), 255u);
	EXPECT_EQ(datagram.back(), 0);

	std::string address;
	// One character more is refused, not shortened. The address line is already out by then, so it
	// stands before the error.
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

TEST(Zqrcon, ServerArgumentIsUsedAsTypedOrRefused)
{
	// Each argument is built around the peer's port; the lenient readings
	// of old (a number modulo 65536, the last of several colons, the first
	// 127 bytes, inet_addr's short forms) would all have reached the peer.
	UdpPeer peer = OpenPeer();
	const std::string port = std::to_string(peer.port);
	// Pads the port with zeros to six digits: 40000 becomes 040000, the right number in a form
	// that is refused.
	const std::string six_digits = std::string(6 - port.size(), '0') + port;
	// The ten characters before the port and the 117 after them end exactly at the peer's port, so
	// a reader that stopped at 127 characters would see a good address. The trailing 99999 shows
	// up just to one that reads on.
	const std::string cut_at_127 =
	    "127.0.0.1:" + std::string(117 - port.size(), '0') + port + "99999";
	struct Case {
		std::string argument;
		const char *error; // after "ERROR: ", with the argument; none when sent
	};
	const Case cases[] = {
	    {"127.0.0.1:" + port, nullptr},
	    {"localhost:" + port, nullptr},
	    {"127.0.0.1:" + six_digits, "Bad port in "},
	    {"127.0.0.1:+" + port, "Bad port in "},
	    {"127.0.0.1: " + port, "Bad port in "},
	    {"127.0.0.1:" + port + "x", "Bad port in "},
	    {"127.0.0.1:x:" + port, "Bad port in "},
	    {"127.0.0.1:" + std::to_string(peer.port + 65536), "Bad port in "},
	    {"127.0.0.1:", "Bad port in "},
	    {"127.0.0.1:0", "Bad port in "},
	    {cut_at_127, "Bad port in "},
	    {"127.1:" + port, "Unable to resolve address "},
	    {"127.0.0.1x:" + port, "Unable to resolve address "},
	    {"255.255.255.255:" + port, "Unable to resolve address "},
	};
	for (const Case &c : cases) {
		Outcome outcome = RunProgram(ZQRCON_PATH, {c.argument, "pw", "status"});
		// A row that should send gets up to 3000 ms; for a refused one 50 ms is enough, as the
		// program has already ended.
		Bytes sent = ReceiveDatagram(peer, c.error == nullptr ? 3000 : 50);
		if (c.error == nullptr) {
			EXPECT_EQ(outcome.status, 0) << c.argument << "\n" << outcome.output;
			EXPECT_EQ(HexDump(sent), HexDump(Request("rcon pw status"))) << c.argument;
			// Rows without an error stop here, because the checks below add c.error to a string
			// and it must not be null.
			continue;
		}
		EXPECT_EQ(outcome.status, 1) << c.argument;
		EXPECT_TRUE(sent.empty()) << c.argument << ": " << HexDump(sent);
		EXPECT_EQ(outcome.output.substr(0, 13), "ZQRCON 1.2.7\n") << c.argument;
		EXPECT_EQ(outcome.output.find("Using address"), std::string::npos) << c.argument;
		EXPECT_NE(outcome.output.find(std::string("\nERROR: ") + c.error + c.argument),
		          std::string::npos)
		    << outcome.output;
	}
	ClosePeer(peer);
}

TEST(Zqrcon, OptionsComeFirstAndAreNeverLookedUp)
{
	UdpPeer peer = OpenPeer();
	struct Case {
		std::vector<std::string> arguments;
		std::string errors;
	};
	// The option is refused although a valid address and password follow it, and "-x" alone is
	// named as unknown, not reported as a missing server.
	const Case cases[] = {
	    {{"-c", PeerArgument(peer), "pw", "status"}, "zqrcon: unknown option -c\n"},
	    {{"--quiet", PeerArgument(peer), "pw"}, "zqrcon: unknown option --quiet\n"},
	    {{"-x"}, "zqrcon: unknown option -x\n"},
	};
	for (const Case &c : cases) {
		std::string errors;
		Outcome outcome = RunSplit(ZQRCON_PATH, c.arguments, &errors);
		EXPECT_EQ(outcome.output, "ZQRCON 1.2.7\n") << c.errors;
		EXPECT_EQ(outcome.status, 1) << c.errors;
		EXPECT_EQ(errors.substr(0, c.errors.size()), c.errors);
		EXPECT_TRUE(ReceiveDatagram(peer, 50).empty()) << c.errors;
	}

	// After the address, words that look like options are the password
	// and the command.
	Outcome sent = RunProgram(ZQRCON_PATH, {PeerArgument(peer), "-pw", "-h", "--version"});
	EXPECT_EQ(sent.status, 0);
	EXPECT_EQ(HexDump(ReceiveDatagram(peer)), HexDump(Request("rcon -pw -h --version")));
	ClosePeer(peer);
}

TEST(Zqrcon, APasswordTooLongForTheRequestIsRefused)
{
	// 10 header bytes + 244 + the zero make 255; longer ones are refused,
	// however long (the copy taken at start holds the first 255 bytes).
	for (std::size_t length : {244u, 245u, 255u, 300u}) {
		Bytes datagram;
		Outcome outcome = SendCommand({std::string(length, 'p')}, &datagram);
		// With no command there is no space after the password, so 244 is the longest that fits. A
		// length of 300 goes beyond the copy and must still be refused, not sent in its shortened
		// form.
		EXPECT_EQ(outcome.status, length == 244 ? 0 : 1) << length;
		EXPECT_EQ(datagram.size(), length == 244 ? 255u : 0u) << length;
		if (length > 244) {
			EXPECT_NE(outcome.output.find("\nERROR: Command too long\n"),
			          std::string::npos);
		}
	}
}

// The server splits a request at blanks: the tail of a password holding one
// (or any control character) would run as a command. Nothing is sent.
TEST(Zqrcon, APasswordWithABlankOrAControlIsRefused)
{
	for (const char *password : {"pw echo", "pw\techo", "pw\necho", "pw\x7f", "\x01"}) {
		Bytes datagram;
		Outcome outcome = SendCommand({password, "pwned"}, &datagram);
		EXPECT_EQ(outcome.output,
		          "ZQRCON 1.2.7\n\nERROR: Password holds a blank or a control "
		          "character: nothing sent\n\n");
		EXPECT_EQ(outcome.status, 1);
		EXPECT_TRUE(datagram.empty()) << "nothing sent";
	}
}

// After an address comes the password, unless -E says it is in
// ZQ_RCON_PASSWORD. With the variable set and no -E, a command word could
// go out as the password: such a run is refused, whatever follows, and
// nothing is sent.
TEST(Zqrcon, ThePasswordInTheEnvironmentIsNeverTakenFromTheWords)
{
	setenv("ZQ_RCON_PASSWORD", "pw", 1);
	for (const std::vector<std::string> &words :
	     std::vector<std::vector<std::string>>{{"status"}, {"say", "hi"}, {"pw", "status"}}) {
		Bytes datagram;
		Outcome refused = SendCommand(words, &datagram);
		EXPECT_EQ(
		    refused.output,
		    "ZQRCON 1.2.7\n\nERROR: ZQ_RCON_PASSWORD is set, but after an address "
		    "comes the password: nothing sent. Give -E before the address to send "
		    "ZQ_RCON_PASSWORD with every word after the address as the command, unset "
		    "ZQ_RCON_PASSWORD to give the password after the address, or name the "
		    "server as @name\n\n")
		    << words[0];
		EXPECT_EQ(refused.status, 1);
		EXPECT_TRUE(datagram.empty()) << "nothing sent";
	}
	// -E: every word after the address is the command.
	const struct {
		std::vector<std::string> words;
		std::string text;
	} cases[] = {
	    {{"say", "hi"}, "rcon pw say hi"},
	    {{"status"}, "rcon pw status"},
	    {{}, "rcon pw"},
	};
	for (const auto &c : cases) {
		UdpPeer peer = OpenPeer();
		std::vector<std::string> arguments = {"-E", PeerArgument(peer)};
		arguments.insert(arguments.end(), c.words.begin(), c.words.end());
		Outcome sent = RunProgram(ZQRCON_PATH, arguments);
		EXPECT_EQ(sent.output, "ZQRCON 1.2.7\nUsing address " + PeerArgument(peer) + "\n");
		EXPECT_EQ(sent.status, 0);
		EXPECT_EQ(HexDump(ReceiveDatagram(peer, 200)), HexDump(Request(c.text)));
		ClosePeer(peer);
	}
	// -E with nothing in the environment is a usage error, nothing sent.
	for (const char *unset :
	     {static_cast<const char *>(""), static_cast<const char *>(nullptr)}) {
		if (unset != nullptr)
			setenv("ZQ_RCON_PASSWORD", unset, 1);
		else
			unsetenv("ZQ_RCON_PASSWORD");
		UdpPeer peer = OpenPeer();
		std::string errors;
		Outcome empty =
		    RunSplit(ZQRCON_PATH, {"-E", PeerArgument(peer), "status"}, &errors);
		EXPECT_EQ(empty.output, "ZQRCON 1.2.7\n");
		EXPECT_EQ(empty.status, 1);
		EXPECT_EQ(
		    errors.substr(0, errors.find('\n') + 1),
		    "zqrcon: -E takes the password from ZQ_RCON_PASSWORD, which is not set\n");
		EXPECT_TRUE(ReceiveDatagram(peer, 50).empty());
		ClosePeer(peer);
	}
	unsetenv("ZQ_RCON_PASSWORD");
}

// Too few words for a form other than the first show every form, the first
// (the one a run without options gets alone) leading.
TEST(Zqrcon, UsageOfTheOtherFormsShowsThemAll)
{
	const std::string all = "ZQRCON 1.2.7\nUsage: rc <address>[:port] <password> commands ...\n"
	                        "       rc -E <address>[:port] commands ...\n"
	                        "       rc @name [@name]... [--] commands ...\n";
	setenv("ZQ_RCON_PASSWORD", "pw", 1);
	for (const std::vector<std::string> &arguments :
	     std::vector<std::vector<std::string>>{{"@eu1"}, {"-E"}}) {
		Child child = StartProgram(ZQRCON_PATH, arguments, "rc");
		Outcome usage = FinishProgram(child);
		EXPECT_EQ(usage.output, all) << arguments[0];
		EXPECT_EQ(usage.status, 1);
	}
	unsetenv("ZQ_RCON_PASSWORD");
}
