// Removing the temporary file (and a claimed final name) at exit and on the
// signals that would end the process.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "temp_registry.h"

int temp_directory = -1;
char temp_name[TEMP_NAME_SIZE];
volatile std::sig_atomic_t temp_registered;
char claim_name[256];
dev_t claim_device;
ino_t claim_inode;
volatile std::sig_atomic_t claim_registered;

// Runs in a signal handler too: only calls that are safe there.
void RemoveRegistered()
{
	if (claim_registered) {
		claim_registered = 0;
		struct stat info;
		if (fstatat(temp_directory, claim_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
		    info.st_dev == claim_device && info.st_ino == claim_inode)
			(void)unlinkat(temp_directory, claim_name, 0);
	}
	if (temp_registered) {
		temp_registered = 0;
		(void)unlinkat(temp_directory, temp_name, 0);
	}
}

void ForgetTempFile(int directory, const char *name)
{
	if (temp_registered && directory == temp_directory && std::strcmp(name, temp_name) == 0)
		temp_registered = 0;
}

// Removes the temporary file, then ends the process as the signal would.
static void RemoveAndRaise(int signal_number)
{
	RemoveRegistered();
	EndBySignal(signal_number);
}

void IgnoreFileSizeSignal()
{
	// A file-size limit then fails the write (EFBIG), which is reported
	// like a full disk instead of ending the process.
	if (AtDefault(SIGXFSZ))
		(void)signal(SIGXFSZ, SIG_IGN);
}

void RemoveTempFilesOnSignal()
{
	IgnoreFileSizeSignal();
	CatchEndingSignals(RemoveAndRaise);
}

void HoldSignals(sigset_t *previous)
{
	sigset_t all;
	(void)sigfillset(&all);
	(void)sigprocmask(SIG_BLOCK, &all, previous);
}

void ReleaseSignals(const sigset_t *previous)
{
	(void)sigprocmask(SIG_SETMASK, previous, nullptr);
}
