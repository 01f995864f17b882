/*
 * Runs a program through a shell that starts strace, so the program's output and exit status come
 * back as an Outcome while strace's log goes to a temporary directory. RunInjected builds that
 * command line and hands the log back when asked; NthCall makes one such run and searches the log
 * for the call a later injection should hit. Neither checks that strace can work here, so a test
 * has to ask NoFaultInjection first.
 */
#include "fault_injection.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "error_stream.h"
#include "temp_dir.h"

namespace
{

constexpr char STRACE[] = "/usr/bin/strace";

// "TracerPid:" is 10 characters long, so the number is read from index 10 and std::stoi skips the
// tab before it. Without a readable status file the answer is false.
bool Traced()
{
	std::ifstream status("/proc/self/status");
	std::string line;
	while (std::getline(status, line))
		if (line.rfind("TracerPid:", 0) == 0)
			return std::stoi(line.substr(10)) != 0;
	return false;
}

} // namespace

std::string NoFaultInjection()
{
	if (access(STRACE, X_OK) != 0)
		return "strace is not installed";
	if (Traced())
		return "the tests run under a tracer already";
	if (RunsUnderEmulator())
		return "the programs run through an emulator, whose own calls strace would see";
	return "";
}

Outcome RunInjected(const std::vector<std::string> &injections, const std::string &path,
                    const std::vector<std::string> &arguments, std::string *errors,
                    const std::string &piped_file, const std::string &traced, std::string *trace)
{
	std::string log = MakeTempDir();
	// A sanitizer's leak check stops the threads with ptrace, which a
	// traced program cannot: it is left out.
	std::string script = "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0; "
	                     "export ASAN_OPTIONS; ";
	script += piped_file.empty() ? "exec \"$@\" </dev/null" : "cat \"$0\" | exec \"$@\"";
	// The word after the script becomes the shell's $0, so `piped_file` holds that place even when
	// empty; without it strace's path would become $0 and "$@" would begin at -qq.
	std::vector<std::string> words = {"-c", script,        piped_file, STRACE,        "-qq",
	                                  "-e", "signal=none", "-o",       log + "/trace"};
	// Only calls traced are tampered with: without a list, all are.
	if (!traced.empty()) {
		std::string calls = "trace=";
		calls.append(traced);
		// The call set is what stands before the first colon: "openat:error=EIO" with `traced`
		// "write" gives "trace=write,openat".
		for (const auto &injection : injections)
			calls.append(",").append(injection, 0, injection.find(':'));
		words.insert(words.end(), {"-y", "-e", calls});
	}
	for (const auto &injection : injections)
		words.insert(words.end(), {"-e", std::string("inject=").append(injection)});
	words.push_back(path);
	words.insert(words.end(), arguments.begin(), arguments.end());
	Outcome outcome = RunSplit("/bin/sh", words, errors);
	if (trace != nullptr)
		*trace = ReadFile(log + "/trace");
	RemoveTree(log);
	return outcome;
}

int NthCall(const std::string &call, const std::string &pattern, const std::string &path,
            const std::vector<std::string> &arguments, const std::string &piped_file,
            const std::vector<std::string> &injections)
{
	std::string errors, trace;
	(void)RunInjected(injections, path, arguments, &errors, piped_file, call, &trace);
	std::istringstream lines(trace);
	std::string line;
	// The trace holds the injected calls too: only `call`'s lines count.
	for (int number = 0; std::getline(lines, line);) {
		// The parenthesis keeps "open" from counting "openat" lines.
		if (line.rfind(call + "(", 0) != 0)
			continue;
		// Counted before the pattern is looked for, as "when=" counts the other calls too: a match
		// on the third line of `call` gives 3.
		number++;
		if (line.find(pattern) != std::string::npos)
			return number;
	}
	return 0;
}
