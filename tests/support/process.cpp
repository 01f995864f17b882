// Running programs and process-ending code in children, for the tests.
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

static long NowMs()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

bool EnterPrivateNetwork()
{
	// Root may make the namespace alone; anyone else through a user
	// namespace of their own, where the system allows one.
	if (unshare(CLONE_NEWNET) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
		return false;
	// With no way out the resolver would still call its name servers, to
	// fail at once; with no attempts it makes no call at all, so a trace of
	// the suite's sends shows none to port 53 but a test's that leaks.
	(void)setenv("RES_OPTIONS", "attempts:0", 1);
	return true;
}

bool PrivateNetworkAllowed()
{
	static int allowed = -1;
	if (allowed == -1) {
		pid_t pid = fork();
		if (pid == 0)
			_exit(EnterPrivateNetwork() ? 0 : 1);
		int status = 1;
		waitpid(pid, &status, 0);
		allowed = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
	}
	return allowed == 1;
}

// In the child, before exec: where the program's traffic may go. A child
// refused its private network never runs the program.
static void PlaceInNetwork(Network network)
{
	if (network == Network::PRIVATE && !EnterPrivateNetwork()) {
		(void)std::fprintf(stderr, "no private network namespace: %s\n",
		                   std::strerror(errno));
		_exit(126);
	}
}

bool RunsUnderEmulator()
{
#ifdef ZQ_TEST_EMULATOR
	return true;
#else
	return false;
#endif
}

std::string ShellCommandFor(const std::string &path)
{
#ifdef ZQ_TEST_EMULATOR
	return std::string(ZQ_TEST_EMULATOR) + " " + path;
#else
	return path;
#endif
}

std::vector<std::string> ProgramWords(const std::string &path)
{
	std::vector<std::string> words;
	std::istringstream command(ShellCommandFor(path));
	for (std::string word; command >> word;)
		words.push_back(word);
	return words;
}

[[noreturn]] void ExecProgram(const std::string &path, const std::vector<std::string> &arguments,
                              const std::string &name)
{
	std::vector<char *> argv;
	const char *shown = name.empty() ? path.c_str() : name.c_str();
#ifdef ZQ_TEST_EMULATOR
	// The machine's own tools (a shell that runs a program of the build)
	// run as they are.
	if (path.rfind("/bin/", 0) == 0 || path.rfind("/usr/bin/", 0) == 0) {
		argv.push_back(const_cast<char *>(shown));
		for (const std::string &argument : arguments)
			argv.push_back(const_cast<char *>(argument.c_str()));
		argv.push_back(nullptr);
		execv(path.c_str(), argv.data());
		_exit(127);
	}
	// "emulator options... -0 <argv[0]> <program>": the emulator runs it.
	static char emulator[] = ZQ_TEST_EMULATOR;
	for (char *word = std::strtok(emulator, " "); word != nullptr;
	     word = std::strtok(nullptr, " "))
		argv.push_back(word);
	static char name_option[] = "-0";
	argv.push_back(name_option);
	argv.push_back(const_cast<char *>(shown));
	argv.push_back(const_cast<char *>(path.c_str()));
	const char *run = argv[0];
#else
	argv.push_back(const_cast<char *>(shown));
	const char *run = path.c_str();
#endif
	for (const std::string &argument : arguments)
		argv.push_back(const_cast<char *>(argument.c_str()));
	argv.push_back(nullptr);
	execvp(run, argv.data());
	_exit(127);
}

// Forks the program with standard input from a pipe and standard output to
// `output_side` (the write end of a pipe, or a terminal); `read_side` is the
// parent's end of that output.
static Child Start(const std::string &path, const std::vector<std::string> &arguments,
                   const std::string &name, int output_side, int read_side,
                   const std::string &locale, const std::function<void()> &prepare = nullptr,
                   Network network = Network::SHARED)
{
	int to_child[2];
	if (pipe(to_child) != 0)
		std::abort();
	pid_t pid = fork();
	if (pid == 0) {
		if (!locale.empty())
			(void)setenv("LC_ALL", locale.c_str(), 1);
		dup2(to_child[0], 0);
		dup2(output_side, 1);
		close(to_child[0]);
		close(to_child[1]);
		close(output_side);
		if (read_side != -1)
			close(read_side);
		if (prepare)
			prepare();
		PlaceInNetwork(network);
		ExecProgram(path, arguments, name);
	}
	close(to_child[0]);
	close(output_side);
	(void)signal(SIGPIPE, SIG_IGN);
	return {pid, to_child[1], read_side};
}

Child StartProgram(const std::string &path, const std::vector<std::string> &arguments,
                   const std::string &name, Network network)
{
	int from_child[2];
	if (pipe(from_child) != 0)
		std::abort();
	return Start(path, arguments, name, from_child[1], from_child[0], "", nullptr, network);
}

Child StartPrepared(const std::string &path, const std::vector<std::string> &arguments,
                    const std::function<void()> &prepare, const std::string &name)
{
	int from_child[2];
	if (pipe(from_child) != 0)
		std::abort();
	return Start(path, arguments, name, from_child[1], from_child[0], "", prepare);
}

Child StartOnTerminal(const std::string &path, const std::vector<std::string> &arguments,
                      const std::string &locale, const std::string &name, Network network)
{
	int controller = -1, terminal = -1;
	if (openpty(&controller, &terminal, nullptr, nullptr, nullptr) != 0)
		std::abort();
	// Bytes as the program wrote them: no line-feed translation.
	termios settings;
	if (tcgetattr(terminal, &settings) != 0)
		std::abort();
	settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
	(void)tcsetattr(terminal, TCSANOW, &settings);
	return Start(path, arguments, name, terminal, controller, locale, nullptr, network);
}

void WriteInput(Child &child, const std::string &text)
{
	std::size_t done = 0;
	while (done < text.size()) {
		ssize_t n = write(child.input, text.data() + done, text.size() - done);
		if (n <= 0)
			return;
		done += static_cast<std::size_t>(n);
	}
}

void CloseInput(Child &child)
{
	if (child.input != -1)
		close(child.input);
	child.input = -1;
}

// Reads what is available within `wait_ms`; false at end of output.
static bool ReadSome(Child &child, std::string &collected, int wait_ms)
{
	pollfd ready{child.output, POLLIN, 0};
	if (poll(&ready, 1, wait_ms) <= 0)
		return true;
	char buffer[4096];
	ssize_t n = read(child.output, buffer, sizeof(buffer));
	if (n <= 0)
		return false;
	collected.append(buffer, static_cast<std::size_t>(n));
	return true;
}

std::string ReadUntil(Child &child, std::string &collected, const std::string &text, int timeout_ms)
{
	long end = NowMs() + timeout_ms;
	while (collected.find(text) == std::string::npos && NowMs() < end)
		if (!ReadSome(child, collected, 20))
			break;
	return collected;
}

Outcome FinishProgram(Child &child, std::string collected, int timeout_ms)
{
	CloseInput(child);
	long end = NowMs() + timeout_ms;
	bool open = true;
	while (open && NowMs() < end)
		open = ReadSome(child, collected, 20);
	if (open)
		kill(child.pid, SIGKILL);
	close(child.output);
	int status = 0;
	waitpid(child.pid, &status, 0);
	int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	return {collected, code};
}

Outcome RunProgram(const std::string &path, const std::vector<std::string> &arguments,
                   const std::string &input, Network network)
{
	Child child = StartProgram(path, arguments, "", network);
	WriteInput(child, input);
	return FinishProgram(child);
}

int RunProgramToFile(const std::string &path, const std::vector<std::string> &arguments,
                     const std::string &input, const std::string &output_path, std::string *errors)
{
	int output = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	if (output == -1)
		std::abort();
	// Standard error into an unnamed file, read back after the exit.
	std::FILE *error_file = errors != nullptr ? std::tmpfile() : nullptr;
	int error_side = error_file != nullptr ? fileno(error_file) : -1;
	Child child = Start(path, arguments, "", output, -1, "", [error_side] {
		if (error_side != -1)
			dup2(error_side, 2);
	});
	WriteInput(child, input);
	CloseInput(child);
	int status = 0;
	for (int waited = 0; waitpid(child.pid, &status, WNOHANG) == 0; waited += 10) {
		if (waited >= 10000) {
			kill(child.pid, SIGKILL);
			waitpid(child.pid, &status, 0);
			break;
		}
		usleep(10000);
	}
	if (error_file != nullptr) {
		std::rewind(error_file);
		errors->clear();
		for (int c; (c = std::fgetc(error_file)) != EOF;)
			errors->push_back(static_cast<char>(c));
		(void)std::fclose(error_file);
	}
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Outcome RunInChild(const std::function<void()> &body)
{
	(void)std::fflush(stdout);
	int from_child[2];
	if (pipe(from_child) != 0)
		std::abort();
	pid_t pid = fork();
	if (pid == 0) {
		close(from_child[0]);
		dup2(from_child[1], 1);
		close(from_child[1]);
		body();
		(void)std::fflush(stdout);
		_exit(0);
	}
	close(from_child[1]);
	Child child{pid, -1, from_child[0]};
	return FinishProgram(child);
}
