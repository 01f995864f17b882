// zqterm on a terminal: command lines are edited, with the session's history.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <utmp.h>

#include <filesystem>
#include <functional>

#include "process.h"
#include "rcon_frames.h"
#include "screen_model.h"
#include "temp_dir.h"
#include "udp_peer.h"

namespace
{

const char *const UP = "\x1b[A", *const DOWN = "\x1b[B", *const LEFT = "\x1b[D";

long NowMs()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// zqterm with standard input, output and error on one pseudo-terminal, which
// is its controlling terminal (so that Ctrl-C is an interrupt). The test
// keeps the terminal side open too, to read its modes after the exit.
struct TerminalSession {
	UdpPeer peer = OpenPeer();
	pid_t pid = -1;
	int controller = -1;
	int terminal = -1;
	termios modes{};      // the terminal's modes before the start
	std::string screen;   // everything the program wrote
	std::size_t seen = 0; // how much of `screen` the test has looked at

	// `term` is the value of TERM, or null to leave it unset;
	// `library_path`, when given, is searched first for shared libraries;
	// `output`, when given, takes standard output from the terminal;
	// `arguments` are zqterm's, ADDRESS standing for the peer's; with
	// `in_shell`, an interactive shell runs in place of zqterm, its prompt
	// "$ ", for the test to start zqterm from.
	explicit TerminalSession(const char *term, const char *locale = "C.UTF-8",
	                         const char *library_path = nullptr, int output = -1,
	                         std::vector<std::string> arguments = {"ADDRESS", "pw"},
	                         bool in_shell = false)
	{
		if (openpty(&controller, &terminal, nullptr, nullptr, nullptr) != 0)
			std::abort();
		tcgetattr(terminal, &modes);
		for (std::string &argument : arguments)
			if (argument == "ADDRESS")
				argument = PeerArgument(peer);
		pid = fork();
		if (pid == 0) {
			close(controller);
			if (term != nullptr)
				setenv("TERM", term, 1);
			else
				unsetenv("TERM");
			setenv("LC_ALL", locale, 1);
			if (library_path != nullptr)
				setenv("LD_LIBRARY_PATH", library_path, 1);
			unsetenv("ZQ_RCON_PASSWORD");
			if (login_tty(dup(terminal)) != 0)
				_exit(126);
			if (output != -1)
				dup2(output, STDOUT_FILENO);
			close(terminal);
			// A signal that dumps core must leave no file behind.
			rlimit no_core{0, 0};
			setrlimit(RLIMIT_CORE, &no_core);
			if (in_shell) {
				setenv("PS1", "$ ", 1);
				execl("/bin/sh", "sh", "-i", static_cast<char *>(nullptr));
				_exit(127);
			}
			ExecProgram(ZQTERM_PATH, arguments);
		}
	}
	~TerminalSession()
	{
		if (pid > 0) {
			kill(pid, SIGKILL);
			waitpid(pid, nullptr, 0);
		}
		close(controller);
		close(terminal);
		ClosePeer(peer);
	}

	// Reads output until `text` appears after what was seen before, or
	// 5 seconds pass; the next wait starts after it.
	bool WaitFor(const std::string &text)
	{
		long end = NowMs() + 5000;
		std::size_t found;
		while ((found = screen.find(text, seen)) == std::string::npos && NowMs() < end)
			ReadSome();
		if (found == std::string::npos)
			return false;
		seen = found + text.size();
		return true;
	}

	// Waits until the terminal's echo is `on` (or off).
	bool WaitForEcho(bool on)
	{
		termios now{};
		for (long end = NowMs() + 5000; NowMs() < end; ReadSome())
			if (tcgetattr(controller, &now) == 0 && ((now.c_lflag & ECHO) != 0) == on)
				return true;
		return false;
	}

	// Waits for the prompt and for the editor to take the terminal out of
	// line mode: keys typed before that would be read by the line mode.
	bool WaitForPrompt()
	{
		if (!WaitFor("RCON> "))
			return false;
		termios now{};
		for (long end = NowMs() + 5000; NowMs() < end; ReadSome())
			if (tcgetattr(controller, &now) == 0 && (now.c_lflag & ICANON) == 0)
				return true;
		return false;
	}

	void Type(const std::string &keys)
	{
		ASSERT_EQ(write(controller, keys.data(), keys.size()),
		          static_cast<ssize_t>(keys.size()));
	}

	// Types `keys` at the prompt and returns the command that reached the
	// server ("" for none within `wait_ms`), answered with "ok".
	std::string Send(const std::string &keys, int wait_ms = 3000)
	{
		if (!WaitForPrompt())
			return "no prompt";
		Type(keys);
		std::string command = RconCommandOf(ReceiveDatagram(peer, wait_ms));
		if (!command.empty()) {
			Reply(peer, PrintFrame("ok"));
			WaitFor("ok\r\n");
		}
		return command;
	}

