// zqterm's signals and waits: an interrupt ends the program at once inside a
// wait, and at the next wait otherwise, so nothing printed is lost; other
// signals that end it, stop it or resize its window mind the terminal; and
// the two ways a run ends.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "line_input.h"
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
	if (last_words != nullptr)
		(void)std::fputs(last_words, stdout);
	CloseToolSocket();
	ExitAfterOutput(run_failed ? 1 : 0);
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

// Any other signal whose default ends the process ends it the same way, so
// the caller sees the same status, but with the terminal as it was found.
static void OnEndingSignal(int signal_number)
{
	RestoreTerminal();
	EndBySignal(signal_number);
}

static void SetRestartingAction(int signal_number, void (*handler)(int));

// The line being edited, or the prompt for the password.
static void RedrawWaitingLine()
{
	RedrawLine();
	RedrawPasswordPrompt();
}

// Ctrl-Z: the terminal as it was found, then this process stops as by the
// default action, and only it (a script that started it goes on).
static void OnStop(int signal_number)
{
	int saved_errno = errno;
	SuspendTerminal();
	SetRestartingAction(signal_number, SIG_DFL);
	sigset_t stop;
	(void)sigemptyset(&stop);
	(void)sigaddset(&stop, signal_number);
	(void)sigprocmask(SIG_UNBLOCK, &stop, nullptr);
	(void)kill(getpid(), signal_number);
	// Going on: the handler back for the next stop, and the editor's modes
	// and line, also where the system did not stop a process no shell
	// could continue (its group orphaned).
	(void)sigprocmask(SIG_BLOCK, &stop, nullptr);
	SetRestartingAction(signal_number, OnStop);
	if (ResumeTerminal() && waiting)
		RedrawWaitingLine();
	errno = saved_errno;
}

// Going on in the foreground (fg) while a line is edited: the editor's modes
// again, and the prompt and the line drawn anew below what the shell wrote.
static void OnContinue(int)
{
	int saved_errno = errno;
	if (ResumeTerminal() && waiting)
		RedrawWaitingLine();
	errno = saved_errno;
}

// A new window size: the line being edited drawn again to fit, or the
// next one fitted to it.
static void OnResize(int)
{
	int saved_errno = errno;
	ResizeLine();
	errno = saved_errno;
}

// A read of the terminal that these signals interrupt goes on afterwards.
static void SetRestartingAction(int signal_number, void (*handler)(int))
{
	struct sigaction action {
	};
	action.sa_handler = handler;
	action.sa_flags = SA_RESTART;
	(void)sigfillset(&action.sa_mask);
	(void)sigaction(signal_number, &action, nullptr);
}

void CatchSignals()
{
	SetInterruptAction(OnInterrupt);
}

void CatchTerminalSignals()
{
	static bool caught;
	if (caught)
		return;
	caught = true;
	// SIGINT and SIGTERM keep the interrupt's handler.
	CatchEndingSignals(OnEndingSignal);
	// Ignored at start, they stay so.
	if (AtDefault(SIGTSTP))
		SetRestartingAction(SIGTSTP, OnStop);
	if (AtDefault(SIGCONT))
		SetRestartingAction(SIGCONT, OnContinue);
	if (AtDefault(SIGWINCH))
		SetRestartingAction(SIGWINCH, OnResize);
}

void BeginWait()
{
	// A failure is told at the exit, with its reason.
	(void)OutputWritten();
	waiting = 1;
	if (quit_requested)
		Quit();
}

void EndWait()
{
	waiting = 0;
}
