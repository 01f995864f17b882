// Collecting the files of a directory tree as the members of a new archive.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "pack.h"
#include "util.h"

// The members found so far, in a heap block that grows by doubling.
static PackSource *sources;
static int source_count;
static int source_capacity;
// The tree as the user named it, and the file to leave out (the archive).
static const char *tree_path;
static const struct stat *left_out;
// The patterns of what to leave out, and how many entries they matched.
static const char *const *exclude_patterns;
static int exclude_pattern_count;
static int excluded_count;
// The path, relative to the tree, of the entry being looked at. Longer
// than any member name may be, so that a long one can be named when it is
// refused.
static char walk_path[4096];

// Ends the program naming the entry being looked at (ErrorExit makes it
// terminal-safe on a terminal).
[[noreturn]] static void Refuse(const char *reason)
{
	ErrorExit("Cannot pack %s/%s: %s", tree_path, walk_path, reason);
}

// True when a pattern matches the entry's path below the tree or its own
// name.
static bool Excluded(const char *name)
{
	for (int i = 0; i < exclude_pattern_count; i++)
		if (fnmatch(exclude_patterns[i], walk_path, 0) == 0 ||
		    fnmatch(exclude_patterns[i], name, 0) == 0)
			return true;
	return false;
}

static void AddSource(std::int64_t length)
{
	if (source_count == source_capacity) {
		int capacity = source_capacity > 0 ? source_capacity * 2 : 256;
		auto *grown = static_cast<PackSource *>(
		    SafeMalloc(static_cast<std::size_t>(capacity) * sizeof(PackSource)));
		if (source_count > 0)
			std::memcpy(grown, sources,
			            static_cast<std::size_t>(source_count) * sizeof(PackSource));
		std::free(sources);
		sources = grown;
		source_capacity = capacity;
	}
	PackSource &source = sources[source_count++];
	BoundedCopy(source.name, walk_path, sizeof(source.name));
	source.length = length;
}

// Looks at every entry of the directory whose relative path is the first
// `length` bytes of walk_path, and below it; takes over the descriptor.
// Links and special files end the program: they are never dropped unsaid.
static void WalkDirectory(int directory, std::size_t length)
{
	DIR *stream = fdopendir(directory);
	if (stream == nullptr)
		Refuse(std::strerror(errno));
	for (;;) {
		errno = 0;
		dirent *entry = readdir(stream);
		if (entry == nullptr)
			break;
		const char *name = entry->d_name;
		if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
			continue;
		int size = FormatBounded(walk_path + length, sizeof(walk_path) - length, "%s%s",
		                         length > 0 ? "/" : "", name);
		if (size < 0 || static_cast<std::size_t>(size) >= sizeof(walk_path) - length)
			Refuse("path too long");
		if (Excluded(name)) {
			excluded_count++;
			walk_path[length] = 0;
			continue;
		}
		struct stat info;
		if (fstatat(dirfd(stream), name, &info, AT_SYMLINK_NOFOLLOW) != 0)
			Refuse(std::strerror(errno));
		if (S_ISDIR(info.st_mode)) {
			int below = openat(dirfd(stream), name,
			                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
			if (below == -1)
				Refuse(std::strerror(errno));
			WalkDirectory(below, length + static_cast<std::size_t>(size));
		} else if (S_ISREG(info.st_mode)) {
			bool is_archive = left_out != nullptr && info.st_dev == left_out->st_dev &&
			                  info.st_ino == left_out->st_ino;
			// A second name of the archive's file is not the archive: left
			// out it would be lost without a word, packed it would be cut.
			if (is_archive && info.st_nlink > 1)
				Refuse("the same file as the archive (a hard link to it)");
			if (!is_archive) {
				const char *problem = CheckMemberName(walk_path);
				if (problem != nullptr)
					Refuse(problem);
				AddSource(info.st_size);
			}
		} else if (S_ISLNK(info.st_mode)) {
			Refuse("a symbolic link; links are not followed (replace it with a copy)");
		} else {
			Refuse("not a regular file or directory");
		}
		walk_path[length] = 0;
	}
	if (errno != 0)
		Refuse(std::strerror(errno));
	(void)closedir(stream);
}

static int CompareNames(const void *a, const void *b)
{
	return std::strcmp(static_cast<const PackSource *>(a)->name,
	                   static_cast<const PackSource *>(b)->name);
}

PackSource *CollectPackSources(int root, const char *path, const struct stat *skip,
                               const char *const *excludes, int exclude_count, int *count,
                               int *excluded)
{
	tree_path = path;
	left_out = skip;
	exclude_patterns = excludes;
	exclude_pattern_count = exclude_count;
	excluded_count = 0;
	source_count = 0;
	walk_path[0] = 0;
	int directory = openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (directory == -1)
		ErrorExit("Unable to open directory %s: %s", path, std::strerror(errno));
	WalkDirectory(directory, 0);
	if (source_count > 0)
		std::qsort(sources, static_cast<std::size_t>(source_count), sizeof(PackSource),
		           CompareNames);
	*count = source_count;
	*excluded = excluded_count;
	return sources;
}

std::int64_t PackArchiveLength(const PackSource *members, int count)
{
	std::int64_t total = PACK_HEADER_LENGTH;
	for (int i = 0; i < count && total <= INT32_MAX; i++)
		total += PACK_ENTRY_LENGTH + members[i].length;
	return total;
}
