// The forms a run's changes take: a line each, a JSON array, or nothing.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bagdiff.h"
#include "listing.h"
#include "terminal_text.h"

const ChangeForm *form = &LINE_FORM;

static const char MARKS[] = {'+', '-', 'M'};
static const char *const WORDS[] = {"added", "removed", "modified"};

static void Nothing()
{
}

// "<mark> <name>", the name terminal-safe on a terminal and exact in a pipe.
static void Line(Change change, const char *name)
{
	std::size_t length = std::strlen(name);
	char *at = GatherRoom(length + 3);
	*at++ = MARKS[static_cast<int>(change)];
	*at++ = ' ';
	std::memcpy(at, name, length); // NOLINT(bugprone-not-null-terminated-result)
	MakeTerminalSafe(at, length, false);
	at += length;
	*at++ = '\n';
	Gathered(at);
}

static void FinishLines()
{
	WriteGathered();
}

// The changes so far, also when trouble stops the run.
static long changes;

static void StartJson()
{
	char *at = GatherRoom(1);
	*at++ = '[';
	Gathered(at);
}

static void JsonChange(Change change, const char *name)
{
	char *at = GatherRoom(GATHER_MOST);
	at = PutText(at, changes++ > 0 ? ",\n  {\"change\": \"" : "\n  {\"change\": \"");
	at = PutText(at, WORDS[static_cast<int>(change)]);
	at = PutText(at, "\", ");
	at = PutJsonName(at, "name", name, std::strlen(name));
	*at++ = '}';
	Gathered(at);
}

// The array is closed as always: what was found stands, and the exit
// status tells of trouble.
static void FinishJson()
{
	char *at = GatherRoom(4);
	at = PutText(at, changes > 0 ? "\n]\n" : "]\n");
	Gathered(at);
	WriteGathered();
}

static void Quiet(Change, const char *)
{
	// The first change answers the question.
	ExitAfterOutput(DIFFERENT);
}

const ChangeForm LINE_FORM = {Nothing, Line, FinishLines};
const ChangeForm JSON_FORM = {StartJson, JsonChange, FinishJson};
const ChangeForm QUIET_FORM = {Nothing, Quiet, Nothing};

// Set once the form has started, so that trouble before closes nothing.
static bool started;

void StartChanges()
{
	started = true;
	form->start();
}

void Trouble(const char *format, ...)
{
	if (started)
		form->finish();
	va_list args;
	va_start(args, format);
	ShowErrorV(format, args);
	va_end(args);
	ExitAfterOutput(TROUBLE);
}
