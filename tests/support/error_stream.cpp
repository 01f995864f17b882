// Standard error apart: the child inherits a file or a pseudo-terminal as
// its descriptor 2, put there for the time of the run.
#include "error_stream.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

void OpenRawTerminal(int *controller, int *terminal)
{
	if (openpty(controller, terminal, nullptr, nullptr, nullptr) != 0)
		std::abort();
	termios settings;
	if (tcgetattr(*terminal, &settings) != 0)
		std::abort();
	// With output processing on, the terminal would turn "\n" into "\r\n" and the captured text
	// would no longer match what was written.
	settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
	(void)tcsetattr(*terminal, TCSANOW, &settings);
	(void)fcntl(*controller, F_SETFL, O_NONBLOCK);
}

std::string DrainDescriptor(int descriptor)
{
	std::string text;
	char buffer[4096];
	for (;;) {
		ssize_t n = read(descriptor, buffer, sizeof(buffer));
		// Zero is the end of a file; a negative result is how a non-blocking controller reports
		// that nothing is waiting. Both end the loop, so a read error also just returns the text
		// so far.
		if (n <= 0)
			return text;
		text.append(buffer, static_cast<std::size_t>(n));
	}
}

Outcome RunSplit(const std::string &path, const std::vector<std::string> &arguments,
                 std::string *errors, TerminalSide terminal, const std::string &locale)
{
	int controller = -1, errors_side = -1;
	if (terminal == TerminalSide::ERRORS) {
		OpenRawTerminal(&controller, &errors_side);
	} else {
		std::FILE *file = std::tmpfile();
		if (file == nullptr)
			std::abort();
		// The duplicate keeps the unnamed temporary file alive after its stream is closed.
		errors_side = dup(fileno(file));
		(void)std::fclose(file);
	}
	(void)std::fflush(stderr);
	// The child inherits descriptor 2, so it is swapped in this process and put back after the
	// run. Until then, anything the test itself writes to standard error lands in the capture too.
	int saved = dup(2);
	dup2(errors_side, 2);
	bool set_locale = terminal != TerminalSide::NONE;
	const char *was = std::getenv("LC_ALL");
	// Copied because setenv may invalidate the pointer getenv returned; afterwards that pointer is
	// only compared with null.
	std::string previous = was != nullptr ? was : "";
	if (set_locale)
		(void)setenv("LC_ALL", locale.c_str(), 1);
	Outcome outcome;
	if (terminal == TerminalSide::OUTPUT) {
		Child child = StartOnTerminal(path, arguments, locale);
		outcome = FinishProgram(child);
	} else {
		outcome = RunProgram(path, arguments);
	}
	if (set_locale && was != nullptr)
		(void)setenv("LC_ALL", previous.c_str(), 1);
	else if (set_locale)
		(void)unsetenv("LC_ALL");
	dup2(saved, 2);
	close(saved);
	// The child shared the file's offset, which now stands after its last write, so the file is
	// rewound before reading.
	if (terminal == TerminalSide::ERRORS) {
		*errors = DrainDescriptor(controller);
		close(controller);
	} else {
		(void)lseek(errors_side, 0, SEEK_SET);
		*errors = DrainDescriptor(errors_side);
	}
	close(errors_side);
	return outcome;
}

Outcome RunFromShell(const std::string &script, const std::string &file, const std::string &path,
                     const std::vector<std::string> &arguments, std::string *errors,
                     TerminalSide terminal)
{
	// After -c and the script, "sh" becomes $0 and the file $1; once the script shifts, "$@" is
	// exactly the program's words and arguments.
	std::vector<std::string> shell{"-c", script, "sh", file};
	std::vector<std::string> program = ProgramWords(path);
	shell.insert(shell.end(), program.begin(), program.end());
	shell.insert(shell.end(), arguments.begin(), arguments.end());
	return RunSplit("/bin/sh", shell, errors, terminal);
}
