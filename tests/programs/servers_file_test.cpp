// Servers by name: the servers file, read only for @name, refused unless it
// is private and well formed, and @name in place of an address in each of
// the network tools, for one server or several.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "error_stream.h"
#include "game_peer.h"
#include "process.h"
#include "rcon_frames.h"
#include "temp_dir.h"
#include "udp_peer.h"

namespace
{

// A servers file of its own for each test, named by ZQ_SERVERS; SERVER in
// its text stands for the peer's address.
struct ServersFile {
	std::string directory = MakeTempDir();
	std::string path = directory + "/servers";

	void Write(std::string text, const UdpPeer &peer, mode_t mode = 0600)
	{
		for (std::size_t at; (at = text.find("SERVER")) != std::string::npos;)
			text.replace(at, 6, PeerArgument(peer));
		WriteFile(path, text);
		chmod(path.c_str(), mode);
		setenv("ZQ_SERVERS", path.c_str(), 1);
		unsetenv("ZQ_RCON_PASSWORD");
	}
	~ServersFile()
	{
		unsetenv("ZQ_SERVERS");
		RemoveTree(directory);
	}
};

// The text of a stored request, between the header and the zero.
std::string Text(const Bytes &request)
{
	std::string text(request.begin(), request.end());
	return text.size() > 6 ? text.substr(5, text.size() - 6) : "not a request";
}

} // namespace