	// Waits up to 10 seconds for the exit; returns the exit status, or
	// 128 + the signal that ended it (SIGKILL when it did not end in time).
	int Finish()
	{
		int status = 0;
		long end = NowMs() + 10000;
		while (waitpid(pid, &status, WNOHANG) == 0) {
			if (NowMs() > end) {
				kill(pid, SIGKILL);
				waitpid(pid, &status, 0);
				break;
			}
			ReadSome(); // a child blocked on a full terminal could not end
		}
		pid = -1;
		while (ReadSome()) {
		}
		return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	}

	// Adds to `screen` what arrives within 20 milliseconds; false when nothing did.
	bool ReadSome()
	{
		pollfd ready{controller, POLLIN, 0};
		if (poll(&ready, 1, 20) <= 0)
			return false;
		char buffer[4096];
		ssize_t n = read(controller, buffer, sizeof(buffer));
		if (n <= 0)
			return false;
		screen.append(buffer, static_cast<std::size_t>(n));
		return true;
	}

	// Gives the terminal a window `columns` wide; the program in the
	// foreground is told with SIGWINCH.
	void Resize(unsigned short columns)
	{
		winsize size{24, columns, 0, 0};
		ASSERT_EQ(ioctl(controller, TIOCSWINSZ, &size), 0);
	}

	// True when the terminal's modes are those it had before the start.
	bool ModesRestored()
	{
		termios now{};
		tcgetattr(controller, &now);
		return now.c_iflag == modes.c_iflag && now.c_oflag == modes.c_oflag &&
		       now.c_lflag == modes.c_lflag &&
		       (now.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO);
	}
};

#ifdef ZQTERM_EDITING
#define SKIP_WITHOUT_EDITING()
#else
#define SKIP_WITHOUT_EDITING() GTEST_SKIP() << "zqterm was built without libedit: no line editing"
#endif

// The terminal types editing must cope with: a common one, none, the dumb
// one, and one without a terminal description (as on plain Android).
const char *const TERMINALS[] = {"xterm", nullptr, "dumb", "no-such-terminal"};

std::string Times(const std::string &keys, int count)
{
	std::string all;
	for (int i = 0; i < count; i++)
		all += keys;
	return all;
}

std::string Name(const char *term)
{
	return term == nullptr ? "TERM unset" : std::string("TERM=") + term;
}

// The line a terminal that has no cursor movement shows last after
// `output`: CR goes to the start of the line, LF to a new one, Backspace one
// column left, and any other byte overwrites, escape bytes included.
std::string ShownLine(const std::string &output)
{
	std::string line;
	std::size_t column = 0;
	for (char c : output) {
		if (c == '\r') {
			column = 0;
		} else if (c == '\n') {
			line.clear();
			column = 0;
		} else if (c == '\b') {
			column -= column > 0 ? 1 : 0;
		} else {
			if (column < line.size())
				line[column] = c;
			else
				line += c;
			column++;
		}
	}
	return line.substr(0, line.find_last_not_of(' ') + 1);
}

// The line on the screen when Enter sent the command that `Send` saw
// answered: all that came before Enter's new line and the answer.
std::string LineShownAtEnter(const TerminalSession &session)
{
	const std::string answer = "\r\nok\r\n";
	if (session.seen < answer.size())
		return "no answer";
	std::size_t end = session.screen.rfind(answer, session.seen - answer.size());
	return end == std::string::npos ? "no answer" : ShownLine(session.screen.substr(0, end));
}

} // namespace

TEST(ZqtermEditing, KeysEditTheLineAndWalkTheHistory)
{
	SKIP_WITHOUT_EDITING();
	struct Case {
		std::vector<std::string> before; // lines sent first, in order
		std::string keys;
		std::string sent;
	};
	const std::string sa = "say one", sb = "say two";
	const Case cases[] = {
	    {{}, "status\r", "status"},
	    {{}, "staus" + Times(LEFT, 2) + "t\r", "status"},            // Left twice, then insert
	    {{}, "tatus\x01s\r", "status"},                              // Ctrl-A
	    {{}, "tatus\x1b[Hs\r", "status"},                            // Home
	    {{}, "tatus\x01s\x05 x\r", "status x"},                      // Ctrl-E
	    {{}, "tatus\x1b[Hs\x1b[F x\r", "status x"},                  // End
	    {{}, "statusjunk" + std::string(4, '\b') + "\r", "status"},  // Backspace as Ctrl-H
	    {{}, "statuss\x7f\r", "status"},                             // Backspace as DEL
	    {{}, "statusx" + std::string(LEFT) + "\x1b[3~\r", "status"}, // Delete
	    {{}, "statusjunk" + Times(LEFT, 4) + "\x0b\r", "status"},    // Ctrl-K
	    {{}, "junk status" + Times(LEFT, 6) + "\x15\r", "status"},   // Ctrl-U
	    {{}, "status junk\x17x\r", "status x"},                      // Ctrl-W
	    {{sa, sb}, std::string(UP) + "\r", sb},                      // Up sends the last again
	    {{sa, sb}, std::string(UP) + UP + "\r", sa},                 // and walks back
	    {{sa, sb}, std::string(UP) + UP + DOWN + "\r", sb},          // and forward
	    {{sa, sb, sb}, std::string(UP) + UP + "\r", sa},             // a repeat is kept once
	    {{sa, ""}, std::string(UP) + "\r", sa},          // an empty line is not kept
	    {{sa, "   "}, std::string(UP) + "\r", sa},       // nor a blank one
	    {{sa, sb}, std::string(UP) + " 2\r", sb + " 2"}, // a recalled line is edited
	    {{"map e1m1", sb}, "\x12map\r", "map e1m1"},     // Ctrl-R searches back
	};
	for (const char *term : TERMINALS) {
		for (const Case &c : cases) {
			TerminalSession session(term);
			// A blank line is not sent.
			for (const std::string &line : c.before) {
				bool blank = line.find_first_not_of(' ') == std::string::npos;
				ASSERT_EQ(session.Send(line + "\r", blank ? 300 : 3000),
				          blank ? "" : line)
				    << Name(term);
			}
			EXPECT_EQ(session.Send(c.keys), c.sent)
			    << Name(term) << ", keys: " << c.keys;
			// Where the cursor moves only along the line, the screen
			// is read as such a terminal shows it.
			if (term != TERMINALS[0]) {
				EXPECT_EQ(LineShownAtEnter(session), "RCON> " + c.sent)
				    << Name(term) << ", keys: " << c.keys << "\n"
				    << session.screen;
			}
			ASSERT_TRUE(session.WaitForPrompt()) << Name(term);
			session.Type("\x04");
			EXPECT_EQ(session.Finish(), 0) << Name(term);
			EXPECT_EQ(session.screen.find("terminal"), std::string::npos)
			    << Name(term) << ": a notice about the terminal type\n"
			    << session.screen;
		}
	}
}

