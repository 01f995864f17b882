// Fresh temporary directories for tests that touch the file system.
#pragma once

#include <string>

// Creates an empty directory under $TMPDIR (or /tmp) and returns its path.
std::string MakeTempDir();
// Removes the directory and everything below it.
void RemoveTree(const std::string &path);
// Writes `bytes` to `path`, replacing it.
void WriteFile(const std::string &path, const std::string &bytes);
std::string ReadFile(const std::string &path);
