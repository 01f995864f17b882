// Command lines from standard input: edited through libedit, with the
// session's history, when both standard streams are terminals and libedit
// can be had; read plainly otherwise.
#include "line_input.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "history_file.h"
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
// Set once the line is cleared off the screen for what shows above it.
static bool line_set_aside;

// A line of the history file, into the session's history.
static void AddLoadedLine(const char *line)
{
	HistEvent event;
	libedit.history(session_history, &event, H_ENTER, line);
}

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
	// A line equal to the one before is not added again.
	libedit.history(session_history, &event, H_SETUNIQUE, 1);
	// Room for the session's lines and those of the history file, loaded now.
	long lines = HistoryFileLines();
	libedit.history(session_history, &event, H_SETSIZE,
	                static_cast<int>(lines > 500 ? lines : 500));
	LoadHistoryFile(AddLoadedLine);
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
		ShowPlainPrompt(prompt);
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
	if (!IsBlankLine(text, length))
		AddToHistoryFile(text, length);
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
	// Taken up where the editor waits for a key, or before the next line.
	resize_pending = 1;
}

// The terminal's string capability `name`; "" when it has none.
static const char *Capability(const char *name)
{
	const char *value = nullptr;
	if (libedit.get(editor, EL_GETTC, name, &value) != 0 || value == nullptr)
		return "";
	return value;
}

// The window's width as the editor knows it.
static int Columns()
{
	int columns = 0;
	return libedit.get(editor, EL_GETTC, "co", &columns) == 0 ? columns : 0;
}

// The columns the editor takes to draw the prompt and the text up to `end`:
// two for a control character (^X), the character's width for others.
static std::size_t DrawnWidth(const LineInfo *line, const char *end)
{
	std::size_t columns = std::strlen(edit_prompt);
	std::mbstate_t state{};
	for (const char *p = line->buffer; p < end;) {
		auto left = static_cast<std::size_t>(end - p);
		wchar_t c = 0;
		std::size_t used = std::mbrtowc(&c, p, left, &state);
		if (used == 0 || used > left) {
			used = 1;
			c = static_cast<unsigned char>(*p);
			state = std::mbstate_t{};
		}
		int width = c < L' ' || c == 0x7F ? 2 : wcwidth(c);
		columns += width > 0 ? static_cast<std::size_t>(width) : 0;
		p += used;
	}
	return columns;
}

// Takes the cursor from where the editor left it to the start of the
// prompt, in a window `columns` wide (where a terminal that rewraps its
// lines puts the rows of the line), and clears from there on; the editor
// then draws the line afresh from there. A terminal that cannot move up
// has only its row cleared.
static void ClearEditedLine(int columns)
{
	const LineInfo *line = libedit.line(editor);
	std::size_t rows = columns > 0 ? DrawnWidth(line, line->cursor) / columns : 0;
	(void)std::fputc('\r', stdout);
	const char *up = Capability("up");
	for (std::size_t i = 0; *up != 0 && i < rows; i++)
		(void)std::fputs(up, stdout);
	const char *clear = Capability("cd");
	if (*clear == 0)
		clear = Capability("ce");
	if (*clear != 0) {
		(void)std::fputs(clear, stdout);
		return;
	}
	// Blanks over what was drawn, as far as the row goes.
	std::size_t drawn = DrawnWidth(line, line->lastchar);
	for (std::size_t i = 0;
	     i < drawn && (columns <= 0 || i < static_cast<std::size_t>(columns - 1)); i++)
		(void)std::fputc(' ', stdout);
	(void)std::fputc('\r', stdout);
}

void SetLineAside()
{
	if (editor == nullptr) {
		SetPlainLineAside();
		return;
	}
	if (!in_editor || line_set_aside)
		return;
	ClearEditedLine(Columns());
	line_set_aside = true;
}

// The editor takes the cursor for the start of the line once its display is
// cleared, as it is after a new size.
static void DrawLineAgain()
{
	(void)std::fflush(stdout);
	libedit.set(editor, EL_REFRESH);
}

void AwaitKey()
{
	// A new size that comes between the look at the flag and the wait
	// ends the wait: it is held until then.
	sigset_t resize, previous;
	(void)sigemptyset(&resize);
	(void)sigaddset(&resize, SIGWINCH);
	(void)sigprocmask(SIG_BLOCK, &resize, &previous);
	for (;;) {
		if (resize_pending) {
			resize_pending = 0;
			libedit.resize(editor);
			ClearEditedLine(Columns());
			DrawLineAgain();
		}
		pollfd ready[2] = {{STDIN_FILENO, POLLIN, 0}, {watched_descriptor, POLLIN, 0}};
		int count = ppoll(ready, watched_descriptor != -1 ? 2 : 1, nullptr, &previous);
		if (count < 0 && errno == EINTR)
			continue;
		if (count < 0 || ready[0].revents != 0)
			break;
		if (ready[1].revents != 0) {
			line_set_aside = false;
			show_watched();
			if (line_set_aside)
				DrawLineAgain();
		}
	}
	(void)sigprocmask(SIG_SETMASK, &previous, nullptr);
}
