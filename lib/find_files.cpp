// A directory scan, one at a time, for regular files matching a shell pattern.
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "util.h"

static DIR *scan_directory;   // open while a scan is
static char *scan_pattern;    // heap copy of the pattern
static char *scan_path;       // heap copy of the directory, without a final slash
static dirent *scan_entry;    // the entry last read
static char scan_buffer[256]; // directory, slash and entry name

const char *FindFirst(const char *directory, const char *pattern)
{
	if (scan_directory != nullptr)
		ErrorExit("FindFirst without FindClose");
	scan_directory = opendir(directory);
	if (scan_directory == nullptr)
		return nullptr;
	scan_pattern = SafeStrdup(pattern);
	scan_path = SafeStrdup(directory);
	std::size_t length = std::strlen(scan_path);
	if (length > 0 && (scan_path[length - 1] == '/' || scan_path[length - 1] == '\\'))
		scan_path[length - 1] = 0;
	return FindNextMatch();
}

const char *FindNextMatch()
{
	if (scan_directory == nullptr)
		return nullptr;
	while ((scan_entry = readdir(scan_directory)) != nullptr) {
		if (fnmatch(scan_pattern, scan_entry->d_name, FNM_PATHNAME) != 0)
			continue;
		// A cut path would name another file: stop instead of looking at it.
		int length = FormatBounded(scan_buffer, sizeof(scan_buffer), "%s/%s", scan_path,
		                           scan_entry->d_name);
		if (length < 0 || static_cast<std::size_t>(length) >= sizeof(scan_buffer))
			ErrorExit("Path too long while scanning %s: %d characters (at most %lu)",
			          scan_path, length,
			          static_cast<unsigned long>(sizeof(scan_buffer) - 1));
		struct stat info;
		if (stat(scan_buffer, &info) == 0 && S_ISREG(info.st_mode))
			return scan_entry->d_name;
	}
	return nullptr;
}

void FindClose()
{
	if (scan_directory != nullptr)
		closedir(scan_directory);
	scan_directory = nullptr;
	std::free(scan_pattern);
	std::free(scan_path);
	scan_pattern = scan_path = nullptr;
}