// Each problem of the file is told with its name (and the line), exit 1,
// and nothing is sent; a good file sends the entry's password.
TEST(ServersFile, RefusedUnlessPrivateAndWellFormed)
{
	UdpPeer peer = OpenPeer();
	ServersFile file;
	struct Case {
		std::string text;
		mode_t mode;
		std::string errors; // FILE stands for the file's path; "" for none
		std::string sent;   // what the server got after "rcon "; "" for nothing
	};
	const Case cases[] = {
	    {"# the fleet\n\n  eu1 SERVER s3cret\r\n", 0600, "", "s3cret kick player3"},
	    {"eu1\tSERVER   s3cret\n", 0400, "", "s3cret kick player3"},
	    {"eu0 10.0.0.1\neu1 SERVER s3cret\nall @eu0 @eu1\n", 0600, "", "s3cret kick player3"},
	    {"eu1 SERVER s3cret\n", 0644,
	     "The servers file FILE may be used by others (mode 644); make it private: chmod 600 "
	     "FILE",
	     ""},
	    {"eu1 SERVER s3cret\n", 0620,
	     "The servers file FILE may be used by others (mode 620); make it private: chmod 600 "
	     "FILE",
	     ""},
	    {"eu1\n", 0600, "FILE:1: no address after the name eu1", ""},
	    {"# x\neu1 SERVER s3cret kick\n", 0600,
	     "FILE:2: more than a name, an address and a password", ""},
	    {"eu1 1.2.3.x pw\n", 0600,
	     "FILE:1: \"1.2.3.x\" is no <address>[:port] (a dotted quad or a name, a port from 1 "
	     "to "
	     "65535)",
	     ""},
	    {"eu1 127.0.0.1:0 pw\n", 0600,
	     "FILE:1: \"127.0.0.1:0\" is no <address>[:port] (a dotted quad or a name, a port from "
	     "1 to 65535)",
	     ""},
	    {"e/u1 SERVER pw\n", 0600,
	     "FILE:1: a name holds letters, digits, '.', '_' and '-' only: \"e/u1\"", ""},
	    {"eu1 SERVER pw\x01\n", 0600, "FILE:1: the password holds a control character", ""},
	    {"eu1 SERVER pw\nall @eu1 eu2\n", 0600, "FILE:2: a group's members are @names: \"eu2\"",
	     ""},
	    {"eu1 SERVER pw\nall @eu1 @eu2\n", 0600,
	     "FILE:2: no server named @eu2 for the group all", ""},
	    {"eu1 SERVER pw\neu2 SERVER pw\neu1 SERVER other\n", 0600,
	     "FILE:3: the name eu1 is given again (first on line 1)", ""},
	    {"a @b\nb @a\neu1 SERVER pw\n", 0600, "", "pw kick player3"}, // a loop left unused
	    {"eu2 SERVER pw\n", 0600, "No server named @eu1 in FILE", ""},
	    {std::string("eu1 SERVER p\0w\n", sizeof("eu1 SERVER p\0w\n") - 1), 0600,
	     "FILE:1: the line holds a zero byte", ""},
	    {std::string(64, 'n') + " SERVER pw\neu1 SERVER pw\n", 0600,
	     "FILE:1: a name has at most 63 characters: \"" + std::string(64, 'n') + "...\"", ""},
	    {"eu1 SERVER\n", 0600,
	     "No password for @eu1: add it to its line in FILE, or set ZQ_RCON_PASSWORD", ""},
	};
	for (const Case &c : cases) {
		file.Write(c.text, peer, c.mode);
		std::string errors;
		Outcome outcome = RunSplit(ZQRCON_PATH, {"@eu1", "kick", "player3"}, &errors);
		std::string expected = c.errors;
		for (std::size_t at; (at = expected.find("FILE")) != std::string::npos;)
			expected.replace(at, 4, file.path);
		std::string shown = c.text + " (" + std::to_string(c.mode) + ")";
		if (expected.empty()) {
			EXPECT_EQ(outcome.output,
			          "ZQRCON 1.2.7\nUsing address " + PeerArgument(peer) + "\n")
			    << shown;
			EXPECT_EQ(outcome.status, 0) << shown;
		} else {
			EXPECT_EQ(outcome.output, "ZQRCON 1.2.7\n\nERROR: " + expected + "\n\n")
			    << shown;
			EXPECT_EQ(outcome.status, 1) << shown;
		}
		Bytes datagram = ReceiveDatagram(peer, c.sent.empty() ? 100 : 3000);
		std::string got(datagram.begin(), datagram.end());
		EXPECT_EQ(got, c.sent.empty() ? "" : "\xff\xff\xff\xff\xffrcon " + c.sent + '\0')
		    << shown;
	}

	// A group that holds itself, once it is used.
	file.Write("a @b\nb @a\n", peer);
	std::string errors;
	Outcome loop = RunSplit(ZQRCON_PATH, {"@a", "status"}, &errors);
	EXPECT_EQ(loop.output,
	          "ZQRCON 1.2.7\n\nERROR: " + file.path + ":1: the group a holds itself\n\n");
	EXPECT_EQ(loop.status, 1);

	// Groups that share their members are taken apart once each (40 levels
	// of two would be 2^40 ways down); groups nest at most 64 deep.
	// One line of a chain: <prefix><i> @<prefix><i + 1>, `members` times.
	auto link = [](char prefix, int i, int members) {
		std::string line(1, prefix);
		line += std::to_string(i);
		for (int m = 0; m < members; m++) {
			line += " @";
			line += prefix;
			line += std::to_string(i + 1);
		}
		line += '\n';
		return line;
	};
	std::string shared, deep;
	for (int i = 0; i < 40; i++)
		shared += link('g', i, 2);
	file.Write(shared + "g40 @eu1\neu1 SERVER pw\n", peer);
	Outcome once = RunSplit(ZQRCON_PATH, {"@g0", "status"}, &errors);
	EXPECT_EQ(once.status, 0) << once.output;
	EXPECT_EQ(RconCommandOf(ReceiveDatagram(peer)), "status");
	for (int i = 0; i < 70; i++)
		deep += link('d', i, 1);
	file.Write(deep + "d70 @eu1\neu1 SERVER pw\n", peer);
	Outcome too_deep = RunSplit(ZQRCON_PATH, {"@d0", "status"}, &errors);
	EXPECT_EQ(too_deep.output, "ZQRCON 1.2.7\n\nERROR: " + file.path +
	                               ":65: groups within groups more than 64 deep\n\n");
	EXPECT_EQ(too_deep.status, 1);

	// Someone else's file, even private, is not taken.
	if (geteuid() == 0) {
		file.Write("eu1 SERVER pw\n", peer);
		ASSERT_EQ(chown(file.path.c_str(), 65534, 65534), 0);
		Outcome other = RunSplit(ZQRCON_PATH, {"@eu1", "status"}, &errors);
		EXPECT_EQ(other.output, "ZQRCON 1.2.7\n\nERROR: The servers file " + file.path +
		                            " belongs to another user; it must be your own\n\n");
		EXPECT_EQ(other.status, 1);
	}
	EXPECT_TRUE(ReceiveDatagram(peer, 100).empty());
	ClosePeer(peer);
}