TEST(ZqtermEditing, EveryWayOutLeavesTheTerminalAsItWasFound)
{
	SKIP_WITHOUT_EDITING();
	enum Way { CTRL_C, SIGTERM_SIGNAL, CTRL_D, FATAL_ERROR };
	struct Case {
		Way way;
		int status;
		std::string last_words;
	};
	const Case cases[] = {
	    {CTRL_C, 0, "\r\nQUIT\r\n"},
	    {SIGTERM_SIGNAL, 0, "\r\nQUIT\r\n"},
	    {CTRL_D, 0, "\r\nQUIT\r\n"},
	    {FATAL_ERROR, 1, "\r\nERROR: Invalid response received\r\n\r\n"},
	};
	for (const Case &c : cases) {
		TerminalSession session("xterm");
		ASSERT_TRUE(session.WaitForPrompt());
		switch (c.way) {
		case CTRL_C: // in the middle of a line
			session.Type("stat" + std::string(LEFT) + "\x03");
			break;
		case SIGTERM_SIGNAL:
			session.Type("stat");
			ASSERT_TRUE(session.WaitFor("stat"));
			kill(session.pid, SIGTERM);
			break;
		case CTRL_D: session.Type("\x04"); break;
		case FATAL_ERROR:
			session.Type("status\r");
			ASSERT_EQ(RconCommandOf(ReceiveDatagram(session.peer)), "status");
			Reply(session.peer, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'o', 0});
			break;
		}
		EXPECT_EQ(session.Finish(), c.status) << c.way;
		EXPECT_TRUE(session.ModesRestored()) << c.way << ": line mode and echo";
		std::string &screen = session.screen;
		EXPECT_EQ(
		    screen.substr(screen.size() - std::min(screen.size(), c.last_words.size())),
		    c.last_words)
		    << c.way << "\n"
		    << screen;
		if (c.way != FATAL_ERROR) {
			EXPECT_TRUE(ReceiveDatagram(session.peer, 100).empty()) << c.way;
		}
	}
}

// Lines are limited in bytes, not characters: with the password "pw" a line
// holds 243 bytes.
TEST(ZqtermEditing, LongLinesAreCountedInBytesAndRefusedWhole)
{
	SKIP_WITHOUT_EDITING();
	const std::string e_acute = "\xc3\xa9";
	struct Case {
		std::string line;
		bool sent;
	};
	const Case cases[] = {
	    {std::string(243, 'a'), true},
	    {std::string(244, 'a'), false},
	    {Times(e_acute, 121) + "a", true}, // 122 characters, 243 bytes
	    {Times(e_acute, 122), false},      // 122 characters, 244 bytes
	};
	for (const Case &c : cases) {
		TerminalSession session("xterm");
		EXPECT_EQ(session.Send(c.line + "\r", c.sent ? 3000 : 300), c.sent ? c.line : "")
		    << c.line.size();
		if (!c.sent) {
			EXPECT_TRUE(
			    session.WaitFor("Command too long (at most 243 characters): not sent"));
		}
		ASSERT_TRUE(session.WaitForPrompt());
		session.Type("\x04");
		EXPECT_EQ(session.Finish(), c.sent ? 0 : 1) << "a refused line shows in the status";
	}
}

