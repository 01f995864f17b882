// zqterm -c: the given commands in order, only the replies on standard
// output, everything else on standard error, and an exit status for scripts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

#include "process.h"
#include "rcon_frames.h"
#include "udp_peer.h"

namespace
{

// zqterm started with standard error in a temporary file.
struct CommandRun {
	Child child;
	std::FILE *errors = nullptr;
};

// With no password given, none is taken from the environment, and there is
// no terminal to ask at: the run is a new session, without one.
void WithoutPasswordSources()
{
	(void)unsetenv("ZQ_RCON_PASSWORD");
	(void)setsid();
}

CommandRun StartZqterm(const std::vector<std::string> &arguments,
                       const std::function<void()> &prepare = WithoutPasswordSources)
{
	CommandRun run;
	run.errors = std::tmpfile();
	if (run.errors == nullptr)
		std::abort();
	// The child takes this process's standard error as it is at the fork.
	int saved = dup(STDERR_FILENO);
	dup2(fileno(run.errors), STDERR_FILENO);
	run.child = StartPrepared(ZQTERM_PATH, arguments, prepare, "nm");
	dup2(saved, STDERR_FILENO);
	close(saved);
	return run;
}

// Everything the program wrote to standard error; closes the file.
std::string Errors(CommandRun &run)
{
	std::rewind(run.errors);
	std::string text;
	for (int c; (c = std::fgetc(run.errors)) != EOF;)
		text.push_back(static_cast<char>(c));
	(void)std::fclose(run.errors);
	run.errors = nullptr;
	return text;
}

} // namespace

TEST(ZqtermCommandMode, RunsEachCommandAfterTheRepliesToTheOneBefore)
{
	UdpPeer peer = OpenPeer();
	CommandRun run = StartZqterm({"-c", "status", "-c", "echo a  b", PeerArgument(peer), "pw"});
	EXPECT_EQ(RconCommandOf(ReceiveDatagram(peer)), "status");
	EXPECT_TRUE(ReceiveDatagram(peer, 300).empty()) << "the second waits for the replies";
	Reply(peer, PrintFrame("map: e1m1", false));
	Reply(peer, PrintFrame("raw \x1b[2J to a pipe", false));
	EXPECT_EQ(RconCommandOf(ReceiveDatagram(peer)), "echo a  b");
	Reply(peer, PrintFrame("a b", false));
	Outcome outcome = FinishProgram(run.child);
	EXPECT_EQ(outcome.output, "map: e1m1\nraw \x1b[2J to a pipe\na b\n");
	EXPECT_EQ(Errors(run), "");
	EXPECT_EQ(outcome.status, 0);
	ClosePeer(peer);
}

TEST(ZqtermCommandMode, AnUnansweredCommandIsReportedOnStandardError)
{
	UdpPeer peer = OpenPeer();
	CommandRun run = StartZqterm({"-c", "first", "-c", "second", PeerArgument(peer), "pw"});
	EXPECT_EQ(RconCommandOf(ReceiveDatagram(peer)), "first");
	EXPECT_EQ(RconCommandOf(ReceiveDatagram(peer, 8000)), "second") << "after the time-out";
	Reply(peer, PrintFrame("answered", false));
	Outcome outcome = FinishProgram(run.child);
	EXPECT_EQ(outcome.output, "answered\n");
	EXPECT_EQ(Errors(run), "*** timeout waiting for reply\n");
	EXPECT_EQ(outcome.status, 1);
	ClosePeer(peer);
}

TEST(ZqtermCommandMode, RefusedCommandsAreNotSent)
{
	// P = 12 with password "pw": a command holds at most 243 characters. An
	// empty command sends nothing, as an empty line does.
	UdpPeer peer = OpenPeer();
	const std::string longest(243, 'a'), over(244, 'b');
	CommandRun run =
	    StartZqterm({"-c", "", "-c", over, "-c", longest, PeerArgument(peer), "pw"});
	EXPECT_EQ(RconCommandOf(ReceiveDatagram(peer)), longest);
	Reply(peer, PrintFrame("ok", false));
	Outcome outcome = FinishProgram(run.child);
	EXPECT_EQ(outcome.output, "ok\n");
	EXPECT_EQ(Errors(run), "Command too long (at most 243 characters): not sent\n");
	EXPECT_EQ(outcome.status, 1);
	EXPECT_TRUE(ReceiveDatagram(peer, 100).empty()) << "nothing more was sent";
	ClosePeer(peer);
}

TEST(ZqtermCommandMode, FatalErrorsGoToStandardError)
{
	UdpPeer peer = OpenPeer();
	CommandRun run = StartZqterm({"-c", "status", "-c", "never", PeerArgument(peer), "pw"});
	ReceiveDatagram(peer);
	Reply(peer, PrintFrame("kept", false));
	Reply(peer, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x6F, 'x', 0});
	Outcome outcome = FinishProgram(run.child);
	EXPECT_EQ(outcome.output, "kept\n");
	EXPECT_EQ(Errors(run), "\nERROR: Invalid response received\n\n");
	EXPECT_EQ(outcome.status, 1);
	ClosePeer(peer);
}

