// Command lines read with getopt_long: the reading loop, number options,
// and the problems they report.
#include <getopt.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "format_bounded.h"
#include "program.h"
#include "terminal_text.h"

static const OptionProblems DEFAULT_PROBLEMS = {
    "unknown option %s",
    "option %s needs a value",
    "option %s takes no value",
};

void UsageError(const OptionTable &table, const char *format, ...)
{
	// The message quotes the command line, which may hold anything.
	char what[512];
	va_list args;
	va_start(args, format);
	(void)FormatBoundedV(what, sizeof(what), format, args);
	va_end(args);
	std::FILE *stream = table.usage_stream != nullptr ? table.usage_stream : stderr;
	MakeTerminalSafeFor(stream, what, std::strlen(what), false);
	// What was printed before (a banner) comes first where both streams
	// go to one pipe.
	if (stream != stdout)
		(void)std::fflush(stdout);
	(void)std::fprintf(stream, "%s: %s\n%sRun '%s --help' for the options.\n", table.program,
	                   what, table.usage,
	                   table.help_command != nullptr ? table.help_command : table.program);
	ExitAfterOutput(failure_status);
}

long NumberOption(const OptionTable &table, const char *name, const char *text, long low, long high)
{
	// Nine digits at most, so the value never overflows; no sign, no blanks.
	std::size_t digits = std::strspn(text, "0123456789");
	long value = low - 1;
	if (digits > 0 && digits <= 9 && text[digits] == 0)
		value = std::strtol(text, nullptr, 10);
	if (value < low || value > high)
		UsageError(table, "%s takes a whole number from %ld to %ld, not \"%.64s\"", name,
		           low, high, text);
	return value;
}

// The long option getopt_long has just looked at, as the user typed it up
// to its '='; it has always moved past its argument by then.
static void TypedLongOption(char *typed, std::size_t size, char **argv)
{
	const char *argument = optind > 0 ? argv[optind - 1] : "";
	auto length = static_cast<int>(std::strcspn(argument, "="));
	(void)FormatBounded(typed, size, "%.*s", length, argument);
}

// Reports getopt_long's complaint `code` ('?' or ':') about `argv`, naming
// the option as it was typed.
[[noreturn]] static void OptionUsageError(const OptionTable &table, int code, char **argv)
{
	const OptionProblems &problems =
	    table.problems != nullptr ? *table.problems : DEFAULT_PROBLEMS;
	char typed[128];
	// getopt_long leaves optopt at 0 for a long option it does not know; for
	// a known one given a value it takes none of, and for a missing value,
	// optopt is the option's value. Any other optopt is an unknown letter,
	// which may stand inside a bundle such as -fq.
	bool known = false;
	for (const option *each = table.long_options; each->name != nullptr; each++)
		known = known || (optopt != 0 && each->val == optopt);
	bool long_form = optind > 0 && std::strncmp(argv[optind - 1], "--", 2) == 0;
	if (((code == ':' || known) && long_form) || optopt == 0)
		TypedLongOption(typed, sizeof(typed), argv);
	else
		(void)FormatBounded(typed, sizeof(typed), "-%c", optopt);
		// The texts are the program's own, each with one %s.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
	if (code == ':')
		UsageError(table, problems.needs_value, typed);
	if (known)
		UsageError(table, problems.takes_no_value, typed);
	UsageError(table, problems.unknown, typed);
#pragma GCC diagnostic pop
}

char **ArgumentRoom(int argc)
{
	// Each room's last slot holds the room made before it, so that every
	// room stays reachable from `kept`.
	static char **kept;
	auto *room =
	    static_cast<char **>(std::calloc(static_cast<std::size_t>(argc) + 1, sizeof(char *)));
	if (room == nullptr) {
		(void)std::fputs("Out of memory\n", stderr);
		std::exit(1);
	}
	room[argc] = reinterpret_cast<char *>(kept);
	kept = room;
	return room;
}

int ReadOptions(int argc, char **argv, const OptionTable &table, char **operands)
{
	int count = 0;
	opterr = 0;
	for (;;) {
		int code =
		    getopt_long(argc, argv, table.short_options, table.long_options, nullptr);
		if (code == -1)
			break;
		if (code == 1)
			operands[count++] = optarg;
		else if (code == 'h')
			table.help();
		else if (code == OPTION_VERSION && table.version != nullptr) {
			std::printf("%s %s\n", table.program, table.version);
			ExitAfterOutput(0);
		} else if (!table.take(code, optarg))
			OptionUsageError(table, code, argv);
	}
	// After "--", or from the first other argument with "+", the rest are
	// arguments, whatever they look like.
	while (optind < argc)
		operands[count++] = argv[optind++];
	return count;
}
