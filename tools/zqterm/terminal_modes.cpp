// The terminal's modes as zqterm found them, put back on every way out.
#include <termios.h>
#include <unistd.h>

#include "zqterm.h"

static termios found_modes;
// The terminal whose modes were kept; -1 for none. Read by a signal handler.
static volatile int kept_descriptor = -1;

bool KeepTerminalModes(int descriptor)
{
	if (tcgetattr(descriptor, &found_modes) != 0)
		return false;
	kept_descriptor = descriptor;
	return true;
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
