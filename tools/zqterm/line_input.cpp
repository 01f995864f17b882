// Command lines from standard input: edited through libedit, with the
// session's history, when both standard streams are terminals and libedit
// can be had; read plainly otherwise.
#include "line_input.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "libedit.h"
#include "zqterm.h"

// The editor and the session's history; null when lines are read plainly.
static EditLine *editor;
static History *session_history;
// Set while the editor reads a line: the line can then be drawn again.
static volatile sig_atomic_t in_editor;
// A new window size that came between lines, for the next line.
static volatile sig_atomic_t resize_pending;
// The prompt the editor draws.
static const char *edit_prompt = "";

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

void InitLineInput(const char *name)
{
	if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1)
		return;
	// The modes before the editor first changes them, for every way out.
	if (!LoadLibedit() || !KeepTerminalModes(STDIN_FILENO))
		return;
	// The editor's notices (such as a missing terminal description, as on
	// plain Android) would show at every start: they are dropped.
	FILE *notices = std::fopen("/dev/null", "w");
	editor = libedit.init(name, stdin, stdout, notices != nullptr ? notices : stderr);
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
	UseEditorKeys(editor);
	BindKeys();
}

void ShowPrompt(const char *prompt)
{
	if (editor != nullptr)
		edit_prompt = prompt;
	else
		(void)std::fputs(prompt, stdout);
}

int ReadCommandLine(char *line, int limit)
{
	if (editor == nullptr)
		return ReadPlainLine(line, limit);
	int count = 0;
	// No line (null) is the end of input: Ctrl-D on an empty line, or a
	// terminal that went away.
	if (resize_pending) {
		resize_pending = 0;
		libedit.resize(editor);
	}
	in_editor = 1;
	const char *text = libedit.gets(editor, &count);
	in_editor = 0;
	if (text == nullptr || count < 1) {
		errno = KeyReadError();
		return errno != 0 ? INPUT_FAILED : END_OF_INPUT;
	}
	HoldTypeAhead();
	int length = count;
	if (text[length - 1] == '\n')
		length--;
	bool has_zero = std::memchr(text, 0, static_cast<std::size_t>(length)) != nullptr;
	// A refused line that is too long stays in the history to be shortened.
	if (!has_zero && !IsBlankLine(text, length)) {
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

void RedrawLine()
{
	if (in_editor)
		libedit.set(editor, EL_REFRESH);
}

void ResizeLine()
{
	if (in_editor) {
		libedit.resize(editor);
		libedit.set(editor, EL_REFRESH);
	} else {
		resize_pending = 1;
	}
}