// Where the file is looked for: ZQ_SERVERS, else XDG_CONFIG_HOME, else
// HOME's .config; without @name it is never looked at.
TEST(ServersFile, FoundWhereTheUserKeepsIt)
{
	UdpPeer peer = OpenPeer();
	std::string home = MakeTempDir();
	std::string config = home + "/config";
	for (const std::string &folder :
	     {home + "/.config", home + "/.config/zqtools", config, config + "/zqtools"})
		ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
	WriteFile(home + "/.config/zqtools/servers", "eu1 " + PeerArgument(peer) + " home\n");
	WriteFile(config + "/zqtools/servers", "eu1 " + PeerArgument(peer) + " xdg\n");
	chmod((home + "/.config/zqtools/servers").c_str(), 0600);
	chmod((config + "/zqtools/servers").c_str(), 0600);
	unsetenv("ZQ_SERVERS");
	unsetenv("ZQ_RCON_PASSWORD");
	const char *saved_home = std::getenv("HOME");
	std::string kept_home = saved_home != nullptr ? saved_home : "";
	setenv("HOME", home.c_str(), 1);
	std::string errors;
	for (bool with_xdg : {true, false}) {
		if (with_xdg)
			setenv("XDG_CONFIG_HOME", config.c_str(), 1);
		else
			unsetenv("XDG_CONFIG_HOME");
		Outcome outcome = RunSplit(ZQRCON_PATH, {"@eu1", "status"}, &errors);
		EXPECT_EQ(outcome.status, 0) << outcome.output;
		Bytes request = ReceiveDatagram(peer);
		EXPECT_NE(std::string(request.begin(), request.end())
		              .find(with_xdg ? "rcon xdg status" : "rcon home status"),
		          std::string::npos);
	}
	// A literal address never reads it, even when it is not private.
	chmod((home + "/.config/zqtools/servers").c_str(), 0666);
	Outcome literal = RunSplit(ZQRCON_PATH, {PeerArgument(peer), "pw", "status"}, &errors);
	EXPECT_EQ(literal.status, 0);
	EXPECT_EQ(RconCommandOf(ReceiveDatagram(peer)), "status");
	if (saved_home != nullptr)
		setenv("HOME", kept_home.c_str(), 1);
	RemoveTree(home);
	ClosePeer(peer);
}

// @name for zqmquery and zqterm, and zqterm's commands on several servers
// in turn: each line of their replies says whose it is, a silent one is
// named on standard error and fails the run, and the others are still asked.
TEST(ServersFile, NamesForEveryToolAndSeveralServers)
{
	UdpPeer master = OpenPeer(), first = OpenPeer(), silent = OpenPeer(), last = OpenPeer();
	ServersFile file;
	file.Write("m " + PeerArgument(master) + "\neu1 " + PeerArgument(first) + " one\nquiet " +
	               PeerArgument(silent) + " two\neu3 " + PeerArgument(last) +
	               "\nfleet @eu1 @quiet @eu3\n",
	           master);
	setenv("ZQ_RCON_PASSWORD", "three", 1);

	Child query = StartProgram(ZQMQUERY_PATH, {"@m"});
	EXPECT_EQ(HexDump(ReceiveDatagram(master)), "FF 63 00 ");
	Reply(master, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'd', '\n', 192, 0, 2, 7, 0x69, 0x14});
	EXPECT_EQ(FinishProgram(query).output,
	          "ZQMASTER QUERY 0.2.3\nQuerying master server at " + PeerArgument(master) +
	              "\nZQX Servers registered at " + PeerArgument(master) +
	              ": 1 entries\n192.0.2.7:26900\n");

	// Several @names for zqmquery, each read from the file.
	Child masters = StartProgram(ZQMQUERY_PATH, {"-q", "@m", "@eu1"});
	EXPECT_EQ(HexDump(ReceiveDatagram(master)), "FF 63 00 ");
	EXPECT_EQ(HexDump(ReceiveDatagram(first)), "FF 63 00 ");
	Reply(master, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'd', '\n', 192, 0, 2, 7, 0x69, 0x14});
	Reply(first, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'd', '\n', 192, 0, 2, 8, 0x69, 0x14});
	EXPECT_EQ(FinishProgram(masters).output, "192.0.2.7:26900\n192.0.2.8:26900\n");

	std::string errors;
	// The servers played by hand answer no end marker.
	Child console =
	    StartProgram(ZQTERM_PATH, {"--no-marker", "-t", "1", "-c", "status", "@fleet"});
	Bytes request = ReceiveDatagram(first);
	EXPECT_NE(std::string(request.begin(), request.end()).find("rcon one status"),
	          std::string::npos);
	Reply(first, PrintFrame("map: e1m1\nplayers: 2"));
	EXPECT_EQ(Text(ReceiveDatagram(silent)), "rcon two status");
	request = ReceiveDatagram(last);
	EXPECT_NE(std::string(request.begin(), request.end()).find("rcon three status"),
	          std::string::npos)
	    << "the environment's password for the entry without one";
	Reply(last, PrintFrame("map: e2m2"));
	Outcome outcome = FinishProgram(console);
	EXPECT_EQ(outcome.output, "eu1: map: e1m1\neu1: players: 2\neu3: map: e2m2\n");
	EXPECT_EQ(outcome.status, 1) << "one server was silent";

	// -q reads the commands once, for each server in turn.
	Child piped = StartProgram(ZQTERM_PATH, {"--no-marker", "-q", "@eu1", "@eu3"});
	WriteInput(piped, "echo a\necho b\n");
	CloseInput(piped);
	for (UdpPeer *peer : {&first, &last})
		for (const char *word : {"a", "b"}) {
			ReceiveDatagram(*peer);
			Reply(*peer, PrintFrame(word));
		}
	Outcome replies = FinishProgram(piped);
	EXPECT_EQ(replies.output, "eu1: a\neu1: b\neu3: a\neu3: b\n");
	EXPECT_EQ(replies.status, 0);

	// zqrcon sends to each, and says where.
	Outcome sent = RunSplit(ZQRCON_PATH, {"@eu1", "@eu3", "--", "@all", "hi"}, &errors);
	EXPECT_EQ(sent.output, "ZQRCON 1.2.7\neu1: Using address " + PeerArgument(first) +
	                           "\neu3: Using address " + PeerArgument(last) + "\n");
	EXPECT_EQ(sent.status, 0);
	EXPECT_EQ(Text(ReceiveDatagram(first)), "rcon one @all hi");
	EXPECT_EQ(Text(ReceiveDatagram(last)), "rcon three @all hi");

	// Several servers need -c or -q; nothing follows @names.
	Outcome session = RunSplit(ZQTERM_PATH, {"@eu1", "@eu3"}, &errors);
	EXPECT_EQ(session.status, 1);
	EXPECT_NE(
	    (session.output + errors).find("several servers take their commands with -c or -q"),
	    std::string::npos)
	    << errors;
	Outcome password = RunSplit(ZQTERM_PATH, {"-c", "status", "@eu1", "pw"}, &errors);
	EXPECT_EQ(password.status, 1);
	EXPECT_TRUE(ReceiveDatagram(first, 100).empty());
	unsetenv("ZQ_RCON_PASSWORD");
	for (UdpPeer *peer : {&master, &first, &silent, &last})
		ClosePeer(*peer);
}