// Where libedit is missing or unusable, a session on a terminal reads its
// lines plainly, without a word about it: the terminal stays in line mode and
// the typed bytes go as they were typed.
TEST(ZqtermEditing, WithoutAUsableLibeditLinesAreReadPlainly)
{
#ifndef NOT_LIBEDIT_DIR
	GTEST_SKIP() << "this zqterm does not load libedit when it starts editing";
#else
	TerminalSession session("xterm", "C.UTF-8", NOT_LIBEDIT_DIR);
	ASSERT_TRUE(session.WaitFor("RCON> "));
	session.Type("stat" + std::string(LEFT) + "us\r");
	EXPECT_EQ(RconCommandOf(ReceiveDatagram(session.peer)), "stat\x1b[Dus");
	Reply(session.peer, PrintFrame("ok"));
	ASSERT_TRUE(session.WaitFor("ok\r\n"));
	termios now{};
	ASSERT_EQ(tcgetattr(session.controller, &now), 0);
	EXPECT_NE(now.c_lflag & ICANON, 0U) << "line mode";
	session.Type("\x04");
	EXPECT_EQ(session.Finish(), 0);
	EXPECT_EQ(session.screen.find("edit"), std::string::npos) << session.screen;
	EXPECT_TRUE(session.ModesRestored());
#endif
}

// Typed at a terminal with the output going to a pipe, lines are read
// plainly, and the output is the bytes a wholly piped session writes.
TEST(ZqtermEditing, OutputToAPipeReadsLinesPlainly)
{
	int pipe_ends[2];
	ASSERT_EQ(pipe(pipe_ends), 0);
	TerminalSession session("xterm", "C.UTF-8", nullptr, pipe_ends[1]);
	close(pipe_ends[1]);
	session.Type("stat" + std::string(LEFT) + "us\r");
	EXPECT_EQ(RconCommandOf(ReceiveDatagram(session.peer)), "stat\x1b[Dus");
	Reply(session.peer, PrintFrame("ok"));
	termios now{};
	ASSERT_EQ(tcgetattr(session.controller, &now), 0);
	EXPECT_NE(now.c_lflag & ICANON, 0U) << "line mode";
	session.Type("\x04");
	EXPECT_EQ(session.Finish(), 0);
	std::string output;
	char buffer[4096];
	ssize_t n;
	while ((n = read(pipe_ends[0], buffer, sizeof(buffer))) > 0)
		output.append(buffer, static_cast<std::size_t>(n));
	close(pipe_ends[0]);
	EXPECT_EQ(output, "ZQTERM 1.2.7\nUsing address " + PeerArgument(session.peer) +
	                      "\nUse CTRL-C to exit\nRCON> ok\nRCON> \nQUIT\n");
}

// Left out of the command line, the password is asked for on the terminal,
// not shown as it is typed, and the terminal's modes come back after it,
// however the program goes on or ends. The replies go to a pipe, where the
// prompt must not be.
TEST(ZqtermEditing, ThePasswordIsAskedForWithEchoOff)
{
	enum Way { SESSION, INTERRUPTED, ENDED, COMMAND_MODE };
	for (Way way : {SESSION, INTERRUPTED, ENDED, COMMAND_MODE}) {
		int pipe_ends[2] = {-1, -1};
		if (way != INTERRUPTED && way != ENDED) {
			ASSERT_EQ(pipe(pipe_ends), 0);
		}
		TerminalSession session("xterm", "C.UTF-8", nullptr, pipe_ends[1],
		                        way == COMMAND_MODE
		                            ? std::vector<std::string>{"-c", "status", "ADDRESS"}
		                            : std::vector<std::string>{"ADDRESS"});
		ASSERT_TRUE(session.WaitFor("Password: ")) << way << session.screen;
		ASSERT_TRUE(session.WaitForEcho(false)) << way;
		if (way == INTERRUPTED) {
			session.Type("p\x03");
			EXPECT_EQ(session.Finish(), 0);
			EXPECT_EQ(session.screen.substr(session.screen.size() - 6), "QUIT\r\n");
			EXPECT_TRUE(session.ModesRestored());
			EXPECT_TRUE(ReceiveDatagram(session.peer, 100).empty());
			continue;
		}
		if (way == ENDED) { // Ctrl-D: no password, nothing sent
			session.Type("\x04");
			EXPECT_EQ(session.Finish(), 1);
			EXPECT_NE(session.screen.find("ERROR: No password entered: nothing sent"),
			          std::string::npos)
			    << session.screen;
			EXPECT_TRUE(session.ModesRestored());
			EXPECT_TRUE(ReceiveDatagram(session.peer, 100).empty());
			continue;
		}
		close(pipe_ends[1]);
		session.Type("pw\r");
		ASSERT_TRUE(session.WaitForEcho(true)) << way;
		if (way == SESSION)
			session.Type("status\r");
		EXPECT_EQ(RconCommandOf(ReceiveDatagram(session.peer)), "status")
		    << "sent with the password";
		Reply(session.peer, PrintFrame("ok"));
		if (way == SESSION)
			session.Type("\x04");
		EXPECT_EQ(session.Finish(), 0);
		EXPECT_EQ(session.screen.rfind(
		              way == SESSION ? "Password: \r\nstatus\r\n" : "Password: \r\n", 0),
		          0u)
		    << "nothing of the password shown\n"
		    << session.screen;
		EXPECT_TRUE(session.ModesRestored()) << way;
		std::string output;
		char buffer[4096];
		for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof(buffer))) > 0;)
			output.append(buffer, static_cast<std::size_t>(n));
		close(pipe_ends[0]);
		EXPECT_EQ(output, way == SESSION ? "ZQTERM 1.2.7\nUsing address " +
		                                       PeerArgument(session.peer) +
		                                       "\nUse CTRL-C to exit\nRCON> ok\nRCON> "
		                                       "\nQUIT\n"
		                                 : "ok\n");
	}
}

