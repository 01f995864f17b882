// Temporary directories and whole-file access for the tests.
#include "temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

std::string MakeTempDir()
{
	const char *base = std::getenv("TMPDIR");
	std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/zqtest.XXXXXX";
	// mkdtemp fills in the X's within the string's own buffer, so once it succeeds `pattern` is
	// the path of the new directory. A failure stops the test program here.
	if (mkdtemp(pattern.data()) == nullptr)
		std::abort();
	return pattern;
}

void RemoveTree(const std::string &path)
{
	// With an error code passed, a removal that fails does not throw, so cleaning up cannot end a
	// test.
	std::error_code ignored;
	std::filesystem::remove_all(path, ignored);
}

void WriteFile(const std::string &path, const std::string &bytes)
{
	std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string &path)
{
	std::ostringstream text;
	text << std::ifstream(path, std::ios::binary).rdbuf();
	return text.str();
}

std::set<std::string> PathsBelow(const std::string &base)
{
	std::set<std::string> paths;
	for (const auto &entry : std::filesystem::recursive_directory_iterator(base)) {
		// Cuts `base` and the slash after it, so `base` must come without a final slash: below
		// "/tmp/a", "/tmp/a/b/c" becomes "b/c".
		std::string path = entry.path().string().substr(base.size() + 1);
		// Asked first because is_directory follows links: a link to a directory would otherwise be
		// listed as a directory.
		if (entry.is_symlink())
			path += " -> " + std::filesystem::read_symlink(entry.path()).string();
		else if (entry.is_directory())
			path += "/";
		paths.insert(path);
	}
	return paths;
}
