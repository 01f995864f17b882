// Reading zqterm's command lines: edited, with a history of the session, when
// standard input and output are both terminals; read plainly otherwise.
#pragma once

constexpr int END_OF_INPUT = -1, LINE_TOO_LONG = -2, LINE_HAS_ZERO = -3;
// A read of standard input failed (not its end); errno tells why.
constexpr int INPUT_FAILED = -4;

// Chooses how lines are read, once, before the first prompt. Editing needs a
// terminal on both streams and a build with libedit; without them nothing
// of the terminal is touched. Call after InitTerminalText, whose locale
// gives the character set of typed characters beyond ASCII.
void InitLineInput(const char *name);

// Shows the prompt of the next line. Read plainly, it is printed (buffered)
// here; edited, the editor draws it when the read begins.
void ShowPrompt(const char *prompt);

// Reads one command line of at most `limit` bytes into `line`, zero-ended,
// and returns its length. A longer line, or one holding a zero byte (where
// the server would cut it), is read to its end and dropped whole, so no
// piece of it can run as a command of its own.
int ReadCommandLine(char *line, int limit);

// Reads a line as ReadCommandLine does, from standard input as it comes (a
// pipe, a file, or a terminal where lines are not edited).
int ReadPlainLine(char *line, int limit);

// Reads all of standard input, for ReadPlainLine to take its lines from it
// again after each RewindInput; ends the program when it cannot.
void KeepInput();
void RewindInput();

// True when the line holds nothing but white space (spaces, tabs, carriage
// returns and the like): such a line is never sent, nor kept in the history.
bool IsBlankLine(const char *line, int length);

// Draws the prompt and the line being edited again, as after the program
// was stopped and continued; does nothing unless a line is being edited. Called
// from a signal handler while the program waits for a line.
void RedrawLine();

// Has the line being edited fit a new window size and drawn again in place,
// or the next line fit it; does nothing when lines are not edited. Called
// from a signal handler.
void ResizeLine();

// While a line is read, `show` is called when `descriptor` has something
// to read. It calls SetLineAside before it prints anything: a line being
// edited is then cleared off the screen, what `show` prints stands above it,
// and the prompt and the line are drawn again below, the cursor where it
// was; read plainly, the prompt's line is ended and the prompt shown again
// after what `show` printed.
void WatchWhileReading(int descriptor, void (*show)());
void SetLineAside();

// Shared by the two ways of reading (plain_line_reader.cpp): what is watched, the
// prompt of a line read plainly, and the setting aside of its line.
extern int watched_descriptor;
extern void (*show_watched)();
void ShowPlainPrompt(const char *prompt);
void SetPlainLineAside();
