// A program's edges, the same in every tool: reading options and reporting
// usage errors, where fatal errors go, the exit after output, and the
// signals whose default action ends a process.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdio>

// ---- The suite's version (the PACK tools and zqpeer), set by the build.
// The network programs' banners carry versions of their own.
constexpr char SUITE_VERSION[] = ZQ_VERSION;

// ---- Standard descriptors. Opens /dev/null on each of standard input,
// output and error that is closed, so that a file opened later never
// becomes one of them (where a message or a line of output would land in
// it). Called first thing in every program; when /dev/null cannot be
// opened, the program ends at once with EXIT_NO_DESCRIPTORS.
constexpr int EXIT_NO_DESCRIPTORS = 1;
void ReserveStandardDescriptors();
// True when ReserveStandardDescriptors found `descriptor` closed: a program
// whose standard output is its product (an archive, member data) refuses to
// pour it into /dev/null and call that success.
bool ClosedAtStart(int descriptor);
// What such a program says then, with its product for %s.
constexpr char CLOSED_OUTPUT[] = "Standard output is closed; %s goes to a pipe or a file";

// ---- Reads. As read(2), but a descriptor that has nothing yet and does not
// block (a pipe a shell shares with a non-blocking program) is waited on
// with poll instead of failing with EAGAIN. An interrupted read or wait
// returns -1 with errno EINTR, for the caller to decide.
ssize_t ReadWaiting(int descriptor, void *buffer, std::size_t size);

// ---- Fatal errors (ErrorExit, FatalError) go to standard output, as the
// specified tools print everything there, or to standard error once a
// program sets this: one whose standard output must carry nothing but its
// results (names, member data, replies).
extern bool fatal_errors_to_stderr;

// ---- The exit status of a run that could not do its work (a usage error,
// a fatal error, output that could not be written): 1, unless a program
// whose 1 is an answer sets another (bagdiff's 2, as cmp has).
extern int failure_status;

// ---- Exits. Flushes standard output and exits with `status`; when anything
// printed could not be written, says so on standard error ("Unable to write
// to standard output: <reason>") and exits with 1.
[[noreturn]] void ExitAfterOutput(int status);
// Flushes standard output; false when anything printed to it so far could
// not be written.
bool OutputWritten();
// After OutputWritten gave false: why.
const char *OutputWriteError();
// After OutputWritten gave false: the line ExitAfterOutput prints, with
// `note` after the reason. Says nothing for a pipe whose reader went away.
void ReportUnwrittenOutput(const char *note);

// ---- Command lines read with getopt_long. A problem prints
// "<program>: <what was wrong>", the usage line(s) and a pointer to --help,
// terminal-safe, and exits with status 1.

// The value of --version in a program's long options.
constexpr int OPTION_VERSION = 256;

// How a usage error names a bad option; each text takes the option as typed
// (%s). The defaults are "unknown option %s", "option %s needs a value" and
// "option %s takes no value".
struct OptionProblems {
	const char *unknown;
	const char *needs_value;
	const char *takes_no_value;
};

struct option;

// What a program tells ReadOptions: its name and texts, its options, and
// what it does with each of its own.
struct OptionTable {
	const char *program; // opens each usage error: "<program>: ..."
	const char *usage;   // the usage line(s), each ending in a line feed
	// Printed by --version after the program's name; with none, --version
	// is the program's own option, handed to `take`.
	const char *version;
	// For getopt_long: "-:..." takes options anywhere, the other arguments
	// coming in their places; "+:..." stops at the first other argument.
	// The ':' tells a missing value apart. 'h' is -h.
	const char *short_options;
	const option *long_options; // with 'h' for --help, OPTION_VERSION for --version
	void (*help)();             // prints the help and exits
	// Takes the program's option `code` with its value (null for none);
	// false when `code` is not one of them. A program that reports bad
	// options its own way takes '?' and ':' too.
	bool (*take)(int code, char *value);
	std::FILE *usage_stream = nullptr;        // where usage errors go; null: standard error
	const char *help_command = nullptr;       // in "Run '<help_command> --help'"; null: program
	const OptionProblems *problems = nullptr; // null: the defaults above
};

// Room for `argc` arguments, kept for the rest of the run (so that no exit
// leaves it behind); ends the program when there is no memory for it.
char **ArgumentRoom(int argc);

// Reads argv's options through `table`, ending the program on a bad one,
// on -h and on --version. The other arguments go to `operands` (room for
// argc), in order; returns their count.
int ReadOptions(int argc, char **argv, const OptionTable &table, char **operands);

[[noreturn]] void UsageError(const OptionTable &table, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// The value of a number option: one to nine decimal digits, nothing else,
// from `low` to `high`; otherwise the usage error "<name> takes a whole
// number from <low> to <high>, not "<text>"".
long NumberOption(const OptionTable &table, const char *name, const char *text, long low,
                  long high);

// ---- Signals.

// True for a signal whose default action ends the process and that a
// handler can catch.
bool EndsProcess(int signal_number);
// True while the signal has its default action: false for one ignored when
// the program started (nohup, background jobs), which stays ignored, and
// for one with a handler installed before (a sanitizer's).
bool AtDefault(int signal_number);
// Gives `handler` every signal that EndsProcess and that is AtDefault;
// every signal is held while the handler runs.
void CatchEndingSignals(void (*handler)(int));
// From a handler: puts back the default action of the signal, which then
// ends the process as it would have, once the handler returns.
void EndBySignal(int signal_number);
// Holds every signal, so that no handler runs and no signal ends the process
// between two steps that must not be parted (a file made and registered for
// removal); ReleaseSignals puts back the mask `previous` holds.
void HoldSignals(sigset_t *previous);
void ReleaseSignals(const sigset_t *previous);