// However a signal ends it, zqterm first puts the terminal back as it found
// it, and then ends by that signal, as the shell expects.
TEST(ZqtermEditing, EndingSignalsLeaveTheTerminalAsItWasFound)
{
	SKIP_WITHOUT_EDITING();
	for (int signal_number : {SIGQUIT, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE}) {
		TerminalSession session("xterm");
		ASSERT_TRUE(session.WaitForPrompt()) << signal_number;
		session.Type("stat");
		ASSERT_TRUE(session.WaitFor("stat"));
		kill(session.pid, signal_number);
		EXPECT_EQ(session.Finish(), 128 + signal_number) << signal_number;
		EXPECT_TRUE(session.ModesRestored()) << signal_number;
		EXPECT_TRUE(ReceiveDatagram(session.peer, 100).empty()) << signal_number;
	}
}

// Ctrl-Z at the prompt, then fg, from an interactive shell: while stopped the
// terminal is as it was found (the shell reads its commands in line mode),
// and after fg the half-typed line is edited on at once.
TEST(ZqtermEditing, StopAndContinueFromAShell)
{
	SKIP_WITHOUT_EDITING();
	if (access("/bin/sh", X_OK) != 0)
		GTEST_SKIP() << "no /bin/sh to run zqterm from";
	TerminalSession session("xterm", "C.UTF-8", nullptr, -1, {}, true);
	ASSERT_TRUE(session.WaitFor("$ "));
	session.Type(ShellCommandFor(ZQTERM_PATH) + " " + PeerArgument(session.peer) + " pw\r");
	ASSERT_TRUE(session.WaitForPrompt()) << session.screen;
	session.Type("statu");
	ASSERT_TRUE(session.WaitFor("statu"));
	session.Type("\x1a");
	ASSERT_TRUE(session.WaitFor("$ ")) << "the shell is back\n" << session.screen;
	EXPECT_TRUE(session.ModesRestored()) << "line mode and echo while stopped";
	session.Type("fg\r");
	ASSERT_TRUE(session.WaitForEcho(false)) << session.screen;
	session.Type(std::string(LEFT) + "X\r");
	EXPECT_EQ(RconCommandOf(ReceiveDatagram(session.peer)), "statXu") << session.screen;
	Reply(session.peer, PrintFrame("ok"));
	ASSERT_TRUE(session.WaitForPrompt());
	session.Type("\x04");
	ASSERT_TRUE(session.WaitFor("QUIT\r\n$ ")) << session.screen;
	EXPECT_TRUE(session.ModesRestored());
	session.Type("exit\r");
	EXPECT_EQ(session.Finish(), 0);
}

// What a terminal shows of a session, fed what the program wrote as it
// comes: a change of the window's width reaches the screen before the
// program hears of it, as on a real terminal.
struct ShownSession {
	TerminalSession &session;
	ScreenModel screen{24, 80};
	std::size_t fed = 0;

	// Reads until the program has been quiet for a moment; feeds the screen.
	void Settle()
	{
		for (long end = NowMs() + 300; NowMs() < end;)
			if (session.ReadSome())
				end = NowMs() + 300;
		screen.Feed(std::string_view(session.screen).substr(fed));
		fed = session.screen.size();
	}
	void Resize(int columns)
	{
		Settle();
		screen.Resize(columns);
		session.Resize(static_cast<unsigned short>(columns));
		Settle();
	}
	// The rows that hold a prompt.
	int Prompts() const
	{
		int count = 0;
		for (const std::string &row : screen.Rows())
			count += row.find("RCON> ") != std::string::npos ? 1 : 0;
		return count;
	}
	// The prompt and the line as shown, the rows of a wrapped line joined.
	std::string PromptLine() const
	{
		std::vector<std::string> rows = screen.Rows();
		std::string line;
		for (std::size_t r = 0; r < rows.size(); r++)
			if (rows[r].rfind("RCON> ", 0) == 0 ||
			    (!line.empty() && screen.Continues(static_cast<int>(r) - 1)))
				line += rows[r];
		return line;
	}
};

