// Command lines from standard input: plainly, or through libedit when the
// build has it and both standard streams are terminals.
#include "line_input.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#ifdef ZQ_LINE_EDITING
#include <histedit.h>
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
		el_set(editor, EL_BIND, binding[0], binding[1], nullptr);
}

void InitLineInput(const char *program_name)
{
	if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1)
		return;
	if (tcgetattr(STDIN_FILENO, &found_modes) != 0)
		return;
	found_modes_saved = 1;
	// The editor's notices (such as a missing terminal description, as on
	// plain Android) would show at every start: they are dropped.
	FILE *notices = std::fopen("/dev/null", "w");
	editor = el_init(program_name, stdin, stdout, notices != nullptr ? notices : stderr);
	session_history = history_init();
	if (editor == nullptr || session_history == nullptr) {
		editor = nullptr;
		return;
	}
	HistEvent event;
	history(session_history, &event, H_SETSIZE, 500);
	// A line equal to the one before is not added again.
	history(session_history, &event, H_SETUNIQUE, 1);
	el_set(editor, EL_EDITOR, "emacs");
	el_set(editor, EL_PROMPT, EditPrompt);
	el_set(editor, EL_HIST, history, session_history);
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
	const char *text = el_gets(editor, &count);
	if (text == nullptr || count < 1)
		return END_OF_INPUT;
	int length = count;
	if (text[length - 1] == '\n')
		length--;
	bool has_zero = std::memchr(text, 0, static_cast<std::size_t>(length)) != nullptr;
	// A refused line that is too long stays in the history to be shortened.
	if (!has_zero && !IsBlank(text, length)) {
		HistEvent event;
		history(session_history, &event, H_ENTER, text);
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
