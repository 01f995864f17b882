// Seams in the temporary-file code, for tests only: they put failing or
// meddling stand-ins here to take paths a test cannot reach otherwise.
#pragma once

// The calls a commit is made of (same directory for both names): renameat2
// refusing to replace, linkat, renameat. Stand-ins that fail take the paths
// of file systems that lack the first two.
extern int (*commit_rename_no_replace)(int directory, const char *from, const char *to);
extern int (*commit_link)(int directory, const char *from, const char *to);
extern int (*commit_rename)(int directory, const char *from, const char *to);
// The close of a complete temporary file in WriteFileInPlace (a failing
// one stands for a write error the file system reports only then).
extern int (*finish_close)(int file);
// The open of a file with no name in a directory (O_TMPFILE); a failing
// stand-in takes the path of file systems that lack it.
extern int (*open_unnamed)(const char *directory);
