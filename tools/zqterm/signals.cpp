// zqterm's signals and waits: an interrupt ends the program at once inside a
// wait, and at the next wait otherwise, so nothing printed is lost; and the
// two ways a run ends.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "program.h"
#include "zqterm.h"

// Set around each blocking wait, after standard output was flushed: then an
// interrupt can end the program at once and nothing buffered is lost.
static volatile sig_atomic_t waiting;
// An interrupt that came outside a wait, for the next wait to act on.
static volatile sig_atomic_t quit_requested;

static const char QUIT_TEXT[] = "\nQUIT\n";

// Writes all of `text` straight to standard output; false when it could
// not. Async-signal-safe.
static bool WriteDirectly(const char *text, std::size_t length)
{
	return write(STDOUT_FILENO, text, length) == static_cast<ssize_t>(length);
}

// With -c or -q nothing is added to the replies, and the status says that
// not every command was answered.
void Quit()
{
	RestoreTerminal();
	if (replies_only) {
		CloseToolSocket();
		_exit(1);
	}
	(void)WriteDirectly(QUIT_TEXT, sizeof(QUIT_TEXT) - 1);
	CloseToolSocket();
	_exit(0);
}

void ExitAfterReplies(const char *last_words)
{
	RestoreTerminal();
	bool failed = !OutputWritten();
	if (last_words != nullptr && !WriteDirectly(last_words, std::strlen(last_words)))
		failed = true;
	CloseToolSocket();
	_exit(failed || run_failed ? 1 : 0);
}

// Both signals are held while the handler runs; a call the handler returns
// into (a write of replies) goes on, as the rest of the program expects.
static void SetInterruptAction(void (*handler)(int))
{
	struct sigaction action {
	};
	action.sa_handler = handler;
	action.sa_flags = SA_RESTART;
	(void)sigemptyset(&action.sa_mask);
	(void)sigaddset(&action.sa_mask, SIGINT);
	(void)sigaddset(&action.sa_mask, SIGTERM);
	(void)sigaction(SIGINT, &action, nullptr);
	(void)sigaction(SIGTERM, &action, nullptr);
}

// A second interrupt, while the first waits for the next wait, ends the
// program by its default action.
static void OnInterrupt(int)
{
	SetInterruptAction(SIG_DFL);
	if (waiting)
		Quit();
	quit_requested = 1;
}

void CatchInterrupts()
{
	SetInterruptAction(OnInterrupt);
}

void BeginWait()
{
	(void)std::fflush(stdout);
	waiting = 1;
	if (quit_requested)
		Quit();
}

void EndWait()
{
	waiting = 0;
}
