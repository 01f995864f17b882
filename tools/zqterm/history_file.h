// The history kept between sessions in the file ZQ_HISTORY names; nothing is
// kept unless it is set. Only an edited session uses it: never -c or -q.
#pragma once

// The lines the file may hold (ZQ_HISTSIZE, default 500; a bad value is
// told once); 0 when there is none, or it may hold none.
long HistoryFileLines();
// Reads the file's lines (at most ZQ_HISTSIZE, the last) and gives each to
// `add`, oldest first. A file that is not the user's own regular file with
// mode 600, or is reached by a link, is refused with a message and left as
// it is; the session goes on without it.
void LoadHistoryFile(void (*add)(const char *line));
// Adds a line sent (not one typed with a leading blank), the oldest dropped
// past ZQ_HISTSIZE lines. A failed write is told once; the session goes on.
void AddToHistoryFile(const char *line, int length);
