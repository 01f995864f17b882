// What the three network programs share: usage, help and version; waits that
// work whatever the socket's number; a password kept out of the process list;
// and, with every other program, a standard output that cannot be written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "pack_writer.h"
#include "process.h"
#include "temp_dir.h"
#include "udp_peer.h"

namespace
{

// One run and what it should print. In UsageHelpAndVersion an output that ends in "..." stands for
// a beginning, and what the program prints beyond it is not compared.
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
	// The 64 spare descriptors leave room for sockets and pipes opened afterwards: for last = 1100
	// the hard limit has to be at least 1164.
	rlimit limit;
	if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < rlim_t(last) + 64)
		return false;
	// Raising the soft limit up to the hard one needs no privilege. It stays raised in this
	// process and passes to the programs started from it.
	limit.rlim_cur = limit.rlim_max;
	if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
		return false;
	// The loop skips numbers already in use, this one included, so they are neither overwritten
	// nor recorded; the caller has to close what is in `opened`. Copies made by dup2 lack the
	// close-on-exec flag and so remain open in a program started later.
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
	const std::string term_usage =
	    "Usage: nm <address>[:port] <password>\n"
	    "       nm [-q] [-c <command>]... [-w <ms>] [-t <seconds>]\n"
	    "          [--max-time=<seconds>] <address>[:port] [<password>]\n";
	// Missing arguments bring the usage with status 1; a request for help begins the same way but
	// ends with status 0. Help and version are honoured even when other arguments follow them.
	const Case cases[] = {
	    {ZQMQUERY_PATH, {}, query + "Usage: nm <address>[:port]\n", 1},
	    // The help goes on with the second form and a line for each option.
	    {ZQMQUERY_PATH, {"-h"}, query + "Usage: nm <address>[:port]\n...", 0},
	    {ZQMQUERY_PATH, {"--help", "x"}, query + "Usage: nm <address>[:port]\n...", 0},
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
	    {ZQTERM_PATH, {}, term + term_usage, 1},
	    // zqterm's help goes on with a line for each option.
	    {ZQTERM_PATH, {"-h"}, term + term_usage + "...", 0},
	    {ZQTERM_PATH, {"--help", "pw"}, term + term_usage + "...", 0},
	    {ZQTERM_PATH, {"--version", "pw"}, term, 0},
	};
	for (const Case &c : cases) {
		// "nm" is the name the program is run under. The usage lines repeat it, while the banner
		// keeps the program's own name.
		Child child = StartProgram(c.path, c.arguments, "nm");
		Outcome outcome = FinishProgram(child);
		std::string expected = c.output;
		if (expected.size() > 3 && expected.compare(expected.size() - 3, 3, "...") == 0) {
			expected.resize(expected.size() - 3);
			// min leaves a short output as it is: resizing it to a greater length would pad it
			// with null characters and blur the failure message.
			outcome.output.resize(std::min(outcome.output.size(), expected.size()));
		}
		EXPECT_EQ(outcome.output, expected) << c.path;
		EXPECT_EQ(outcome.status, c.status) << c.output;
	}
}

TEST(NetworkTools, TheBannerComesFirstWhenBothStreamsShareAPipe)
{
	const struct {
		const char *path;
		std::string output;
	} cases[] = {
	    {ZQMQUERY_PATH, "ZQMASTER QUERY 0.2.3\nzqmquery: unknown option -x\nUsage: nm "
	                    "<address>[:port]\n       nm [-q | --json] [-t <seconds>] [-r "
	                    "<count>] <master>...\nRun 'nm --help' for the options.\n"},
	    {ZQRCON_PATH, "ZQRCON 1.2.7\nzqrcon: unknown option -x\nUsage: nm <address>[:port] "
	                  "<password> commands ...\nRun 'nm --help' for the options.\n"},
	};
	for (const auto &c : cases) {
		// The prepared step points standard error at the pipe of standard output. Output to a pipe
		// is usually held in a buffer while errors go out at once, so a banner that is not flushed
		// first would appear after the message.
		Child child = StartPrepared(
		    c.path, {"-x"}, [] { (void)dup2(1, 2); }, "nm");
		Outcome outcome = FinishProgram(child);
		EXPECT_EQ(outcome.output, c.output);
		EXPECT_EQ(outcome.status, 1);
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
		std::string banner, usage; // usage after the program name; NAME stands for it
	};
	const Tool tools[] = {
	    {ZQMQUERY_PATH, {}, "ZQMASTER QUERY 0.2.3\n", " <address>[:port]\n"},
	    {ZQRCON_PATH,
	     {"pw", "status"},
	     "ZQRCON 1.2.7\n",
	     " <address>[:port] <password> commands ...\n"},
	    {ZQTERM_PATH,
	     {"pw"},
	     "ZQTERM 1.2.7\n",
	     " <address>[:port] <password>\n"
	     "       NAME [-q] [-c <command>]... [-w <ms>] [-t <seconds>]\n"
	     "          [--max-time=<seconds>] <address>[:port] [<password>]\n"},
	};
	for (const Tool &tool : tools) {
		// The host ends in .invalid, a domain reserved so that it does not resolve, so the three
		// programs stop at the same error. In shown_host the five question marks after x stand for
		// the three bytes of U+202E, the tab and the line feed.
		std::vector<std::string> arguments = {host};
		arguments.insert(arguments.end(), tool.arguments.begin(), tool.arguments.end());
		const std::string error = "\nERROR: Unable to resolve address ";
		Child child =
		    StartOnTerminal(tool.path, arguments, "C.UTF-8", "", Network::PRIVATE);
		Outcome terminal = FinishProgram(child);
		EXPECT_EQ(terminal.output, tool.banner + error + shown_host + "\n\n");
		EXPECT_EQ(terminal.status, 1) << tool.path;
		// The same run into a pipe has to give the host's bytes unchanged, line feed included.
		child = StartProgram(tool.path, arguments, "", Network::PRIVATE);
		EXPECT_EQ(FinishProgram(child).output, tool.banner + error + host + "\n\n");

		// Puts the name after "Usage: " and in place of each NAME. The search starts from the
		// beginning every time, so `named` must not contain NAME itself, or the loop would not
		// end.
		auto usage = [&tool](const std::string &named) {
			std::string text = "Usage: " + named + tool.usage;
			for (std::size_t at; (at = text.find("NAME")) != std::string::npos;)
				text.replace(at, 4, named);
			return text;
		};
		// The usage lines of a run without arguments.
		child = StartOnTerminal(tool.path, {}, "C.UTF-8", name);
		EXPECT_EQ(FinishProgram(child).output, tool.banner + usage(shown_name));
		child = StartProgram(tool.path, {}, name);
		EXPECT_EQ(FinishProgram(child).output, tool.banner + usage(name));
	}
}