// Ctrl-Z at the password prompt, then fg: the prompt is drawn again, and
// the password typed after it is taken.
TEST(ZqtermEditing, ThePasswordPromptComesBackAfterAStop)
{
	if (access("/bin/sh", X_OK) != 0)
		GTEST_SKIP() << "no /bin/sh to run zqterm from";
	TerminalSession session("xterm", "C.UTF-8", nullptr, -1, {}, true);
	ASSERT_TRUE(session.WaitFor("$ "));
	session.Type("unset ZQ_RCON_PASSWORD; " + ShellCommandFor(ZQTERM_PATH) +
	             " --no-marker -c status " + PeerArgument(session.peer) + "\r");
	ASSERT_TRUE(session.WaitFor("Password: ")) << session.screen;
	ASSERT_TRUE(session.WaitForEcho(false));
	session.Type("\x1a");
	ASSERT_TRUE(session.WaitFor("$ ")) << "the shell is back\n" << session.screen;
	session.Type("fg\r");
	ASSERT_TRUE(session.WaitFor("Password: ")) << "drawn again\n" << session.screen;
	ASSERT_TRUE(session.WaitForEcho(false)) << session.screen;
	session.Type("pw\r");
	EXPECT_EQ(RconCommandOf(ReceiveDatagram(session.peer)), "status") << session.screen;
	Reply(session.peer, PrintFrame("ok"));
	ASSERT_TRUE(session.WaitFor("ok\r\n$ ")) << session.screen;
	EXPECT_TRUE(session.ModesRestored());
	session.Type("exit\r");
	EXPECT_EQ(session.Finish(), 0);
}

// A change of the window's size while a line is edited draws the prompt and
// the line once, in place, at the new width, with the cursor where the next
// key acts; where the cursor moves up (xterm), also for a line that wraps.
TEST(ZqtermEditing, AResizeDrawsTheLineOnceInPlace)
{
	SKIP_WITHOUT_EDITING();
	struct Case {
		const char *term;
		std::string line;
		std::vector<int> widths;
	};
	const std::string long_line = std::string(70, 'a') + std::string(30, 'b');
	const Case cases[] = {
	    {"xterm", "echo short", {40, 60, 100}},  {nullptr, "echo short", {40, 60, 100}},
	    {"dumb", "echo short", {40, 60, 100}},   {"no-such-terminal", "echo short", {40, 100}},
	    {"xterm", long_line, {40, 80, 30, 120}},
	};
	for (const Case &c : cases) {
		TerminalSession session(c.term);
		session.Resize(80);
		ASSERT_TRUE(session.WaitForPrompt()) << Name(c.term);
		ShownSession shown{session};
		session.Type(c.line);
		ASSERT_TRUE(session.WaitFor(c.line.substr(c.line.size() - 5))) << Name(c.term);
		for (int width : c.widths) {
			shown.Resize(width);
			EXPECT_EQ(shown.Prompts(), 1) << Name(c.term) << " at " << width << "\n"
			                              << shown.screen.Text();
			EXPECT_EQ(shown.PromptLine(), "RCON> " + c.line)
			    << Name(c.term) << " at " << width << "\n"
			    << shown.screen.Text();
		}
		// Ctrl-A, then a key: it lands at the start of the line, and the
		// screen shows it there.
		session.Type("\x01Z");
		shown.Settle();
		EXPECT_EQ(shown.PromptLine(), "RCON> Z" + c.line) << Name(c.term) << "\n"
		                                                  << shown.screen.Text();
		EXPECT_EQ(shown.screen.CursorColumn(), 7) << Name(c.term);
		session.Type("\r");
		EXPECT_EQ(RconCommandOf(ReceiveDatagram(session.peer)), "Z" + c.line)
		    << Name(c.term);
		Reply(session.peer, PrintFrame("ok"));
		ASSERT_TRUE(session.WaitForPrompt());
		session.Type("\x04");
		EXPECT_EQ(session.Finish(), 0);
		EXPECT_TRUE(session.ModesRestored());
	}
}

// What the server sends while a line is typed (a reply's late part, or
// anything unasked) shows at once on its own line above the prompt, which is
// drawn again below it with the line as typed and the cursor in place.
TEST(ZqtermEditing, ALateReplyShowsAboveTheLineBeingTyped)
{
	SKIP_WITHOUT_EDITING();
	for (const char *term : TERMINALS) {
		TerminalSession session(term);
		session.Resize(80);
		ShownSession shown{session};
		ASSERT_EQ(session.Send("status\r"), "status") << Name(term);
		ASSERT_TRUE(session.WaitForPrompt());
		session.Type("echo shrt" + std::string(LEFT) + LEFT);
		shown.Settle();
		Reply(session.peer, PrintFrame("late part"));
		Reply(session.peer, PrintFrame("and more"));
		shown.Settle();
		std::vector<std::string> rows = shown.screen.Rows();
		ASSERT_GE(rows.size(), 3u) << shown.screen.Text();
		EXPECT_EQ(std::vector<std::string>(rows.end() - 3, rows.end()),
		          (std::vector<std::string>{"late part", "and more", "RCON> echo shrt"}))
		    << Name(term) << "\n"
		    << shown.screen.Text();
		EXPECT_EQ(shown.Prompts(), 2) << Name(term) << "\n" << shown.screen.Text();
		EXPECT_EQ(shown.screen.CursorColumn(), 13) << Name(term);
		session.Type("o\r");
		EXPECT_EQ(RconCommandOf(ReceiveDatagram(session.peer)), "echo short") << Name(term);
		Reply(session.peer, PrintFrame("ok"));
		ASSERT_TRUE(session.WaitForPrompt());
		session.Type("\x04");
		EXPECT_EQ(session.Finish(), 0) << Name(term);
	}
}

