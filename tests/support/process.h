// Running the built programs, and code that ends the process, in a child
// whose standard output and exit status the test reads.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct Outcome {
	std::string output; // every byte written to standard output
	int status;         // exit status, or 128 + signal number
};

// A running program with a pipe to its standard input and one from its output.
struct Child {
	pid_t pid = -1;
	int input = -1;
	int output = -1;
};

// Where a started program's traffic may go. PRIVATE gives it a network
// namespace of its own, with no interface up: a name look-up fails at once
// and nothing leaves the machine (loopback included, so no peer is reached).
enum class Network { SHARED, PRIVATE };

// Moves the calling process into a private network namespace, where its
// resolver (and the programs it starts) calls no name server; false where the
// system refuses (no privilege, user namespaces off, a sandbox).
bool EnterPrivateNetwork();
// True when a child may EnterPrivateNetwork; asked once, in a child. A test
// that needs it skips, naming why, where it is false.
bool PrivateNetworkAllowed();
constexpr char NO_PRIVATE_NETWORK[] =
    "this system refuses a private network namespace (unshare(CLONE_NEWNET)), and a name "
    "that does not resolve must not be looked up on the real network";

// True when programs run through an emulator (a cross-build's tests); the
// emulator's own command line is then what the process list shows.
bool RunsUnderEmulator();

// What a shell is given to run `path`: the path, after the emulator's
// command for a cross-build.
std::string ShellCommandFor(const std::string &path);
// The same as separate words, for a shell to run as "$@".
std::vector<std::string> ProgramWords(const std::string &path);

// Runs `path` with `arguments` in this (forked) process, through the emulator
// of a cross-build (not the machine's own tools in /bin and /usr/bin);
// never returns.
[[noreturn]] void ExecProgram(const std::string &path, const std::vector<std::string> &arguments,
                              const std::string &name = "");

// Starts `path` with `arguments` (argv[0] is `path` unless `name` is given).
Child StartProgram(const std::string &path, const std::vector<std::string> &arguments,
                   const std::string &name = "", Network network = Network::SHARED);
// The same, running `prepare` in the child just before the program starts
// (to set limits, signal dispositions or a umask it inherits).
Child StartPrepared(const std::string &path, const std::vector<std::string> &arguments,
                    const std::function<void()> &prepare, const std::string &name = "");
// The same with standard output on a pseudo-terminal and LC_ALL=`locale`
// (when not empty); reading the child's output reads the terminal.
Child StartOnTerminal(const std::string &path, const std::vector<std::string> &arguments,
                      const std::string &locale, const std::string &name = "",
                      Network network = Network::SHARED);
// Writes to the child's standard input; CloseInput ends it.
void WriteInput(Child &child, const std::string &text);
void CloseInput(Child &child);
// Reads output until `text` appears or `timeout_ms` passes; returns all read so far.
std::string ReadUntil(Child &child, std::string &collected, const std::string &text,
                      int timeout_ms);
// Reads the rest of the output and waits for the exit; a child still running
// after `timeout_ms` is killed (and reported with status 128 + 9).
Outcome FinishProgram(Child &child, std::string collected = "", int timeout_ms = 10000);

// Runs a program to its end with the given standard input.
Outcome RunProgram(const std::string &path, const std::vector<std::string> &arguments,
                   const std::string &input = "", Network network = Network::SHARED);

// Runs a program to its end with standard output going to the file at
// `output_path` (such as /dev/full); returns its exit status. What it wrote
// on standard error goes to `errors` when given.
int RunProgramToFile(const std::string &path, const std::vector<std::string> &arguments,
                     const std::string &input, const std::string &output_path,
                     std::string *errors = nullptr);

// Runs `body` in a forked child with standard output captured; a body that
// returns exits with status 0.
Outcome RunInChild(const std::function<void()> &body);
