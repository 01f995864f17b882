// The characters the line editor reads, decoded from the terminal in the
// locale's character set; the key that ends a history search is handed on
// after the search has ended, to act on the line found.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cwchar>

#include "libedit.h"
#include "program.h"

// Characters decoded ahead, handed out before anything new is read.
static wchar_t pending[16];
static int pending_count, pending_next;
// Set from Ctrl-R until a key that ends the editor's incremental search.
static bool searching;
// Set when a search has just ended, until the next key is read.
static bool search_ended;
// Set for a terminal that cannot move the cursor up (TERM unset, dumb or
// without a description): the editor shows its search on a line below the
// prompt and, back from it, leaves the line found undrawn, so the whole
// line is drawn again once the search has ended.
static bool redraw_after_search;

constexpr wchar_t ESCAPE = 0x1b, CTRL_R = 0x12, CTRL_S = 0x13, CTRL_H = 0x08;

// The error of a read of the terminal that failed; 0 while none has.
static int read_error;

int KeyReadError()
{
	return read_error;
}

// One byte from the terminal: 1, 0 at the end of input, -1 on an error.
static int ReadByte(unsigned char *byte)
{
	for (;;) {
		AwaitKey();
		ssize_t got = ReadWaiting(STDIN_FILENO, byte, 1);
		if (got >= 0)
			return static_cast<int>(got);
		if (errno != EINTR) {
			read_error = errno;
			return -1;
		}
	}
}

// True when another byte comes within a moment: the rest of an escape
// sequence, which a terminal sends at once.
static bool MoreComing()
{
	pollfd input{STDIN_FILENO, POLLIN, 0};
	return poll(&input, 1, 50) == 1;
}

// One character in the locale's encoding; a byte that is not part of a
// valid character stands for itself.
static int ReadCharacter(wchar_t *character)
{
	std::mbstate_t state{};
	for (;;) {
		unsigned char byte;
		int got = ReadByte(&byte);
		if (got != 1)
			return got;
		char text = static_cast<char>(byte);
		std::size_t used = std::mbrtowc(character, &text, 1, &state);
		if (used == static_cast<std::size_t>(-2))
			continue;
		if (used == static_cast<std::size_t>(-1))
			*character = byte;
		return 1;
	}
}

// After an escape: the key it opens (ESC [ ... final, ESC O x, or ESC and a
// character) into `pending`, escape and all.
static void QueueEscapeSequence()
{
	// A lone escape has ended the search and is spent.
	wchar_t character;
	if (!MoreComing() || ReadCharacter(&character) != 1)
		return;
	pending[pending_count++] = ESCAPE;
	pending[pending_count++] = character;
	if (character != L'[' && character != L'O')
		return;
	bool csi = character == L'[';
	while (pending_count < static_cast<int>(sizeof(pending) / sizeof(pending[0])) &&
	       ReadCharacter(&character) == 1) {
		pending[pending_count++] = character;
		// A sequence ends with a byte from '@' to '~'; after ESC O, the
		// one byte is the key.
		if (!csi || (character >= L'@' && character <= L'~'))
			return;
	}
}

void UseEditorKeys(EditLine *editor)
{
	const char *cursor_up = nullptr;
	redraw_after_search = libedit.get(editor, EL_GETTC, "up", &cursor_up) != 0 ||
	                      cursor_up == nullptr || *cursor_up == 0;
	libedit.set(editor, EL_GETCFN, ReadEditorKey);
}

// The editor's search takes printable characters, Backspace and Ctrl-R or
// Ctrl-S (search on); any other key ends it. An escape, which the search
// spends, ends it first; the key then comes on its own (an escape sequence
// whole), and acts on the line found as it would on any line, instead of
// going in as text.
int ReadEditorKey(EditLine *editor, wchar_t *character)
{
	if (search_ended) {
		search_ended = false;
		// The editor draws the line from where the cursor is, which
		// goes first to the start of the line just cleared of the search.
		if (redraw_after_search) {
			(void)std::fputc('\r', stdout);
			libedit.set(editor, EL_REFRESH);
		}
	}
	if (pending_next < pending_count) {
		*character = pending[pending_next++];
		return 1;
	}
	int got = ReadCharacter(character);
	if (got != 1)
		return got;
	wchar_t c = *character;
	if (c == CTRL_R || c == CTRL_S) {
		searching = true;
		return 1;
	}
	if (!searching || c >= L' ' || c == CTRL_H)
		return 1;
	searching = false;
	search_ended = true;
	pending_count = 0;
	pending_next = 0;
	if (c == ESCAPE)
		QueueEscapeSequence();
	else
		pending[pending_count++] = c;
	*character = ESCAPE;
	return 1;
}
