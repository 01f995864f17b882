// bagdiff's parts: the command line, the two archives' members in name
// order, and the forms the changes are told in.
#pragma once

#include <sys/stat.h>

#include <cstddef>

#include "pack.h"

// The exit statuses, those of cmp and diff.
constexpr int SAME = 0;
constexpr int DIFFERENT = 1;
constexpr int TROUBLE = 2;

// ---- The command line, once read.
extern const char *old_path; // "-": standard input
extern const char *new_path;
extern bool quiet; // -q: nothing printed, the status tells
// Reads the options and the two archives; a usage error ends the run.
void ReadArguments(int argc, char **argv);

// ---- An archive and its members, sorted by name in byte order (strcmp),
// members of one name in directory order.
struct SortedArchive {
	PackArchive archive;
	struct stat opened; // the file when it was opened, to tell a change
	PackEntry *members;
	std::size_t count;
};
// Opens and reads the archive at `path` ("-": standard input). Trouble
// ends the run: a file that cannot be opened, a damaged archive or
// directory, a member whose data lies outside the file.
void ReadSortedArchive(const char *path, SortedArchive *sorted);
// True when the two members' bytes differ; a read that fails or finds the
// file shorter than it was is trouble.
bool DataDiffers(const SortedArchive &old_archive, const PackEntry &old_member,
                 const SortedArchive &new_archive, const PackEntry &new_member);
// Trouble when the archive's file was written while it was read.
void CheckUnchanged(const SortedArchive &sorted);

// ---- The forms: one line per change, or JSON; -q prints nothing.
enum class Change { ADDED, REMOVED, MODIFIED };
struct ChangeForm {
	void (*start)();
	void (*change)(Change change, const char *name);
	void (*finish)(); // also where trouble stops the run
};
extern const ChangeForm LINE_FORM;
extern const ChangeForm JSON_FORM;
extern const ChangeForm QUIET_FORM;
extern const ChangeForm *form;
// Starts the run's form, before the first change.
void StartChanges();

// Ends the run with TROUBLE: the output so far is closed as its form
// needs, then the message goes to standard error in the fatal error's form.
[[noreturn]] void Trouble(const char *format, ...) __attribute__((format(printf, 1, 2)));
