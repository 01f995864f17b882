// The signals whose default action ends a process, for the handlers that
// put things right first (temporary files, terminal modes).
#include <signal.h>

#include "program.h"

// SIGKILL and SIGSTOP are here because no handler can catch them; the others stop, continue or are
// ignored by default. Any unlisted number counts as ending, real-time signals included.
bool EndsProcess(int signal_number)
{
	switch (signal_number) {
	case SIGCHLD:
	case SIGCONT:
	case SIGSTOP:
	case SIGTSTP:
	case SIGTTIN:
	case SIGTTOU:
	case SIGURG:
	case SIGWINCH:
	case SIGKILL: return false;
	default: return true;
	}
}

bool AtDefault(int signal_number)
{
	struct sigaction current {
	};
	// The null new action only reads the current one; a number sigaction rejects gives false, so
	// CatchEndingSignals skips it.
	return sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_DFL;
}

void CatchEndingSignals(void (*handler)(int))
{
	struct sigaction action {
	};
	action.sa_handler = handler;
	(void)sigfillset(&action.sa_mask);
	for (int signal_number = 1; signal_number < NSIG; signal_number++)
		if (EndsProcess(signal_number) && AtDefault(signal_number))
			(void)sigaction(signal_number, &action, nullptr);
}

// Under CatchEndingSignals' full mask the raised signal stays pending until the handler returns.
void EndBySignal(int signal_number)
{
	(void)signal(signal_number, SIG_DFL);
	(void)raise(signal_number);
}

void HoldSignals(sigset_t *previous)
{
	sigset_t all;
	(void)sigfillset(&all);
	(void)sigprocmask(SIG_BLOCK, &all, previous);
}

// Setting the whole mask, not unblocking, keeps signals held that were held before, so pairs can
// nest.
void ReleaseSignals(const sigset_t *previous)
{
	(void)sigprocmask(SIG_SETMASK, previous, nullptr);
}