// The file's password is in neither the process list nor the environment of
// a running zqterm.
TEST(ServersFile, ThePasswordIsNotShownOfARunningConsole)
{
	UdpPeer peer = OpenPeer();
	ServersFile file;
	file.Write("eu1 SERVER hidden-s3cret\n", peer);
	Child console = StartProgram(ZQTERM_PATH, {"@eu1"});
	WriteInput(console, "status\n");
	Bytes request = ReceiveDatagram(peer);
	EXPECT_NE(std::string(request.begin(), request.end()).find("rcon hidden-s3cret status"),
	          std::string::npos);
	for (const char *part : {"cmdline", "environ"}) {
		std::string shown = ReadFile("/proc/" + std::to_string(console.pid) + "/" + part);
		EXPECT_NE(shown.size(), 0u) << part;
		EXPECT_EQ(shown.find("hidden-s3cret"), std::string::npos) << part;
	}
	Reply(peer, PrintFrame("ok"));
	CloseInput(console);
	EXPECT_EQ(FinishProgram(console).status, 0);
	ClosePeer(peer);
}

// Several servers are sent their commands at once, from the one socket:
// each has its first command before any has answered. Each server's
// replies come out as one block, in the order the servers were given,
// whoever answered first; each server's commands keep their order.
TEST(ServersFile, AFleetIsAskedAtOnceAndAnswersInTheOrderGiven)
{
	UdpPeer peers[3] = {OpenPeer(), OpenPeer(), OpenPeer()};
	ServersFile file;
	file.Write("a " + PeerArgument(peers[0]) + " pw\nb " + PeerArgument(peers[1]) + " pw\nc " +
	               PeerArgument(peers[2]) + " pw\nfleet @a @b @c\n",
	           peers[0]);
	std::string errors;
	Child console = StartProgram(ZQTERM_PATH, {"-c", "one", "-c", "two", "@fleet"});
	std::string words[3];
	for (int i = 0; i < 3; i++) {
		EXPECT_EQ(RconCommandOf(ReceiveDatagram(peers[i])), "one") << i;
		words[i] = RconCommandOf(ReceiveDatagram(peers[i])).substr(5);
	}
	// The last answers first; the first server last.
	for (int i = 2; i >= 0; i--) {
		Reply(peers[i], PrintFrame(std::string(1, static_cast<char>('a' + i)) + "1\nmore"));
		Reply(peers[i], PrintFrame(words[i] + " \n"));
		EXPECT_EQ(RconCommandOf(ReceiveDatagram(peers[i])), "two") << i;
		std::string word = RconCommandOf(ReceiveDatagram(peers[i])).substr(5);
		Reply(peers[i], PrintFrame(std::string(1, static_cast<char>('a' + i)) + "2"));
		Reply(peers[i], PrintFrame(word));
	}
	Outcome outcome = FinishProgram(console);
	EXPECT_EQ(outcome.output, "a: a1\na: more\na: a2\nb: b1\nb: more\nb: b2\nc: c1\nc: "
	                          "more\nc: c2\n");
	EXPECT_EQ(outcome.status, 0);
	for (UdpPeer &peer : peers)
		ClosePeer(peer);
}

