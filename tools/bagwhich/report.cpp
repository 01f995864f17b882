// The report: each name with the source that supplies it (or all that hold
// it), as lines "<name>\t<source>" or as JSON; and the problems.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bagwhich.h"
#include "listing.h"
#include "terminal_text.h"

int problems;

void Problem(const char *format, ...)
{
	// Messages quote names from archives and the command line.
	char line[2 * SOURCE_TEXT_SIZE];
	va_list args;
	va_start(args, format);
	(void)FormatBoundedV(line, sizeof(line), format, args);
	va_end(args);
	MakeTerminalSafeFor(stderr, line, std::strlen(line), false);
	(void)std::fflush(stdout);
	(void)std::fprintf(stderr, "%s\n", line);
	problems++;
}

// The holder's source as shown: its folder with the archive's name, or
// with the loose file's own path.
static std::size_t HolderText(const NameHolder &holder, const NameGroup &group,
                              char (&text)[SOURCE_TEXT_SIZE])
{
	const Source &source = sources[holder.source];
	if (source.archive != nullptr)
		return FolderPath(source.folder, source.archive, std::strlen(source.archive), text);
	return FolderPath(source.folder, KeptText(holder.spelling), group.length, text);
}

// Lines: the name and a source, once for each holder shown.
static void PutLines(const char *name, std::size_t length, const NameGroup &group)
{
	for (std::int32_t at = group.top; at != -1; at = HolderAt(at).next) {
		char source[SOURCE_TEXT_SIZE];
		std::size_t source_length =
		    std::min(HolderText(HolderAt(at), group, source), sizeof(source) - 1);
		char *line = GatherRoom(length + source_length + 2);
		std::memcpy(line, name, length);
		MakeTerminalSafe(line, length, false);
		line[length] = '\t';
		std::memcpy(line + length + 1, source, source_length);
		MakeTerminalSafe(line + length + 1, source_length, false);
		line[length + 1 + source_length] = '\n';
		Gathered(line + length + source_length + 2);
		if (!all_sources)
			break;
	}
}

static long objects;

// A JSON string of a source; `*exact` is cleared when it is not UTF-8.
static void PutSource(const NameHolder &holder, const NameGroup &group, bool *exact)
{
	char source[SOURCE_TEXT_SIZE];
	std::size_t length = std::min(HolderText(holder, group, source), sizeof(source) - 1);
	char *at = GatherRoom(JsonStringRoom(length) + 2);
	char *string = at;
	at = PutJsonString(at, source, length, exact);
	MakeTerminalSafe(string, static_cast<std::size_t>(at - string), false);
	Gathered(at);
}

static void PutSourceHex(const NameHolder &holder, const NameGroup &group)
{
	char source[SOURCE_TEXT_SIZE];
	std::size_t length = std::min(HolderText(holder, group, source), sizeof(source) - 1);
	Gathered(PutJsonHex(GatherRoom(2 * length + 2), source, length));
}

// Gathers a piece of the JSON text.
static void Append(const char *text)
{
	Gathered(PutText(GatherRoom(std::strlen(text)), text));
}

// {"name": ..., "source": ...}, or with -a "sources": [...]; the exact
// bytes beside a name or source that is not UTF-8, as "<key>_hex".
static void PutObject(const char *name, std::size_t length, const NameGroup *group)
{
	Append(objects++ > 0 ? ",\n  {" : "\n  {");
	Gathered(PutJsonName(GatherRoom(JsonNameRoom(4, length)), "name", name, length));
	std::int32_t top = group != nullptr ? group->top : -1;
	if (!all_sources) {
		Append(", \"source\": ");
		bool exact = true;
		if (top == -1)
			Append("null");
		else
			PutSource(HolderAt(top), *group, &exact);
		if (!exact) {
			Append(", \"source_hex\": ");
			PutSourceHex(HolderAt(top), *group);
		}
		Append("}");
		return;
	}
	Append(", \"sources\": [");
	bool exact = true;
	for (std::int32_t at = top; at != -1; at = HolderAt(at).next) {
		if (at != top)
			Append(", ");
		PutSource(HolderAt(at), *group, &exact);
	}
	Append("]");
	if (!exact) {
		Append(", \"sources_hex\": [");
		for (std::int32_t at = top; at != -1; at = HolderAt(at).next) {
			if (at != top)
				Append(", ");
			PutSourceHex(HolderAt(at), *group);
		}
		Append("]");
	}
	Append("}");
}

static void PutName(const char *name, std::size_t length, const NameGroup *group)
{
	if (json)
		PutObject(name, length, group);
	else if (group != nullptr && group->top != -1)
		PutLines(name, length, *group);
}

// Each asked name in turn, as it was asked.
static void ReportAsked()
{
	for (int i = 0; i < asked_count; i++) {
		const NameGroup &group = GroupAt(asked_groups[i]);
		PutName(asked[i], std::strlen(asked[i]), &group);
		if (group.top == -1) {
			WriteGathered();
			Problem("%s: not found", asked[i]);
		}
	}
}

// Every name held, or only those several hold, in byte order of the
// name as its highest holder spells it.
static void ReportListing()
{
	auto *listed = static_cast<std::int32_t *>(
	    SafeMalloc((static_cast<std::size_t>(GroupCount()) + 1) * sizeof(std::int32_t)));
	std::size_t count = 0;
	for (std::int32_t i = 0; i < GroupCount(); i++)
		if (GroupAt(i).held > (shadowed ? 1 : 0))
			listed[count++] = i;
	std::sort(listed, listed + count, [](std::int32_t one, std::int32_t other) {
		const NameGroup &a = GroupAt(one);
		const NameGroup &b = GroupAt(other);
		int bytes =
		    std::memcmp(KeptText(a.name), KeptText(b.name), std::min(a.length, b.length));
		return bytes != 0 ? bytes < 0 : a.length < b.length;
	});
	for (std::size_t i = 0; i < count; i++) {
		const NameGroup &group = GroupAt(listed[i]);
		PutName(KeptText(group.name), group.length, &group);
	}
	std::free(listed);
}

void Report()
{
	if (json)
		Append("[");
	if (asked_count > 0)
		ReportAsked();
	else
		ReportListing();
	if (json)
		Append(objects > 0 ? "\n]\n" : "]\n");
	WriteGathered();
}
