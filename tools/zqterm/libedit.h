// The entry points of libedit that the line editor uses, found by one of two
// loaders: at run time (libedit_loaded.cpp) or linked in (libedit_linked.cpp).
#pragma once

#include <histedit.h>

#include <cstdio>

struct LibeditEntries {
	EditLine *(*init)(const char *, FILE *, FILE *, FILE *);
	int (*set)(EditLine *, int, ...);
	int (*get)(EditLine *, int, ...);
	const char *(*gets)(EditLine *, int *);
	History *(*history_init)();
	int (*history)(History *, HistEvent *, int, ...);
	void (*resize)(EditLine *);
	const LineInfo *(*line)(EditLine *);
};

extern LibeditEntries libedit;

// Fills `libedit`; false when no usable libedit is installed.
bool LoadLibedit();

// The editor's reader of characters from the terminal (editor_keys.cpp),
// set up for `editor`'s terminal by UseEditorKeys.
void UseEditorKeys(EditLine *editor);
int ReadEditorKey(EditLine *editor, wchar_t *character);
// The error of the read of the terminal that failed; 0 while none has.
int KeyReadError();
// Waits until a key can be read (line_editor.cpp); meanwhile a new window
// size redraws the line, and what comes on the watched descriptor is shown
// above it.
void AwaitKey();