// Two names of a group for one address and port: the second name's
// commands go once the first's are through, and every reply keeps its
// name, also when the server's answers come slowly.
TEST(ServersFile, TwoNamesForOneServerKeepTheirLabels)
{
	std::string port;
	Child peer = StartGamePeer({"-d", "100", "-t", "20"}, &port);
	UdpPeer unused = OpenPeer();
	ServersFile file;
	file.Write("one 127.0.0.1:" + port + " pw\nsame 127.0.0.1:" + port +
	               " pw\nboth @one @same\n",
	           unused);
	Child console = StartProgram(ZQTERM_PATH, {"-c", "status", "-c", "echo x", "@both"});
	Outcome outcome = FinishProgram(console);
	const std::string each =
	    ": map: e1m1\n: players: 2 active (8 max)\n: uptime: 3 hours\n: x\n";
	std::string expected;
	for (const std::string name : {"one", "same"})
		for (std::size_t start = 0; start < each.size();) {
			std::size_t end = each.find('\n', start) + 1;
			expected += name + each.substr(start, end - start);
			start = end;
		}
	EXPECT_EQ(outcome.output, expected);
	EXPECT_EQ(outcome.status, 0);
	kill(peer.pid, SIGTERM);
	FinishProgram(peer);
	ClosePeer(unused);
}

// A server's replies held while a server given before it has not answered
// are bounded: past 64 KiB the rest is not shown, that server gets nothing
// more and the run fails, while the others go on.
TEST(ServersFile, RepliesHeldForAFleetAreBounded)
{
	UdpPeer slow = OpenPeer();
	std::string port;
	Child endless = StartGamePeer({"-e", "-d", "0", "-t", "20"}, &port);
	ServersFile file;
	file.Write("slow SERVER pw\nflood 127.0.0.1:" + port + " pw\n", slow);
	std::string errors;
	Child console = StartPrepared(ZQTERM_PATH, {"-c", "status", "@slow", "@flood"}, [] {
		(void)dup2(open("/dev/null", O_WRONLY), STDERR_FILENO);
	});
	EXPECT_EQ(RconCommandOf(ReceiveDatagram(slow)), "status");
	std::string word = RconCommandOf(ReceiveDatagram(slow)).substr(5);
	usleep(1500 * 1000); // the flood fills its room meanwhile
	Reply(slow, PrintFrame("answered"));
	Reply(slow, PrintFrame(word));
	Outcome outcome = FinishProgram(console);
	EXPECT_TRUE(outcome.output.starts_with("slow: answered\nflood: line 1\nflood: line 2\n"))
	    << outcome.output.substr(0, 200);
	EXPECT_LE(outcome.output.size(), 64u * 1024 + 100);
	EXPECT_GT(outcome.output.size(), 60u * 1024);
	EXPECT_EQ(outcome.status, 1);
	kill(endless.pid, SIGTERM);
	FinishProgram(endless);
	ClosePeer(slow);
}

// One @name with -c: its commands and their replies, without a label, and
// the end marker after each command.
TEST(ServersFile, OneNameRunsTheCommandsWithoutALabel)
{
	std::string port;
	Child peer = StartGamePeer({"-t", "20"}, &port);
	UdpPeer unused = OpenPeer();
	ServersFile file;
	file.Write("eu1 127.0.0.1:" + port + " pw\n", unused);
	std::string errors;
	Outcome outcome = RunSplit(ZQTERM_PATH, {"-c", "echo a", "-c", "echo b", "@eu1"}, &errors);
	EXPECT_EQ(outcome.output, "a\nb\n");
	EXPECT_EQ(errors, "");
	EXPECT_EQ(outcome.status, 0);
	kill(peer.pid, SIGTERM);
	Outcome served = FinishProgram(peer);
	EXPECT_NE(served.output.find("command \"echo zq"), std::string::npos) << served.output;
	ClosePeer(unused);
}
