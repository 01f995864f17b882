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

#include "game_peer.h"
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

// Where the server is played by hand it answers no end marker, unless the
// test plays that too (`with_marker`): the replies then end after the quiet
// gap.
CommandRun StartZqterm(std::vector<std::string> arguments,
                       const std::function<void()> &prepare = WithoutPasswordSources,
                       bool with_marker = false)
{
	if (!with_marker)
		arguments.insert(arguments.begin(), "--no-marker");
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
	// A bad option is named before the usage lines, wherever it stands.
	auto bad = [&usage](const std::string &what) {
		return "nm: " + what + "\n" + usage + "Run 'nm --help' for the options.\n";
	};
	const Case cases[] = {
	    {{"-c", "status"}, "", usage, 1},
	    {{"-c", "status", "-x", "127.0.0.1", "pw"}, "", bad("unknown option -x"), 1},
	    {{"-x", "127.0.0.1", "pw"}, "", bad("unknown option -x"), 1},
	    {{"--bogus=1", "127.0.0.1", "pw"}, "", bad("unknown option --bogus"), 1},
	    {{"-c"}, "", bad("option -c needs a value"), 1},
	    {{"-q", "--wait"}, "", bad("option --wait needs a value"), 1},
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
	// The help: the banner and usage lines, then a line for each option
	// and the forms of the password.
	CommandRun run = StartZqterm({"-c", "status", "-h", "127.0.0.1", "pw"});
	Outcome outcome = FinishProgram(run.child);
	EXPECT_EQ(outcome.status, 0);
	EXPECT_EQ(Errors(run), "");
	EXPECT_EQ(outcome.output.rfind(banner + usage, 0), 0u) << outcome.output;
	for (const char *line : {"\n  -c <command> ", "\n  -q, --quiet ", "\n  -w, --wait <ms> ",
	                         "\n  -t, --timeout <seconds> ", "\n      --max-time <seconds>",
	                         "\n  -h, --help ", "\n      --version ", "ZQ_RCON_PASSWORD"})
		EXPECT_NE(outcome.output.find(line), std::string::npos) << line << "\n"
		                                                        << outcome.output;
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

namespace
{

// How often `text` stands in `log`.
int Count(const std::string &log, const std::string &text)
{
	int count = 0;
	for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
		count++;
	return count;
}

} // namespace

// Nothing after the password is a command: a word there is refused before
// anything is sent, in every mode.
TEST(ZqtermCommandMode, ArgumentsAfterThePasswordAreUsageErrors)
{
	struct Case {
		std::vector<std::string> before, after; // around the address
		bool to_errors;                         // with -c or -q: on standard error
	};
	const Case cases[] = {
	    {{}, {"pw", "status"}, false},
	    {{}, {"pw", "-c", "status"}, false},
	    {{"-c", "status"}, {"pw", "kick", "3"}, true},
	    {{"-q"}, {"pw", "status"}, true},
	};
	UdpPeer peer = OpenPeer();
	for (const Case &c : cases) {
		std::vector<std::string> arguments = c.before;
		arguments.push_back(PeerArgument(peer));
		arguments.insert(arguments.end(), c.after.begin(), c.after.end());
		CommandRun run = StartZqterm(arguments);
		Outcome outcome = FinishProgram(run.child);
		std::string errors = Errors(run);
		const std::string &said = c.to_errors ? errors : outcome.output;
		std::string shown = testing::PrintToString(arguments);
		EXPECT_NE(said.find("nm: unexpected argument \"" + c.after[1] +
		                    "\" after the password: commands go with -c before the "
		                    "address\nUsage: nm <address>[:port] <password>\n"),
		          std::string::npos)
		    << shown << said;
		EXPECT_EQ(outcome.status, 1) << shown;
		EXPECT_TRUE(ReceiveDatagram(peer, 200).empty()) << shown;
	}
	ClosePeer(peer);
}

// A refused password ends a run of -c or -q at once: standard output gets no
// reply for it, standard error says why, and nothing more is sent.
TEST(ZqtermCommandMode, ARefusedPasswordEndsTheRun)
{
	for (bool from_input : {false, true}) {
		std::string port;
		Child peer = StartGamePeer({"-r", "-t", "10"}, &port);
		std::vector<std::string> arguments =
		    from_input ? std::vector<std::string>{"-q", "127.0.0.1:" + port, "pw"}
		               : std::vector<std::string>{
		                     "-c", "status", "-c", "echo more", "127.0.0.1:" + port, "pw"};
		CommandRun run = StartZqterm(arguments);
		if (from_input)
			WriteInput(run.child, "status\necho more\n");
		Outcome outcome = FinishProgram(run.child);
		EXPECT_EQ(outcome.output, "") << from_input;
		EXPECT_EQ(Errors(run), "*** the server refused the password\n") << from_input;
		EXPECT_EQ(outcome.status, 1) << from_input;
		kill(peer.pid, SIGTERM);
		std::string log = FinishProgram(peer).output;
		EXPECT_EQ(Count(log, "zqpeer: rcon from"), 1) << log;
		EXPECT_EQ(Count(log, "command \"echo more\""), 0) << log;
	}
}

// -q: the replies to the lines of standard input, and nothing else; blank
// lines are not sent.
TEST(ZqtermCommandMode, QuietSessionPrintsOnlyTheReplies)
{
	UdpPeer peer = OpenPeer();
	CommandRun run = StartZqterm({"-q", PeerArgument(peer), "pw"});
	WriteInput(run.child, "status\n \t\n\n\r\necho  a\n"); // \r\n: a blank line of a DOS file
	EXPECT_EQ(RconCommandOf(ReceiveDatagram(peer)), "status");
	Reply(peer, PrintFrame("map: e1m1"));
	EXPECT_EQ(RconCommandOf(ReceiveDatagram(peer)), "echo  a") << "the blank line was skipped";
	Reply(peer, PrintFrame("a"));
	Outcome outcome = FinishProgram(run.child);
	EXPECT_EQ(outcome.output, "map: e1m1\na\n");
	EXPECT_EQ(Errors(run), "");
	EXPECT_EQ(outcome.status, 0);
	EXPECT_TRUE(ReceiveDatagram(peer, 100).empty());
	ClosePeer(peer);
}

// -w: datagrams 1200 ms apart are one reply only when the quiet gap allowed
// is longer than that; with the default 50 ms the tail is not taken. The
// first comes at once (-t 1 would not wait for a late one).
TEST(ZqtermCommandMode, WaitSetsTheGapThatEndsAReply)
{
	struct Case {
		std::vector<std::string> options;
		std::string output;
	};
	const Case cases[] = {
	    {{"-t", "1"}, "map: e1m1\n"},
	    {{"-t", "1", "-w", "2000"}, "map: e1m1\nplayers: 2 active (8 max)\nuptime: 3 hours\n"},
	    {{"-t", "1", "--wait=2000"}, "map: e1m1\nplayers: 2 active (8 max)\nuptime: 3 hours\n"},
	};
	for (const Case &c : cases) {
		std::string port;
		Child peer = StartGamePeer({"-d", "1200", "-n", "1", "-t", "10"}, &port);
		std::vector<std::string> arguments = c.options;
		for (const std::string &rest : {std::string("-c"), std::string("status"),
		                                "127.0.0.1:" + port, std::string("pw")})
			arguments.push_back(rest);
		CommandRun run = StartZqterm(arguments);
		Outcome outcome = FinishProgram(run.child);
		EXPECT_EQ(outcome.output, c.output) << testing::PrintToString(c.options);
		EXPECT_EQ(outcome.status, 0);
		Errors(run);
		FinishProgram(peer);
	}
}

// -t: the wait for a first reply; with -t 1 the next command goes out
// long before the default 5 seconds would have passed.
TEST(ZqtermCommandMode, TimeoutSetsTheWaitForTheFirstReply)
{
	for (const char *option : {"-t", "--timeout"}) {
		UdpPeer peer = OpenPeer();
		std::vector<std::string> arguments = {"-c", "first", "-c", "second"};
		if (option[1] == 't')
			arguments.insert(arguments.begin(), {option, "1"});
		else
			arguments.insert(arguments.begin(), std::string(option) + "=1");
		arguments.push_back(PeerArgument(peer));
		arguments.push_back("pw");
		CommandRun run = StartZqterm(arguments);
		EXPECT_EQ(RconCommandOf(ReceiveDatagram(peer)), "first");
		EXPECT_EQ(RconCommandOf(ReceiveDatagram(peer, 3000)), "second") << option;
		Reply(peer, PrintFrame("answered"));
		Outcome outcome = FinishProgram(run.child);
		EXPECT_EQ(outcome.output, "answered\n");
		EXPECT_EQ(Errors(run), "*** timeout waiting for reply\n");
		EXPECT_EQ(outcome.status, 1);
		ClosePeer(peer);
	}
}

// --max-time: a server that never stops answering ends a run of -c or -q,
// with status 1, before the next command is sent.
TEST(ZqtermCommandMode, RepliesWithoutEndStopAtTheMaximumTime)
{
	for (bool from_input : {false, true}) {
		std::string port;
		Child peer = StartGamePeer({"-e", "-d", "20", "-t", "20"}, &port);
		std::vector<std::string> arguments =
		    from_input
		        ? std::vector<std::string>{"--max-time=1", "-q"}
		        : std::vector<std::string>{"--max-time=1", "-c", "status", "-c", "next"};
		arguments.push_back("127.0.0.1:" + port);
		arguments.push_back("pw");
		CommandRun run = StartZqterm(arguments);
		if (from_input)
			WriteInput(run.child, "status\nnext\n");
		Outcome outcome = FinishProgram(run.child);
		EXPECT_EQ(outcome.output.rfind("line 1\nline 2\n", 0), 0u) << outcome.output;
		EXPECT_EQ(Errors(run), "*** replies still coming after 1 second: stopped\n");
		EXPECT_EQ(outcome.status, 1) << from_input;
		kill(peer.pid, SIGTERM);
		std::string log = FinishProgram(peer).output;
		EXPECT_EQ(Count(log, "zqpeer: rcon from"), 1) << log;
	}
}

// Left out of the command line, the password comes from ZQ_RCON_PASSWORD;
// with neither it nor a terminal to ask at, the run is a usage error.
TEST(ZqtermCommandMode, PasswordFromTheEnvironment)
{
	UdpPeer peer = OpenPeer();
	CommandRun run = StartZqterm({"-c", "status", PeerArgument(peer)}, [] {
		(void)setenv("ZQ_RCON_PASSWORD", "s3cret", 1);
		(void)setsid();
	});
	Bytes request = ReceiveDatagram(peer);
	EXPECT_NE(std::string(request.begin(), request.end()).find("rcon s3cret status"),
	          std::string::npos)
	    << HexDump(request);
	Reply(peer, PrintFrame("ok"));
	Outcome outcome = FinishProgram(run.child);
	EXPECT_EQ(outcome.output, "ok\n");
	EXPECT_EQ(Errors(run), "");
	EXPECT_EQ(outcome.status, 0);

	const char *const empty_or_none_values[] = {"", nullptr};
	for (const char *empty_or_none : empty_or_none_values) {
		run = StartZqterm({"-c", "status", PeerArgument(peer)}, [empty_or_none] {
			if (empty_or_none != nullptr)
				(void)setenv("ZQ_RCON_PASSWORD", empty_or_none, 1);
			else
				(void)unsetenv("ZQ_RCON_PASSWORD");
			(void)setsid();
		});
		outcome = FinishProgram(run.child);
		EXPECT_EQ(outcome.output, "");
		EXPECT_EQ(Errors(run).rfind("nm: no password: give it after the address, set "
		                            "ZQ_RCON_PASSWORD, or run at a terminal to be asked "
		                            "for it\nUsage: ",
		                            0),
		          0u);
		EXPECT_EQ(outcome.status, 1);
		EXPECT_TRUE(ReceiveDatagram(peer, 100).empty());
	}
	ClosePeer(peer);
}

// The server splits a request at blanks: a password holding one, or any
// control character, would run its tail as a command. It is refused before
// anything is sent, wherever it comes from.
TEST(ZqtermCommandMode, PasswordsWithBlanksOrControlsAreRefused)
{
	UdpPeer peer = OpenPeer();
	for (const char *password : {"pw echo", "pw\necho", "pw\techo", "pw\x7f", "\x1b"}) {
		for (bool from_environment : {false, true}) {
			std::vector<std::string> arguments = {"-c", "pwned", PeerArgument(peer)};
			if (!from_environment)
				arguments.push_back(password);
			CommandRun run = StartZqterm(arguments, [password, from_environment] {
				if (from_environment)
					(void)setenv("ZQ_RCON_PASSWORD", password, 1);
				(void)setsid();
			});
			Outcome outcome = FinishProgram(run.child);
			EXPECT_EQ(outcome.output, "");
			EXPECT_EQ(Errors(run),
			          "\nERROR: Password holds a blank or a control character: "
			          "nothing sent\n\n");
			EXPECT_EQ(outcome.status, 1);
		}
	}
	EXPECT_TRUE(ReceiveDatagram(peer, 100).empty()) << "nothing was sent";
	ClosePeer(peer);
}

// Replies that cannot be written fail the run, and standard error says why,
// in every mode.
TEST(ZqtermCommandMode, OutputThatCannotBeWrittenIsReported)
{
	if (access("/dev/full", W_OK) != 0)
		GTEST_SKIP() << "no /dev/full";
	std::string port;
	Child peer = StartGamePeer({}, &port);
	const std::string server = "127.0.0.1:" + port;
	const struct {
		std::vector<std::string> arguments;
		const char *input;
	} cases[] = {
	    {{"-c", "status", server, "pw"}, ""},
	    {{"-q", server, "pw"}, "status\n"},
	    {{server, "pw"}, "status\n"},
	};
	for (const auto &c : cases) {
		std::string errors;
		EXPECT_EQ(RunProgramToFile(ZQTERM_PATH, c.arguments, c.input, "/dev/full", &errors),
		          1)
		    << c.arguments[0];
		EXPECT_EQ(errors, "Unable to write to standard output: No space left on device\n")
		    << c.arguments[0];
	}
	kill(peer.pid, SIGTERM);
	FinishProgram(peer);
}

// A read of standard input that fails is no end of input: it is reported
// and fails the run. One that would block on a non-blocking pipe is waited on.
TEST(ZqtermCommandMode, StandardInputThatFailsOrDoesNotBlock)
{
	UdpPeer peer = OpenPeer();
	for (bool session : {false, true}) {
		std::vector<std::string> arguments = {PeerArgument(peer), "pw"};
		if (!session)
			arguments.insert(arguments.begin(), "-q");
		CommandRun run = StartZqterm(arguments, [] {
			int directory = open("/", O_RDONLY | O_DIRECTORY);
			(void)dup2(directory, STDIN_FILENO);
			(void)setsid();
		});
		Outcome outcome = FinishProgram(run.child);
		std::string errors = Errors(run);
		std::string said = "Unable to read standard input: Is a directory\n";
		EXPECT_NE((session ? outcome.output : errors).find(said), std::string::npos)
		    << outcome.output << errors;
		EXPECT_EQ(outcome.status, 1) << session;
	}

	int ends[2];
	ASSERT_EQ(pipe(ends), 0);
	ASSERT_EQ(fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
	CommandRun run = StartZqterm({"-q", PeerArgument(peer), "pw"}, [&ends] {
		(void)dup2(ends[0], STDIN_FILENO);
		(void)close(ends[1]);
		(void)setsid();
	});
	close(ends[0]);
	usleep(200 * 1000); // the program meets an empty pipe first
	ASSERT_EQ(write(ends[1], "status\n", 7), 7);
	close(ends[1]);
	EXPECT_EQ(RconCommandOf(ReceiveDatagram(peer)), "status");
	Reply(peer, PrintFrame("ok"));
	Outcome outcome = FinishProgram(run.child);
	EXPECT_EQ(outcome.output, "ok\n");
	EXPECT_EQ(Errors(run), "");
	EXPECT_EQ(outcome.status, 0);
	ClosePeer(peer);
}

// Datagrams that come after a command's replies ended are printed before the
// next command is sent: they are not its reply, nor do they shorten its wait.
TEST(ZqtermCommandMode, LateDatagramsComeBeforeTheNextCommand)
{
	for (bool session : {false, true}) {
		UdpPeer peer = OpenPeer();
		std::vector<std::string> arguments = {PeerArgument(peer), "pw"};
		if (!session)
			arguments.insert(arguments.begin(), "-q");
		CommandRun run = StartZqterm(arguments);
		WriteInput(run.child, "first\n");
		EXPECT_EQ(RconCommandOf(ReceiveDatagram(peer)), "first");
		Reply(peer, PrintFrame("one"));
		usleep(300 * 1000); // past the quiet gap: the replies have ended
		Reply(peer, PrintFrame("late"));
		usleep(100 * 1000);
		WriteInput(run.child, "second\n");
		CloseInput(run.child);
		EXPECT_EQ(RconCommandOf(ReceiveDatagram(peer)), "second");
		usleep(300 * 1000); // longer than the gap: only a wait for a first reply takes it
		Reply(peer, PrintFrame("two"));
		Outcome outcome = FinishProgram(run.child);
		// A piped session has shown the next prompt when it comes: the
		// prompt's line is ended, and the prompt shown again after it.
		std::string expected = "one\nlate\ntwo\n";
		if (session)
			expected = "ZQTERM 1.2.7\nUsing address " + PeerArgument(peer) +
			           "\nUse CTRL-C to exit\nRCON> one\nRCON> \nlate\nRCON> "
			           "two\nRCON> \nQUIT\n";
		EXPECT_EQ(outcome.output, expected);
		EXPECT_EQ(Errors(run), "");
		EXPECT_EQ(outcome.status, 0);
		ClosePeer(peer);
	}
}

// ---- The end marker: with -c and -q each command is followed by "echo
// <word>", and its reply ends where the word comes back.

namespace
{

// The word of a marker's request, "" for any other request.
std::string MarkerWordOf(const Bytes &frame)
{
	std::string command = RconCommandOf(frame);
	return command.starts_with("echo zq") ? command.substr(5) : "";
}

} // namespace

// Answers 300 ms apart, as a slow or distant server gives them: every line
// is the reply of its own command, none is cut off or taken for the next
// command's, in a run of -c and of -q alike.
TEST(ZqtermCommandMode, TheEndMarkerKeepsSlowRepliesWhole)
{
	const std::string whole = "map: e1m1\nplayers: 2 active (8 max)\nuptime: 3 hours\nx\n";
	struct Case {
		std::vector<std::string> options;
		std::string input;
	} cases[] = {
	    {{"-c", "status", "-c", "echo x"}, ""},
	    {{"-q"}, "status\necho x\n"},
	};
	for (const Case &c : cases) {
		std::string port;
		Child peer = StartGamePeer({"-d", "300", "-t", "20"}, &port);
		std::vector<std::string> arguments = c.options;
		arguments.insert(arguments.end(), {"127.0.0.1:" + port, "pw"});
		CommandRun run = StartZqterm(arguments, WithoutPasswordSources, true);
		WriteInput(run.child, c.input);
		CloseInput(run.child);
		Outcome outcome = FinishProgram(run.child);
		EXPECT_EQ(outcome.output, whole) << c.options[0];
		EXPECT_EQ(Errors(run), "");
		EXPECT_EQ(outcome.status, 0);
		kill(peer.pid, SIGTERM);
		Outcome served = FinishProgram(peer);
		// On the wire: each command's request, then the marker's.
		std::size_t status = served.output.find("command \"status\"");
		std::size_t marker = served.output.find("command \"echo zq", status);
		std::size_t next = served.output.find("command \"echo x\"");
		EXPECT_LT(status, marker) << served.output;
		EXPECT_LT(marker, next) << served.output;
		EXPECT_EQ(Count(served.output, "command \"echo zq"), 2) << served.output;
	}
}

// A reply in many datagrams, with pauses longer than the quiet gap, ends
// at the marker's answer alone; the answer is matched by its word (with or
// without the blank and line end the game's servers put after it), also at
// the end of a datagram that holds the reply's last lines, and never shown.
TEST(ZqtermCommandMode, TheEndMarkerEndsAReplyInManyDatagrams)
{
	const struct {
		const char *after_word;
		bool with_last_lines;
	} answers[] = {{" \n", false}, {"", false}, {" \n", true}};
	std::string words;
	for (const auto &answer : answers) {
		UdpPeer peer = OpenPeer();
		CommandRun run =
		    StartZqterm({"-c", "status", "-c", "echo y", PeerArgument(peer), "pw"},
		                WithoutPasswordSources, true);
		EXPECT_EQ(RconCommandOf(ReceiveDatagram(peer)), "status");
		std::string word = MarkerWordOf(ReceiveDatagram(peer));
		ASSERT_EQ(word.size(), 2u + 16u + 2u) << "zq, 16 digits, n1: " << word;
		EXPECT_EQ(word.substr(18), "n1");
		EXPECT_EQ(words.find(word.substr(0, 18)), std::string::npos) << "fresh each run";
		words += word;
		std::string expected;
		for (int i = 0; i < 12; i++) {
			std::string line = "part " + std::to_string(i);
			expected += line + "\n";
			Reply(peer, PrintFrame(line, i % 2 == 0));
			usleep(80 * 1000); // past the quiet gap of 50 ms
		}
		Reply(peer, PrintFrame(std::string(answer.with_last_lines ? "last\n" : "") + word +
		                       answer.after_word));
		if (answer.with_last_lines)
			expected += "last\n";
		EXPECT_EQ(RconCommandOf(ReceiveDatagram(peer)), "echo y");
		std::string second = MarkerWordOf(ReceiveDatagram(peer));
		EXPECT_EQ(second, word.substr(0, 18) + "n2");
		Reply(peer, PrintFrame("y"));
		Reply(peer, PrintFrame(second + " \n"));
		Outcome outcome = FinishProgram(run.child);
		EXPECT_EQ(outcome.output, expected + "y\n");
		EXPECT_EQ(Errors(run), "");
		EXPECT_EQ(outcome.status, 0);
		ClosePeer(peer);
	}
}

// A server that leaves the marker unanswered: after a whole time-out the
// reply ends, the run says so once, and the next commands go without a
// marker, their replies ending after the quiet gap. A marker's answer that
// comes after all is never shown nor taken for a reply; --no-marker sends
// none at all.
TEST(ZqtermCommandMode, AMarkerNeverAnsweredFallsBackToTheQuietGap)
{
	UdpPeer peer = OpenPeer();
	CommandRun run = StartZqterm(
	    {"-t", "1", "-c", "one", "-c", "two", "-c", "three", PeerArgument(peer), "pw"},
	    WithoutPasswordSources, true);
	EXPECT_EQ(RconCommandOf(ReceiveDatagram(peer)), "one");
	std::string word = MarkerWordOf(ReceiveDatagram(peer));
	EXPECT_FALSE(word.empty());
	Reply(peer, PrintFrame("1"));
	EXPECT_EQ(RconCommandOf(ReceiveDatagram(peer, 3000)), "two") << "after the time-out";
	EXPECT_TRUE(ReceiveDatagram(peer, 200).empty()) << "no marker after it";
	Reply(peer, PrintFrame(word + " \n"));
	Reply(peer, PrintFrame("2"));
	EXPECT_EQ(RconCommandOf(ReceiveDatagram(peer, 3000)), "three");
	Reply(peer, PrintFrame("3"));
	Outcome outcome = FinishProgram(run.child);
	EXPECT_EQ(outcome.output, "1\n2\n3\n");
	EXPECT_EQ(Errors(run), "*** no answer to the end marker (echo): replies end after 50 ms of "
	                       "quiet from now on\n");
	EXPECT_EQ(outcome.status, 0);
	ClosePeer(peer);

	peer = OpenPeer();
	run = StartZqterm({"-c", "one", PeerArgument(peer), "pw"});
	EXPECT_EQ(RconCommandOf(ReceiveDatagram(peer)), "one");
	Reply(peer, PrintFrame("1"));
	EXPECT_EQ(FinishProgram(run.child).output, "1\n");
	EXPECT_EQ(Errors(run), "");
	EXPECT_TRUE(ReceiveDatagram(peer, 100).empty()) << "--no-marker: no marker sent";
	ClosePeer(peer);
}

// Beside a password so long that the marker's request would pass the most
// a request may hold, no marker is sent: the run says so, and replies end
// after the quiet gap.
TEST(ZqtermCommandMode, AMarkerThatDoesNotFitIsNotSent)
{
	UdpPeer peer = OpenPeer();
	const std::string password(235, 'p');
	CommandRun run =
	    StartZqterm({"-c", "hi", PeerArgument(peer), password}, WithoutPasswordSources, true);
	Bytes request = ExpandedFrame(ReceiveDatagram(peer));
	EXPECT_EQ(std::string(request.begin(), request.end()),
	          "\xFF\xFF\xFF\xFFrcon " + password + " hi" + std::string(1, '\0'));
	Reply(peer, PrintFrame("hi"));
	Outcome outcome = FinishProgram(run.child);
	EXPECT_TRUE(ReceiveDatagram(peer, 100).empty()) << "no marker sent";
	EXPECT_EQ(outcome.output, "hi\n");
	EXPECT_EQ(Errors(run),
	          "*** the end marker (echo) does not fit beside the password: replies "
	          "end after 50 ms of quiet\n");
	EXPECT_EQ(outcome.status, 0);
	ClosePeer(peer);
}

// The marker leaves the limits as they were: no first reply within -t is a
// time-out, and replies without end stop at --max-time.
TEST(ZqtermCommandMode, TheEndMarkerKeepsTheLimits)
{
	UdpPeer peer = OpenPeer();
	CommandRun run = StartZqterm({"-t", "1", "-c", "one", PeerArgument(peer), "pw"},
	                             WithoutPasswordSources, true);
	Outcome outcome = FinishProgram(run.child);
	EXPECT_EQ(outcome.output, "");
	EXPECT_EQ(Errors(run), "*** timeout waiting for reply\n");
	EXPECT_EQ(outcome.status, 1);
	ClosePeer(peer);

	std::string port;
	Child endless = StartGamePeer({"-e", "-d", "20", "-t", "20"}, &port);
	run = StartZqterm({"--max-time=1", "-c", "status", "127.0.0.1:" + port, "pw"},
	                  WithoutPasswordSources, true);
	outcome = FinishProgram(run.child, "", 5000);
	EXPECT_EQ(Errors(run), "*** replies still coming after 1 second: stopped\n");
	EXPECT_EQ(outcome.status, 1);
	kill(endless.pid, SIGTERM);
	FinishProgram(endless);
}
