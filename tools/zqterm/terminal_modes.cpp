// The terminal's modes as zqterm found them, put back on every way out and
// while the program is stopped.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "zqterm.h"

static termios found_modes;
// The modes in force when the program was stopped, for when it goes on.
static termios program_modes;
static volatile sig_atomic_t program_modes_kept;
// The terminal whose modes were kept; -1 for none. Read by a signal handler.
static volatile int kept_descriptor = -1;

bool KeepTerminalModes(int descriptor)
{
	if (tcgetattr(descriptor, &found_modes) != 0)
		return false;
	CatchTerminalSignals();
	kept_descriptor = descriptor;
	// The exits of the shared runtime (a fatal error) put them back too.
	static bool at_exit;
	if (!at_exit)
		at_exit = std::atexit(RestoreTerminal) == 0;
	return true;
}

void HoldTypeAhead()
{
	if (kept_descriptor == -1)
		return;
	termios holding = found_modes;
	holding.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON);
	holding.c_cc[VMIN] = 1;
	holding.c_cc[VTIME] = 0;
	(void)tcsetattr(kept_descriptor, TCSANOW, &holding);
}

void RestoreTerminal()
{
	if (kept_descriptor != -1)
		(void)tcsetattr(kept_descriptor, TCSANOW, &found_modes);
}

void ReleaseTerminal()
{
	RestoreTerminal();
	kept_descriptor = -1;
}

void SuspendTerminal()
{
	if (kept_descriptor == -1)
		return;
	program_modes_kept = tcgetattr(kept_descriptor, &program_modes) == 0;
	RestoreTerminal();
}

bool ResumeTerminal()
{
	// Continued in the background, the terminal is the shell's: the modes
	// wait for the next time the program is in the foreground.
	if (kept_descriptor == -1 || !program_modes_kept || tcgetpgrp(kept_descriptor) != getpgrp())
		return false;
	(void)tcsetattr(kept_descriptor, TCSANOW, &program_modes);
	program_modes_kept = 0;
	return true;
}
