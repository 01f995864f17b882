// Fresh temporary directories for tests that touch the file system.
#pragma once

#include <set>
#include <string>

// Creates an empty directory under $TMPDIR (or /tmp) and returns its path.
std::string MakeTempDir();
// Removes the directory and everything below it.
void RemoveTree(const std::string &path);
// Writes `bytes` to `path`, replacing it.
void WriteFile(const std::string &path, const std::string &bytes);
std::string ReadFile(const std::string &path);
// Every path below `base`, hidden names included and links not followed:
// a directory with a final slash, a link as "name -> target".
std::set<std::string> PathsBelow(const std::string &base);
