// Command lines of the programs that read options with getopt_long: the
// reading loop, and the problems it reports.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "terminal_text.h"
#include "util.h"

void UsageError(const char *program, const char *usage, const char *format, ...)
{
	// The message quotes the command line, which may hold anything.
	char what[512];
	va_list args;
	va_start(args, format);
	(void)FormatBoundedV(what, sizeof(what), format, args);
	va_end(args);
	MakeTerminalSafeFor(stderr, what, std::strlen(what), false);
	(void)std::fprintf(stderr, "%s: %s\n%sRun '%s --help' for the options.\n", program, what,
	                   usage, program);
	std::exit(1);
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
[[noreturn]] static void OptionUsageError(const char *program, const char *usage, int code,
                                          char **argv, const option *options)
{
	char typed[128];
	// getopt_long leaves optopt at 0 for a long option it does not know; for
	// a known one given a value it takes none of, and for a missing value,
	// optopt is the option's value. Any other optopt is an unknown letter,
	// which may stand inside a bundle such as -fq.
	bool known = false;
	for (const option *each = options; each->name != nullptr; each++)
		known = known || (optopt != 0 && each->val == optopt);
	bool long_form = optind > 0 && std::strncmp(argv[optind - 1], "--", 2) == 0;
	if (((code == ':' || known) && long_form) || optopt == 0)
		TypedLongOption(typed, sizeof(typed), argv);
	else
		(void)FormatBounded(typed, sizeof(typed), "-%c", optopt);
	if (code == ':')
		UsageError(program, usage, "option %s needs a value", typed);
	if (known)
		UsageError(program, usage, "option %s takes no value", typed);
	UsageError(program, usage, "unknown option %s", typed);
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
		else if (code == OPTION_VERSION) {
			std::printf("%s %s\n", table.program, table.version);
			std::exit(std::fflush(stdout) == 0 ? 0 : 1);
		} else if (!table.take(code, optarg))
			OptionUsageError(table.program, table.usage, code, argv,
			                 table.long_options);
	}
	// After "--" the rest are arguments, whatever they look like.
	while (optind < argc)
		operands[count++] = argv[optind++];
	return count;
}
