// The password when it is not on the command line: from the environment, or
// asked for at the controlling terminal with echo off.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "servers.h"
#include "zqterm.h"

std::size_t WritePrefix(const char *password)
{
	std::size_t password_length = std::strlen(password);
	if (!SendablePassword(password, password_length))
		FatalError("%s", PASSWORD_NOT_SENDABLE);
	std::size_t prefix_length = RCON_PREFIX_LENGTH + password_length + 1;
	if (prefix_length < sizeof(command) - 1) {
		WriteRconPrefix(command);
		std::copy_n(password, password_length, command + RCON_PREFIX_LENGTH);
		command[prefix_length - 1] = ' ';
	}
	return prefix_length;
}

void CheckPrefixLength(std::size_t prefix_length)
{
	if (prefix_length >= sizeof(command) - 1)
		FatalError("Password too long (at most %zu characters)",
		           sizeof(command) - 2 - (RCON_PREFIX_LENGTH + 1));
}

bool HasEnvironmentPassword()
{
	return EnvironmentPassword()[0] != 0;
}

void PasswordFromEnvironment(char *password, std::size_t size)
{
	const char *value = EnvironmentPassword();
	std::size_t length = std::strlen(value);
	if (length >= size)
		length = size - 1;
	std::memcpy(password, value, length);
	password[length] = 0;
}

int OpenPasswordTerminal()
{
	return open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
}

// Writes all of `text` to `terminal`, as far as it takes it.
static void Show(int terminal, const char *text)
{
	std::size_t length = std::strlen(text);
	while (length > 0) {
		ssize_t written = write(terminal, text, length);
		if (written < 0 && errno == EINTR)
			continue;
		if (written <= 0)
			return;
		text += written;
		length -= static_cast<std::size_t>(written);
	}
}

// The terminal the password is being asked for on, for a redraw of the
// prompt; -1 otherwise. Read by a signal handler.
static volatile int prompt_terminal = -1;

static const char PASSWORD_PROMPT[] = "Password: ";

// Reads up to the line end; what does not fit is read and dropped, so the
// caller sees a password too long rather than a cut one (`size` leaves room
// for more than any password that fits). False when the input ended (Ctrl-D)
// or failed before the line end.
static bool ReadSecretLine(int terminal, char *password, std::size_t size)
{
	std::size_t length = 0;
	for (;;) {
		char c;
		ssize_t got = read(terminal, &c, 1);
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0 || c == '\n') {
			password[length] = 0;
			return got > 0;
		}
		if (length + 1 < size)
			password[length++] = c;
	}
}

void PromptPassword(int terminal, char *password, std::size_t size)
{
	termios silent{};
	bool kept = KeepTerminalModes(terminal) && tcgetattr(terminal, &silent) == 0;
	if (kept) {
		silent.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
		(void)tcsetattr(terminal, TCSAFLUSH, &silent);
	}
	// An interrupt while the password is typed ends the program at once,
	// with the terminal's modes back. What was printed shows first.
	BeginWait();
	Show(terminal, PASSWORD_PROMPT);
	prompt_terminal = terminal;
	bool entered = ReadSecretLine(terminal, password, size);
	prompt_terminal = -1;
	EndWait();
	// The line end typed was not shown.
	Show(terminal, "\n");
	ReleaseTerminal();
	(void)close(terminal);
	if (!entered)
		FatalError("No password entered: nothing sent");
}

void RedrawPasswordPrompt()
{
	int terminal = prompt_terminal;
	if (terminal != -1)
		Show(terminal, PASSWORD_PROMPT);
}