TEST(ZqtermCommandMode, OptionsUsageHelpAndVersion)
{
	struct Case {
		std::vector<std::string> arguments;
		std::string output, errors;
		int status;
	};
	const std::string banner = "ZQTERM 1.2.7\n",
	                  usage =
	                      "Usage: nm <address>[:port] <password>\n"
	                      "       nm [-q] [-c <command>]... [-w <ms>] [-t <seconds>]\n"
	                      "          [--max-time=<seconds>] <address>[:port] [<password>]\n";
	const Case cases[] = {
	    {{"-c", "status"}, "", usage, 1},
	    {{"-c", "status", "-x", "127.0.0.1", "pw"}, "", usage, 1},
	    {{"-x", "127.0.0.1", "pw"}, banner + usage, "", 1},
	    {{"-c"}, banner + usage, "", 1},
	    {{"-c", "status", "-h", "127.0.0.1", "pw"}, banner + usage, "", 0},
	    {{"-c", "status", "--version"}, banner, "", 0},
	    {{"-c", "status", "--", "127.0.0.1", std::string(245, 'p')},
	     "",
	     "\nERROR: Password too long (at most 244 characters)\n\n",
	     1},
	};
	for (const Case &c : cases) {
		CommandRun run = StartZqterm(c.arguments);
		Outcome outcome = FinishProgram(run.child);
		std::string shown = testing::PrintToString(c.arguments);
		EXPECT_EQ(outcome.output, c.output) << shown;
		EXPECT_EQ(Errors(run), c.errors) << shown;
		EXPECT_EQ(outcome.status, c.status) << shown;
	}
}

TEST(ZqtermCommandMode, AnInterruptEndsWithoutQuitAndWithStatusOne)
{
	UdpPeer peer = OpenPeer();
	CommandRun run = StartZqterm({"-c", "status", PeerArgument(peer), "pw"});
	ReceiveDatagram(peer);
	kill(run.child.pid, SIGTERM);
	Outcome outcome = FinishProgram(run.child);
	EXPECT_EQ(outcome.output, "");
	EXPECT_EQ(Errors(run), "");
	EXPECT_EQ(outcome.status, 1);
	ClosePeer(peer);
}

TEST(ZqtermCommandMode, AReplyThatCannotBeWrittenFailsTheRun)
{
	(void)signal(SIGPIPE, SIG_IGN); // inherited: the write fails instead
	UdpPeer peer = OpenPeer();
	CommandRun run = StartZqterm({"-c", "status", PeerArgument(peer), "pw"});
	close(run.child.output); // nobody reads the replies
	run.child.output = open("/dev/null", O_RDONLY);
	ReceiveDatagram(peer);
	Reply(peer, PrintFrame("lost", false));
	Outcome outcome = FinishProgram(run.child);
	Errors(run);
	EXPECT_EQ(outcome.status, 1);
	ClosePeer(peer);
}

TEST(ZqtermCommandMode, RepliesAreHarmlessOnATerminal)
{
	UdpPeer peer = OpenPeer();
	Child child =
	    StartOnTerminal(ZQTERM_PATH, {"-c", "status", PeerArgument(peer), "pw"}, "C.UTF-8");
	ReceiveDatagram(peer);
	Reply(peer, PrintFrame("\x1b]0;owned\x07 caf\xc3\xa9", false));
	Outcome outcome = FinishProgram(child);
	EXPECT_EQ(outcome.output, "?]0;owned? caf\xc3\xa9\n");
	EXPECT_EQ(outcome.status, 0);
	ClosePeer(peer);
}

TEST(ZqtermCommandMode, PasswordIsHiddenFromTheProcessList)
{
	if (RunsUnderEmulator())
		GTEST_SKIP() << "the emulator keeps its own copy of the command line";
	UdpPeer peer = OpenPeer();
	CommandRun run = StartZqterm({"-c", "status", PeerArgument(peer), "s3cret-pw"});
	Bytes request = ReceiveDatagram(peer); // sent: the password was copied
	std::ifstream file("/proc/" + std::to_string(run.child.pid) + "/cmdline");
	std::string cmdline((std::istreambuf_iterator<char>(file)),
	                    std::istreambuf_iterator<char>());
	EXPECT_EQ(cmdline.find("s3cret"), std::string::npos);
	EXPECT_NE(cmdline.find(std::string("\0xxxxxxxxx\0", 11)), std::string::npos) << cmdline;
	EXPECT_NE(std::string(request.begin(), request.end()).find("rcon s3cret-pw status"),
	          std::string::npos);
	Reply(peer, PrintFrame("", false));
	EXPECT_EQ(FinishProgram(run.child).status, 0);
	Errors(run);
	ClosePeer(peer);
}
