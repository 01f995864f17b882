// What a run must remove when it ends early: the temporary file being
// written and a final name claimed empty by a commit. Shared by the parts of
// the library that make, commit and clean up temporary files.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <csignal>
#include <cstddef>

#include "util.h"

// The temporary file still to be removed on exit or on a signal: its
// directory and name, valid while temp_registered is set.
extern int temp_directory;
extern char temp_name[TEMP_NAME_SIZE];
extern volatile std::sig_atomic_t temp_registered;
// A final name claimed empty by the last-resort commit, in temp_directory,
// and the identity of the empty file: removed on a signal while it is still
// that file, so that no name is left claimed with nothing in it.
extern char claim_name[256];
extern dev_t claim_device;
extern ino_t claim_inode;
extern volatile std::sig_atomic_t claim_registered;

// Removes what is registered; safe in a signal handler.
void RemoveRegistered();
// Stops removing the temporary file `name` in `directory`, once it is gone
// or committed.
void ForgetTempFile(int directory, const char *name);

// Signals are held while a file is created and registered, so that no
// handler can run between the two and leave the file behind.
void HoldSignals(sigset_t *previous);
void ReleaseSignals(const sigset_t *previous);
