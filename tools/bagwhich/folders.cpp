// The sources of each folder in the order a game searches them.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bagwhich.h"
#include "util.h"

Source *sources;
std::int32_t source_count;
static std::size_t source_capacity;

std::int32_t AddSource(int folder, const char *archive)
{
	sources = static_cast<Source *>(RoomForOne(sources, static_cast<std::size_t>(source_count),
	                                           &source_capacity, sizeof(*sources)));
	sources[source_count] = {folder, archive};
	return source_count++;
}

std::size_t FolderPath(int folder_index, const char *path, std::size_t length,
                       char (&text)[SOURCE_TEXT_SIZE])
{
	const char *folder = folders[folder_index];
	std::size_t used = BoundedCopy(text, folder, sizeof(text));
	// "data1/" joins as "data1" does.
	if (used > 0 && used < sizeof(text) - 1 && text[used - 1] != '/')
		text[used++] = '/';
	std::size_t room = sizeof(text) - 1 - std::min(used, sizeof(text) - 1);
	std::size_t taken = std::min(length, room);
	std::memcpy(text + used, path, taken);
	text[used + taken] = 0;
	return used + length;
}

// The folder's archives are kept for the run: sources name them.
static char **archives;
static int archive_count;
static std::size_t archive_capacity;

static void AddArchiveName(const char *name)
{
	archives =
	    static_cast<char **>(RoomForOne(archives, static_cast<std::size_t>(archive_count),
	                                    &archive_capacity, sizeof(*archives)));
	archives[archive_count++] = SafeStrdup(name);
}

// pak0.pak, pak1.pak and so on, while the next one is there. One that is
// there but cannot be read is told when it is read, and the count goes on.
static void NumberedArchives(int directory, int folder)
{
	for (int number = 0;; number++) {
		char name[32];
		(void)FormatBounded(name, sizeof(name), "pak%d.pak", number);
		struct stat info;
		if (fstatat(directory, name, &info, 0) == 0) {
			AddArchiveName(name);
			continue;
		}
		if (errno != ENOENT) {
			char path[SOURCE_TEXT_SIZE];
			(void)FolderPath(folder, name, std::strlen(name), path);
			Problem("Unable to open file %s: %s", path, std::strerror(errno));
		}
		return;
	}
}

static bool EndsInPak(const char *name)
{
	std::size_t length = std::strlen(name);
	return length >= 4 && NoCaseCompare(name + length - 4, ".pak") == 0;
}

// Every regular file of the folder whose name ends in ".pak" in any case,
// by name ignoring ASCII case (and byte order among names equal so).
static void SortedArchives(int directory, int folder, int first)
{
	// Its own descriptor, read from the start, which the walk opens afresh.
	int listed = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	DIR *entries = listed == -1 ? nullptr : fdopendir(listed);
	if (entries == nullptr) {
		if (listed != -1)
			(void)close(listed);
		Problem("Unable to read folder %s: %s", folders[folder], std::strerror(errno));
		return;
	}
	for (const dirent *entry; (entry = readdir(entries)) != nullptr;) {
		struct stat info;
		if (EndsInPak(entry->d_name) && fstatat(directory, entry->d_name, &info, 0) == 0 &&
		    S_ISREG(info.st_mode))
			AddArchiveName(entry->d_name);
	}
	(void)closedir(entries);
	std::sort(archives + first, archives + archive_count,
	          [](const char *one, const char *other) {
		          int folded = NoCaseCompare(one, other);
		          return folded != 0 ? folded < 0 : std::strcmp(one, other) < 0;
	          });
}

// The folder's loose files as one source: walked for a listing, looked up
// by name otherwise.
static void AddLooseFiles(int directory, int folder, char *const *own, int own_count)
{
	std::int32_t source = AddSource(folder, nullptr);
	if (asked_count == 0)
		WalkLooseFiles(directory, source, own, own_count);
	else
		FindLooseFiles(directory, source, own, own_count);
}

void AddFolderSources(int folder)
{
	int directory = open(folders[folder], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (directory == -1) {
		Problem("Unable to open folder %s: %s", folders[folder], std::strerror(errno));
		return;
	}
	int first = archive_count;
	if (order == Order::NUMBERED)
		NumberedArchives(directory, folder);
	else
		SortedArchives(directory, folder, first);
	char **own = archives + first;
	int own_count = archive_count - first;
	// Numbered, an archive is above the loose files of its own folder;
	// sorted, the loose files are above all its archives.
	if (order == Order::NUMBERED)
		AddLooseFiles(directory, folder, own, own_count);
	for (int i = 0; i < own_count; i++)
		ReadArchiveNames(own[i], AddSource(folder, own[i]));
	if (order == Order::SORTED)
		AddLooseFiles(directory, folder, own, own_count);
	(void)close(directory);
}