TEST(NetworkTools, WaitWithASocketAboveFdSetsize)
{
	std::vector<int> opened;
	// 1100 lies above FD_SETSIZE, 1024 in glibc, the bound for the descriptors that select() can
	// handle.
	if (!OpenDescriptorsUpTo(1100, opened))
		GTEST_SKIP() << "the descriptor limit is below 1164";
	UdpPeer master = OpenPeer(), game = OpenPeer();
	// Both programs are started while the low numbers are taken, and closing the descriptors here
	// afterwards does not touch the copies they inherited.
	Child query = StartProgram(ZQMQUERY_PATH, {PeerArgument(master)});
	Child console = StartProgram(ZQTERM_PATH, {PeerArgument(game), "pw"});
	for (int fd : opened)
		close(fd);

	// Reply takes no address, so the query is received first; before that there is nobody to
	// answer.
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
	// The text between 'n' and the null is printed after the prompt; then a new prompt appears,
	// and the end of the session prints QUIT.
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
	// The prompt shows that start-up is done; reading the command line sooner could catch the
	// password before it is overwritten.
	ReadUntil(console, collected, "RCON> ", 3000);
	std::ifstream file("/proc/" + std::to_string(console.pid) + "/cmdline");
	// istreambuf_iterator skips no bytes, so the nulls that separate the arguments in /proc are
	// kept for the search below.
	std::string cmdline((std::istreambuf_iterator<char>(file)),
	                    std::istreambuf_iterator<char>());
	EXPECT_EQ(cmdline.find("s3cret"), std::string::npos);
	// The nine characters of the password are expected as nine x, so its length is kept. The
	// explicit 11 is needed because the string would otherwise end at its first null.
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

TEST(Programs, OutputThatCannotBeWrittenIsReported)
{
	// A write to /dev/full fails with ENOSPC, which is the "No space left on device" of the
	// expected texts.
	if (access("/dev/full", W_OK) != 0)
		GTEST_SKIP() << "no /dev/full";
	const std::string full = "Unable to write to standard output: No space left on device\n";
	std::string directory = MakeTempDir();
	std::string archive = directory + "/a.pak";
	WriteFile(archive, BuildPack({{"a.cfg", "x"}}));
	UdpPeer peer = OpenPeer();
	// A case needs at least one argument, as the failure messages below read arguments[0].
	struct Case {
		const char *path;
		std::vector<std::string> arguments;
		std::string errors;
	};
	const Case cases[] = {
	    {ZQMQUERY_PATH, {"--version"}, full},
	    {ZQMQUERY_PATH, {"127.0.0.1:0"}, full}, // the fatal error is lost too
	    {ZQRCON_PATH, {"-h"}, full},
	    {ZQRCON_PATH, {PeerArgument(peer), "pw", "status"}, full},
	    {ZQPEER_PATH, {"--version"}, full},
	    {BAGSCAN_PATH, {archive}, full},
	    {BAGSCAN_PATH, {directory + "/none.pak"}, full}, // its fatal error too
	    {BAGEXTRACT_PATH, {"-l", archive}, "*** ERROR: ***\n" + full + "\n"},
	    {BAGPACK_PATH, {"--version"}, full},
	};
	for (const Case &c : cases) {
		// Declared inside the loop, so that a case starts without the text of the one before.
		std::string errors;
		EXPECT_EQ(RunProgramToFile(c.path, c.arguments, "", "/dev/full", &errors), 1)
		    << c.path << " " << c.arguments[0];
		EXPECT_EQ(errors, c.errors) << c.path << " " << c.arguments[0];
	}
	// The peer sends no answer in this test; the request of the zqrcon case has been waiting in
	// its socket since the loop.
	EXPECT_FALSE(ReceiveDatagram(peer).empty()) << "the command was sent all the same";
	ClosePeer(peer);

	// The summary is lost, the archive is not: a second run must not be
	// left to find it "already there" without a word.
	std::string packed = directory + "/new.pak", tree = directory + "/tree";
	ASSERT_EQ(mkdir(tree.c_str(), 0700), 0);
	WriteFile(tree + "/b.txt", "y");
	std::string errors;
	EXPECT_EQ(RunProgramToFile(BAGPACK_PATH, {packed, tree}, "", "/dev/full", &errors), 1);
	// This message goes further than the plain one and names the archive, since the status of 1
	// alone would suggest that nothing was made; the check below confirms that the file exists.
	EXPECT_EQ(errors,
	          "Unable to write to standard output: No space left on device; the archive " +
	              packed + " itself was written\n");
	EXPECT_EQ(access(packed.c_str(), F_OK), 0);
	RemoveTree(directory);
}
