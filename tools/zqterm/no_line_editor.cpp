// Command lines in a build without libedit: always read plainly.
#include <cstdio>

#include "line_input.h"

void InitLineInput(const char *)
{
}

void ShowPrompt(const char *prompt)
{
	ShowPlainPrompt(prompt);
}

int ReadCommandLine(char *line, int limit)
{
	return ReadPlainLine(line, limit);
}

void RedrawLine()
{
}

void ResizeLine()
{
}

void SetLineAside()
{
	SetPlainLineAside();
}
