// A folder's loose files: every regular file below it, reached as a game
// opens a name (links followed), walked for a listing or looked up by name.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "bagwhich.h"
#include "util.h"

static int walked_folder;
static int root;
static std::int32_t loose_source;
static char *const *own_archives;
static int own_count;

// The path below the folder of the directory being read.
static char path[PATH_SIZE];

// The directories on the way down, by device and inode: a link back up
// would make the walk endless, and a game reaches nothing new by it.
struct Visited {
	dev_t device;
	ino_t inode;
};
static Visited *way;
static std::size_t way_count, way_capacity;

static bool OnTheWay(const struct stat &info)
{
	for (std::size_t i = 0; i < way_count; i++)
		if (way[i].device == info.st_dev && way[i].inode == info.st_ino)
			return true;
	return false;
}

// True for a name at the top that is one of the folder's archives.
static bool OwnArchive(const char *name)
{
	for (int i = 0; i < own_count; i++)
		if (std::strcmp(own_archives[i], name) == 0)
			return true;
	return false;
}

static void TakeLoose(const char *name, std::size_t length)
{
	std::int32_t group = FindNameGroup(name, length, true);
	// A second spelling of one name, ignoring case, in one folder: the
	// first found stands, as nothing says which a game opens.
	(void)HoldName(group, loose_source, name, length, true);
}

static void ReportUnreadable(std::size_t path_length)
{
	char shown[SOURCE_TEXT_SIZE];
	(void)FolderPath(walked_folder, path, path_length, shown);
	Problem("Unable to read folder %s: %s", shown, std::strerror(errno));
}

// Reads the directory at `path`, `path_length` bytes long (the folder
// itself when empty): its files are taken, then each subdirectory is read
// in turn with only its own descriptor open, so that depth costs none.
static void WalkDirectory(std::size_t path_length)
{
	if (path_length >= sizeof(path))
		return;
	// Opened afresh, the folder itself too: a copy of its descriptor would
	// share the place its reading has come to.
	int directory =
	    openat(root, path_length == 0 ? "." : path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	struct stat info;
	DIR *entries = nullptr;
	if (directory != -1 && fstat(directory, &info) == 0 && (entries = fdopendir(directory)))
		directory = -1;
	if (entries == nullptr) {
		ReportUnreadable(path_length);
		if (directory != -1)
			(void)close(directory);
		return;
	}
	if (OnTheWay(info)) {
		(void)closedir(entries);
		return;
	}
	way = static_cast<Visited *>(RoomForOne(way, way_count, &way_capacity, sizeof(*way)));
	way[way_count++] = {info.st_dev, info.st_ino};
	// The subdirectories' names, one after another with their ends.
	char *below = nullptr;
	std::size_t below_used = 0, below_capacity = 0;
	for (const dirent *entry; (entry = readdir(entries)) != nullptr;) {
		const char *name = entry->d_name;
		if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
			continue;
		if (path_length == 0 && OwnArchive(name))
			continue;
		std::size_t length = std::strlen(name);
		std::size_t start = path_length == 0 ? 0 : path_length + 1;
		// A path the system would refuse is none a game can open.
		if (start + length >= sizeof(path))
			continue;
		struct stat item;
		if (fstatat(dirfd(entries), name, &item, 0) != 0)
			continue;
		if (S_ISREG(item.st_mode)) {
			if (start > 0)
				path[path_length] = '/';
			std::memcpy(path + start, name, length);
			TakeLoose(path, start + length);
			path[path_length] = 0;
		} else if (S_ISDIR(item.st_mode)) {
			while (below_used + length + 1 > below_capacity) {
				below_capacity = below_capacity == 0 ? 4096 : below_capacity * 2;
				below = static_cast<char *>(std::realloc(below, below_capacity));
				if (below == nullptr)
					ErrorExit("Out of memory for the names of a folder");
			}
			std::memcpy(below + below_used, name, length + 1);
			below_used += length + 1;
		}
	}
	(void)closedir(entries);
	for (std::size_t at = 0; at < below_used;) {
		const char *name = below + at;
		std::size_t length = std::strlen(name);
		at += length + 1;
		std::size_t start = path_length == 0 ? 0 : path_length + 1;
		if (start > 0)
			path[path_length] = '/';
		std::memcpy(path + start, name, length);
		path[start + length] = 0;
		WalkDirectory(start + length);
		path[path_length] = 0;
	}
	std::free(below);
	way_count--;
}

void WalkLooseFiles(int directory, std::int32_t source, char *const *archives, int archive_count)
{
	walked_folder = sources[source].folder;
	root = directory;
	loose_source = source;
	own_archives = archives;
	own_count = archive_count;
	path[0] = 0;
	way_count = 0;
	WalkDirectory(0);
}

// True when a game would look for the name below the folder and nowhere
// else: relative, with no empty, "." or ".." part.
static bool StaysBelow(const char *name)
{
	if (name[0] == '/')
		return false;
	for (const char *part = name;;) {
		const char *end = std::strchr(part, '/');
		std::size_t length =
		    end != nullptr ? static_cast<std::size_t>(end - part) : std::strlen(part);
		if (length == 0 || (length == 1 && part[0] == '.') ||
		    (length == 2 && part[0] == '.' && part[1] == '.'))
			return false;
		if (end == nullptr)
			return true;
		part = end + 1;
	}
}

void FindLooseFiles(int directory, std::int32_t source, char *const *archives, int archive_count)
{
	own_archives = archives;
	own_count = archive_count;
	for (int i = 0; i < asked_count; i++) {
		const char *name = asked[i];
		struct stat info;
		if (!StaysBelow(name) || (std::strchr(name, '/') == nullptr && OwnArchive(name)) ||
		    fstatat(directory, name, &info, 0) != 0 || !S_ISREG(info.st_mode))
			continue;
		(void)HoldName(asked_groups[i], source, name, std::strlen(name), true);
	}
}
