// What the three network programs share: usage, help and version; waits that
// work whatever the socket's number; a password kept out of the process list.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "process.h"
#include "udp_peer.h"

namespace
{

struct Case {
	const char *path;
	std::vector<std::string> arguments;
	std::string output;
	int status;
};

// Opens descriptors up to `last` in this process, so that a program started
// now gets a socket numbered above it; false when the limit does not allow.
bool OpenDescriptorsUpTo(int last, std::vector<int> &opened)
{
	rlimit limit;
	if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < rlim_t(last) + 64)
		return false;
	limit.rlim_cur = limit.rlim_max;
	if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
		return false;
	int null = open("/dev/null", O_RDONLY);
	for (int fd = 3; fd <= last; fd++)
		if (fcntl(fd, F_GETFD) == -1 && dup2(null, fd) == fd)
			opened.push_back(fd);
	close(null);
	return true;
}

} // namespace

TEST(NetworkTools, UsageHelpAndVersion)
{
	const std::string query = "ZQMASTER QUERY 0.2.3\n", rcon = "ZQRCON 1.2.7\n",
	                  term = "ZQTERM 1.2.7\n";
	const Case cases[] = {
	    {ZQMQUERY_PATH, {}, query + "Usage: nm <address>[:port]\n", 1},
	    {ZQMQUERY_PATH, {"-h"}, query + "Usage: nm <address>[:port]\n", 0},
	    {ZQMQUERY_PATH, {"--help", "x"}, query + "Usage: nm <address>[:port]\n", 0},
	    {ZQMQUERY_PATH, {"--version"}, query, 0},
	    {ZQRCON_PATH,
	     {"127.0.0.1"},
	     rcon + "Usage: nm <address>[:port] <password> commands ...\n",
	     1},
	    {ZQRCON_PATH,
	     {"--help"},
	     rcon + "Usage: nm <address>[:port] <password> commands ...\n",
	     0},
	    {ZQRCON_PATH,
	     {"-h", "pw", "status"},
	     rcon + "Usage: nm <address>[:port] <password> commands ...\n",
	     0},
	    {ZQRCON_PATH, {"--version"}, rcon, 0},
	    {ZQTERM_PATH, {"127.0.0.1"}, term + "Usage: nm <address>[:port] <password>\n", 1},
	    {ZQTERM_PATH, {"-h"}, term + "Usage: nm <address>[:port] <password>\n", 0},
	    {ZQTERM_PATH, {"--help", "pw"}, term + "Usage: nm <address>[:port] <password>\n", 0},
	    {ZQTERM_PATH, {"--version", "pw"}, term, 0},
	};
	for (const Case &c : cases) {
		Child child = StartProgram(c.path, c.arguments, "nm");
		Outcome outcome = FinishProgram(child);
		EXPECT_EQ(outcome.output, c.output) << c.path;
		EXPECT_EQ(outcome.status, c.status) << c.output;
	}
}

