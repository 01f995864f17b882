// Command lines from standard input: plainly, or through libedit when the
// build has it and both standard streams are terminals.
#include "line_input.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#ifdef ZQ_LINE_EDITING
#include <histedit.h>
#ifndef ZQ_LIBEDIT_LINKED
#include <dlfcn.h>
#endif
#endif

// Reads a line from a stream that is not edited (a pipe, a file, or a
// terminal in a build without libedit).
static int ReadPlainLine(char *line, int limit)
{
	int length = 0;
	bool too_long = false, has_zero = false;
	int c;
	while ((c = std::getc(stdin)) != EOF && c != '\n') {
		has_zero = has_zero || c == 0;
		if (length < limit)
			line[length++] = static_cast<char>(c);
		else
			too_long = true;
	}
	if (too_long)
		return LINE_TOO_LONG;
	if (has_zero)
		return LINE_HAS_ZERO;
	if (c == EOF && length == 0)
		return END_OF_INPUT;
	line[length] = 0;
	return length;
}

#ifndef ZQ_LINE_EDITING

void InitLineInput(const char *)
{
}

void ShowPrompt(const char *prompt)
{
	(void)std::fputs(prompt, stdout);
}

int ReadCommandLine(char *line, int limit)
{
	return ReadPlainLine(line, limit);
}

void RestoreTerminal()
{
}

#else

// The entry points of libedit used here. A dynamically linked zqterm loads
// the library when a terminal asks for editing, so that no other run pays
// for loading it (and libtinfo with it); a static one has it linked in.
static struct {
	EditLine *(*init)(const char *, FILE *, FILE *, FILE *);
	int (*set)(EditLine *, int, ...);
	const char *(*gets)(EditLine *, int *);
	History *(*history_init)();
	int (*history)(History *, HistEvent *, int, ...);
} libedit;

#ifdef ZQ_LIBEDIT_LINKED

static bool LoadLibedit()
{
	libedit = {el_init, el_set, el_gets, history_init, history};
	return true;
}

#else

// Sets `entry` to the library's function `name`; false when it has none.
template <typename Function> static bool FindEntry(void *library, const char *name, Function &entry)
{
	entry = reinterpret_cast<Function>(dlsym(library, name));
	return entry != nullptr;
}

// False when no usable libedit is installed: lines are then read plainly,
// as where the build has none, without a word at every start.
static bool LoadLibedit()
{
	static const char *const NAMES[] = {
	    "libedit.so.2",
#ifdef ZQ_LIBEDIT_FOUND
	    ZQ_LIBEDIT_FOUND, // where the build found it
#endif
	    "libedit.so",
	};
	void *library = nullptr;
	for (const char *name : NAMES)
		if (library == nullptr)
			library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
	if (library != nullptr && FindEntry(library, "el_init", libedit.init) &&
	    FindEntry(library, "el_set", libedit.set) &&
	    FindEntry(library, "el_gets", libedit.gets) &&
	    FindEntry(library, "history_init", libedit.history_init) &&
	    FindEntry(library, "history", libedit.history))
		return true;
	if (library != nullptr)
		(void)dlclose(library);
	return false;
}

#endif

// The editor and the session's history; null when lines are read plainly.
static EditLine *editor;
static History *session_history;
// The prompt the editor draws.
static const char *edit_prompt = "";
// The terminal's modes before the editor first changed them.
static termios found_modes;
static volatile int found_modes_saved;

static char *EditPrompt(EditLine *)
{
	return const_cast<char *>(edit_prompt);
}

// The editor's own key map has Ctrl-R redraw and Ctrl-W cut a marked region;
// these bindings give the keys people expect of a command line. The escape
// sequences are those of the common terminals, bound also where the terminal
// description is missing (TERM unset, dumb or unknown).
static void BindKeys()
{
	static const char *const BINDINGS[][2] = {
	    {"^R", "em-inc-search-prev"},       {"^W", "ed-delete-prev-word"},
	    {"^U", "vi-kill-line-prev"},        {"^K", "ed-kill-line"},
	    {"^A", "ed-move-to-beg"},           {"^E", "ed-move-to-end"},
	    {"\033[A", "ed-prev-history"},      {"\033[B", "ed-next-history"},
	    {"\033[C", "ed-next-char"},         {"\033[D", "ed-prev-char"},
	    {"\033OA", "ed-prev-history"},      {"\033OB", "ed-next-history"},
	    {"\033OC", "ed-next-char"},         {"\033OD", "ed-prev-char"},
	    {"\033[H", "ed-move-to-beg"},       {"\033[F", "ed-move-to-end"},
	    {"\033OH", "ed-move-to-beg"},       {"\033OF", "ed-move-to-end"},
	    {"\033[1~", "ed-move-to-beg"},      {"\033[4~", "ed-move-to-end"},
	    {"\033[3~", "ed-delete-next-char"},
	};
	for (const auto &binding : BINDINGS)
		libedit.set(editor, EL_BIND, binding[0], binding[1], nullptr);
}

void InitLineInput(const char *program_name)
{
	if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1)
		return;
	if (tcgetattr(STDIN_FILENO, &found_modes) != 0 || !LoadLibedit())
		return;
	found_modes_saved = 1;
	// The editor's notices (such as a missing terminal description, as on
	// plain Android) would show at every start: they are dropped.
	FILE *notices = std::fopen("/dev/null", "w");
	editor = libedit.init(program_name, stdin, stdout, notices != nullptr ? notices : stderr);
	session_history = libedit.history_init();
	if (editor == nullptr || session_history == nullptr) {
		editor = nullptr;
		return;
	}
	HistEvent event;
	libedit.history(session_history, &event, H_SETSIZE, 500);
	// A line equal to the one before is not added again.
	libedit.history(session_history, &event, H_SETUNIQUE, 1);
	libedit.set(editor, EL_EDITOR, "emacs");
	libedit.set(editor, EL_PROMPT, EditPrompt);
	libedit.set(editor, EL_HIST, libedit.history, session_history);
	BindKeys();
}

void ShowPrompt(const char *prompt)
{
	if (editor != nullptr)
		edit_prompt = prompt;
	else
		(void)std::fputs(prompt, stdout);
}

// True when the line holds nothing but spaces and tabs.
static bool IsBlank(const char *text, int length)
{
	for (int i = 0; i < length; i++)
		if (text[i] != ' ' && text[i] != '\t')
			return false;
	return true;
}

int ReadCommandLine(char *line, int limit)
{
	if (editor == nullptr)
		return ReadPlainLine(line, limit);
	int count = 0;
	// No line (null) is the end of input: Ctrl-D on an empty line, or a
	// terminal that went away.
	const char *text = libedit.gets(editor, &count);
	if (text == nullptr || count < 1)
		return END_OF_INPUT;
	int length = count;
	if (text[length - 1] == '\n')
		length--;
	bool has_zero = std::memchr(text, 0, static_cast<std::size_t>(length)) != nullptr;
	// A refused line that is too long stays in the history to be shortened.
	if (!has_zero && !IsBlank(text, length)) {
		HistEvent event;
		libedit.history(session_history, &event, H_ENTER, text);
	}
	if (length > limit)
		return LINE_TOO_LONG;
	if (has_zero)
		return LINE_HAS_ZERO;
	std::memcpy(line, text, static_cast<std::size_t>(length));
	line[length] = 0;
	return length;
}

void RestoreTerminal()
{
	if (found_modes_saved)
		(void)tcsetattr(STDIN_FILENO, TCSANOW, &found_modes);
}

#endif