// Keys typed while a reply is awaited are not shown then, nor taken as a
// line: they wait for the next prompt, where they are edited as if typed
// there.
TEST(ZqtermEditing, KeysTypedAheadWaitForTheNextPrompt)
{
	SKIP_WITHOUT_EDITING();
	TerminalSession session("xterm");
	ASSERT_TRUE(session.WaitForPrompt());
	session.Type("status\r");
	ASSERT_EQ(RconCommandOf(ReceiveDatagram(session.peer)), "status");
	// Left twice and Backspace act as the editor's keys, not as the
	// terminal's line editing of what was typed.
	session.Type("abcd" + std::string(LEFT) + LEFT + "\x7f");
	while (session.ReadSome()) {
	}
	std::string while_waiting = session.screen.substr(session.seen);
	Reply(session.peer, PrintFrame("ok"));
	ASSERT_TRUE(session.WaitFor("ok\r\nRCON> ")) << session.screen;
	EXPECT_EQ(while_waiting.find("ab"), std::string::npos) << while_waiting;
	ASSERT_TRUE(session.WaitFor("abcd")) << "at the next prompt\n" << session.screen;
	session.Type("X\r");
	EXPECT_EQ(RconCommandOf(ReceiveDatagram(session.peer)), "aXcd") << session.screen;
	Reply(session.peer, PrintFrame("ok"));
	ASSERT_TRUE(session.WaitForPrompt());
	session.Type("\x04");
	EXPECT_EQ(session.Finish(), 0);
	EXPECT_TRUE(session.ModesRestored());
	EXPECT_EQ(session.screen.find("^["), std::string::npos) << session.screen;
	EXPECT_EQ(session.screen.find("[D"), std::string::npos) << session.screen;
}

// An arrow key, Home, End or Delete during a history search (Ctrl-R) ends
// the search, keeping the line found, and then acts on it; no part of its
// escape sequence goes into the line. On every terminal type the screen
// shows the line that is sent.
TEST(ZqtermEditing, KeysThatEndAHistorySearchActOnTheLineFound)
{
	SKIP_WITHOUT_EDITING();
	struct Case {
		std::string keys;
		std::string sent;
	};
	const std::string HOME = "\x1b[H", END = "\x1b[F", DELETE = "\x1b[3~";
	const Case cases[] = {
	    {"\x12map" + END + "X\r", "map e1m1X"},
	    {"\x12map" + HOME + "X\r", "Xmap e1m1"},
	    {"\x12say" + HOME + DELETE + "\r", "ay hi"},
	    {"\x12say" + DELETE + "\r", "ay hi"}, // a sequence that ends in '~'
	    {"\x12map" + END + std::string(LEFT) + "X\r", "map e1mX1"},
	    {"\x12map\x1bOHX\r", "Xmap e1m1"}, // Home as SS3
	    {"\x12map" + std::string(UP) + "\r", "status"},
	    {"\x12map\r", "map e1m1"},
	};
	for (const char *term : TERMINALS) {
		for (const Case &c : cases) {
			TerminalSession session(term);
			for (const char *line : {"status", "map e1m1", "say hi"})
				ASSERT_EQ(session.Send(std::string(line) + "\r"), line)
				    << Name(term);
			std::size_t start = session.seen;
			EXPECT_EQ(session.Send(c.keys), c.sent)
			    << Name(term) << ", keys: " << c.keys;
			if (term != TERMINALS[0]) {
				EXPECT_EQ(LineShownAtEnter(session), "RCON> " + c.sent)
				    << Name(term) << ", keys: " << c.keys << "\n"
				    << session.screen;
			} else {
				// Where the cursor moves up, the line is mended in
				// place: drawn whole again, a line that wraps would
				// be drawn from its last row.
				std::string drawn =
				    session.screen.substr(start, session.seen - start);
				EXPECT_EQ(drawn.find("RCON> ", drawn.find("RCON> ") + 1),
				          std::string::npos)
				    << "keys: " << c.keys << "\n"
				    << drawn;
			}
			ASSERT_TRUE(session.WaitForPrompt()) << Name(term);
			session.Type("\x04");
			EXPECT_EQ(session.Finish(), 0) << Name(term);
		}
	}
}

// ---- The history file of ZQ_HISTORY.

namespace
{

// Points ZQ_HISTORY (and ZQ_HISTSIZE, unless empty) at a file of a fresh
// directory for the sessions the test starts; puts both back at the end.
struct HistoryFile {
	std::string directory = MakeTempDir();
	std::string path = directory + "/history";