TEST(NetworkTools, EchoedArgumentsAreHarmlessOnATerminalAndExactInAPipe)
{
	if (!PrivateNetworkAllowed())
		GTEST_SKIP() << NO_PRIVATE_NETWORK;
	// A line break in a message is not kept either: the text is one line.
	const std::string host = "h\x1b[2Jx\u202E\t\n.invalid", shown_host = "h?[2Jx?????.invalid";
	const std::string name = "\x1b]0;nm\x07", shown_name = "?]0;nm?";
	struct Tool {
		const char *path;
		std::vector<std::string> arguments; // after the host
		std::string banner, usage;          // usage after the program name
	};
	const Tool tools[] = {
	    {ZQMQUERY_PATH, {}, "ZQMASTER QUERY 0.2.3\n", " <address>[:port]\n"},
	    {ZQRCON_PATH,
	     {"pw", "status"},
	     "ZQRCON 1.2.7\n",
	     " <address>[:port] <password> commands ...\n"},
	    {ZQTERM_PATH, {"pw"}, "ZQTERM 1.2.7\n", " <address>[:port] <password>\n"},
	};
	for (const Tool &tool : tools) {
		std::vector<std::string> arguments = {host};
		arguments.insert(arguments.end(), tool.arguments.begin(), tool.arguments.end());
		const std::string error = "\nERROR: Unable to resolve address ";
		Child child =
		    StartOnTerminal(tool.path, arguments, "C.UTF-8", "", Network::PRIVATE);
		Outcome terminal = FinishProgram(child);
		EXPECT_EQ(terminal.output, tool.banner + error + shown_host + "\n\n");
		EXPECT_EQ(terminal.status, 1) << tool.path;
		child = StartProgram(tool.path, arguments, "", Network::PRIVATE);
		EXPECT_EQ(FinishProgram(child).output, tool.banner + error + host + "\n\n");

		child = StartOnTerminal(tool.path, {"-h"}, "C.UTF-8", name);
		EXPECT_EQ(FinishProgram(child).output,
		          tool.banner + "Usage: " + shown_name + tool.usage);
		child = StartProgram(tool.path, {"-h"}, name);
		EXPECT_EQ(FinishProgram(child).output, tool.banner + "Usage: " + name + tool.usage);
	}
}

TEST(NetworkTools, WaitWithASocketAboveFdSetsize)
{
	std::vector<int> opened;
	if (!OpenDescriptorsUpTo(1100, opened))
		GTEST_SKIP() << "the descriptor limit is below 1164";
	UdpPeer master = OpenPeer(), game = OpenPeer();
	Child query = StartProgram(ZQMQUERY_PATH, {PeerArgument(master)});
	Child console = StartProgram(ZQTERM_PATH, {PeerArgument(game), "pw"});
	for (int fd : opened)
		close(fd);

	ReceiveDatagram(master);
	Reply(master, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'd', '\n', 10, 0, 0, 1, 0x69, 0x46});
	Outcome listed = FinishProgram(query);
	EXPECT_NE(listed.output.find(" 1 entries\n10.0.0.1:26950\n"), std::string::npos)
	    << listed.output;
	EXPECT_EQ(listed.status, 0);

	WriteInput(console, "status\n");
	ReceiveDatagram(game);
	Reply(game, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'n', 'o', 'k', 0});
	Outcome printed = FinishProgram(console);
	EXPECT_NE(printed.output.find("RCON> ok\nRCON> \nQUIT\n"), std::string::npos)
	    << printed.output;
	EXPECT_EQ(printed.status, 0);
	ClosePeer(master);
	ClosePeer(game);
}

TEST(NetworkTools, PasswordIsHiddenFromTheProcessList)
{
	if (RunsUnderEmulator())
		GTEST_SKIP() << "the emulator keeps its own copy of the command line";
	UdpPeer peer = OpenPeer();
	Child console = StartProgram(ZQTERM_PATH, {PeerArgument(peer), "s3cret-pw"});
	std::string collected;
	ReadUntil(console, collected, "RCON> ", 3000);
	std::ifstream file("/proc/" + std::to_string(console.pid) + "/cmdline");
	std::string cmdline((std::istreambuf_iterator<char>(file)),
	                    std::istreambuf_iterator<char>());
	EXPECT_EQ(cmdline.find("s3cret"), std::string::npos);
	EXPECT_NE(cmdline.find(std::string("\0xxxxxxxxx\0", 11)), std::string::npos) << cmdline;

	// The password still reaches the server.
	WriteInput(console, "status\n");
	Bytes request = ReceiveDatagram(peer);
	EXPECT_NE(std::string(request.begin(), request.end()).find("rcon s3cret-pw status"),
	          std::string::npos);
	Reply(peer, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'n', 0});
	FinishProgram(console, collected);
	ClosePeer(peer);
}