	explicit HistoryFile(const char *size = "")
	{
		setenv("ZQ_HISTORY", path.c_str(), 1);
		if (size[0] != 0)
			setenv("ZQ_HISTSIZE", size, 1);
	}
	~HistoryFile()
	{
		unsetenv("ZQ_HISTORY");
		unsetenv("ZQ_HISTSIZE");
		RemoveTree(directory);
	}
};

// Sends `lines` in one session, then ends its input.
void SessionSending(const std::vector<std::string> &lines)
{
	TerminalSession session("xterm");
	for (const std::string &line : lines)
		ASSERT_EQ(session.Send(line + "\r"), line);
	ASSERT_TRUE(session.WaitForPrompt());
	session.Type("\x04");
	EXPECT_EQ(session.Finish(), 0);
}

} // namespace

// A line sent in one session comes back with Up in the next, from a file
// made with mode 600; a line typed with a leading blank is sent but not
// kept; the file keeps the last ZQ_HISTSIZE lines.
TEST(ZqtermEditing, TheHistoryFileCarriesLinesIntoTheNextSession)
{
	SKIP_WITHOUT_EDITING();
	HistoryFile history("3");
	SessionSending({"status", "echo one", " echo secret"});
	struct stat info {
	};
	ASSERT_EQ(stat(history.path.c_str(), &info), 0);
	EXPECT_EQ(info.st_mode & 07777, 0600u);
	EXPECT_EQ(ReadFile(history.path), "status\necho one\n");
	{
		TerminalSession session("xterm");
		EXPECT_EQ(session.Send(std::string(UP) + UP + "\r"), "status");
		ASSERT_TRUE(session.WaitForPrompt());
		session.Type("\x04");
		EXPECT_EQ(session.Finish(), 0);
	}
	// Past three lines the oldest go first.
	SessionSending({"echo two", "echo three"});
	EXPECT_EQ(ReadFile(history.path), "status\necho two\necho three\n");
	// -c never reads or writes it.
	UdpPeer peer = OpenPeer();
	Child run =
	    StartProgram(ZQTERM_PATH, {"--no-marker", "-c", "echo four", PeerArgument(peer), "pw"});
	EXPECT_EQ(RconCommandOf(ReceiveDatagram(peer)), "echo four");
	Reply(peer, PrintFrame("four"));
	EXPECT_EQ(FinishProgram(run).status, 0);
	EXPECT_EQ(ReadFile(history.path), "status\necho two\necho three\n");
	ClosePeer(peer);
}

// A history file that others may read, that is a link, or that is no
// regular file is refused with a message and left as it is; the session
// goes on and sends its lines.
TEST(ZqtermEditing, AHistoryFileOthersCouldReadIsRefusedAndLeftAsItIs)
{
	SKIP_WITHOUT_EDITING();
	HistoryFile history;
	const std::string target = history.directory + "/target";
	WriteFile(target, "kept\n");
	chmod(target.c_str(), 0600);
	struct Case {
		std::function<void()> make;
		std::string message;
	} cases[] = {
	    {[&] {
		     WriteFile(history.path, "kept\n");
		     chmod(history.path.c_str(), 0644);
	     },
	     "History file " + history.path +
	         " not used: others may use it: make it private with chmod 600"},
	    {[&] { ASSERT_EQ(symlink(target.c_str(), history.path.c_str()), 0); },
	     "History file " + history.path + " not used: it is a link"},
	    {[&] { ASSERT_EQ(mkfifo(history.path.c_str(), 0600), 0); },
	     "History file " + history.path + " not used: not a regular file"},
	};
	for (const Case &c : cases) {
		std::filesystem::remove(history.path);
		c.make();
		TerminalSession session("xterm");
		EXPECT_TRUE(session.WaitFor(c.message + "\r\n")) << session.screen;
		EXPECT_EQ(session.Send("status\r"), "status");
		ASSERT_TRUE(session.WaitForPrompt());
		session.Type("\x04");
		EXPECT_EQ(session.Finish(), 0);
		EXPECT_EQ(ReadFile(target), "kept\n") << c.message;
		struct stat info {
		};
		ASSERT_EQ(lstat(history.path.c_str(), &info), 0);
		if (S_ISREG(info.st_mode)) {
			EXPECT_EQ(ReadFile(history.path), "kept\n") << c.message;
		}
	}
}

// Two sessions at once add their lines to one history file, each line
// whole, none lost, also while the file is cut to ZQ_HISTSIZE.
TEST(ZqtermEditing, TwoSessionsAtOnceShareTheHistoryFile)
{
	SKIP_WITHOUT_EDITING();
	HistoryFile history("6");
	TerminalSession first("xterm"), second("xterm");
	std::string expected;
	for (int i = 0; i < 4; i++)
		for (TerminalSession *session : {&first, &second}) {
			std::string line =
			    "echo " + std::to_string(i) + (session == &first ? "a" : "b");
			ASSERT_EQ(session->Send(line + "\r"), line);
			expected += line + "\n";
		}
	for (TerminalSession *session : {&first, &second}) {
		ASSERT_TRUE(session->WaitForPrompt());
		session->Type("\x04");
		EXPECT_EQ(session->Finish(), 0);
	}
	// The last six of the eight, in the order sent.
	EXPECT_EQ(ReadFile(history.path), expected.substr(expected.find("echo 1a")));
}
