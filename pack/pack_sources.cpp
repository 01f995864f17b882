// Collecting the files of a directory tree as the members of a new archive.
#include <ftw.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pack.h"
#include "terminal_text.h"
#include "util.h"

// Where the files found go.
static PackSources *found;
// The tree as the user named it, and the archive to leave out.
static const char *named_tree;
static std::size_t tree_length;
static const ArchivePlace *archive_place;
// The patterns of what to leave out, and how many entries they matched.
static const char *const *exclude_patterns;
static int exclude_pattern_count;
static int excluded_count;
// The directory left out last, relative to the tree: where the walk cannot
// be told to skip what lies below it, that is passed over here.
static char skipped_directory[PATH_SIZE];
static std::size_t skipped_length;
// The path, relative to the tree, of the entry being looked at.
static char walk_path[PATH_SIZE];
// Directories the walk may hold open at once, whatever the depth.
constexpr int WALK_OPEN_DIRECTORIES = 16;

// The problems of the tree met so far: each is told as it is met, and the
// walk goes on so that one run shows them all.
static int problem_count;

// Tells, on standard error, what is wrong with the entry being looked at
// (`start` "Cannot pack" for a problem, "Left out" for a note);
// terminal-safe on a terminal.
static void Tell(const char *start, const char *why)
{
	static char shown_tree[PATH_SIZE];
	static char shown_path[sizeof(walk_path)];
	std::size_t length = BoundedCopy(shown_tree, named_tree, sizeof(shown_tree));
	MakeTerminalSafeFor(stderr, shown_tree, length, false);
	length = BoundedCopy(shown_path, walk_path, sizeof(shown_path));
	MakeTerminalSafeFor(stderr, shown_path, length, false);
	(void)std::fprintf(stderr, "%s %s/%s: %s\n", start, shown_tree, shown_path, why);
}

static void Refuse(const char *reason)
{
	Tell("Cannot pack", reason);
	problem_count++;
}

// True when a pattern matches the entry's path below the tree or its own
// name.
static bool Excluded(const char *name)
{
	return MatchesExclusion(exclude_patterns, exclude_pattern_count, walk_path, name);
}

// True for an entry below the directory left out last.
static bool BelowSkipped(const char *relative)
{
	return skipped_length > 0 &&
	       std::strncmp(relative, skipped_directory, skipped_length) == 0 &&
	       relative[skipped_length] == '/';
}

static void AddSource(std::int64_t length)
{
	found->items = static_cast<PackSource *>(
	    RoomForOne(found->items, static_cast<std::size_t>(found->count), &found->capacity,
	               sizeof(*found->items)));
	PackSource &source = found->items[found->count++];
	source.name = KeepPackName(walk_path);
	source.length = static_cast<std::int32_t>(std::min<std::int64_t>(length, INT32_MAX));
	source.position = -1;
}

// True when the file at `path` (its name starting at `base`) is the archive
// under its own name, not another name of it.
static bool IsArchiveItself(const char *path, int base, const struct stat &info)
{
	const ArchivePlace *place = archive_place;
	if (place == nullptr || info.st_dev != place->file.st_dev ||
	    info.st_ino != place->file.st_ino)
		return false;
	// Standard output is the archive by whatever name it has.
	if (place->name == nullptr)
		return true;
	if (std::strcmp(path + base, place->name) != 0)
		return false;
	auto *parent = static_cast<char *>(SafeMalloc(static_cast<std::size_t>(base) + 1));
	std::memcpy(parent, path, static_cast<std::size_t>(base));
	struct stat directory;
	bool same = stat(parent, &directory) == 0 && directory.st_dev == place->directory.st_dev &&
	            directory.st_ino == place->directory.st_ino;
	std::free(parent);
	return same;
}

// Leaves out the entry just looked at, and what is below it when it is a
// directory.
static int LeaveOut(int type)
{
	if (type != FTW_D)
		return 0;
	skipped_length = BoundedCopy(skipped_directory, walk_path, sizeof(skipped_directory));
#ifdef FTW_ACTIONRETVAL
	return FTW_SKIP_SUBTREE;
#else
	return 0;
#endif
}

// Looks at one entry of the tree. Links and special files are problems:
// they are never dropped unsaid.
static int LookAt(const char *path, const struct stat *info, int type, FTW *place)
{
	const char *relative = path + tree_length;
	while (*relative == '/')
		relative++;
	if (BoundedCopy(walk_path, relative, sizeof(walk_path)) >= sizeof(walk_path)) {
		Refuse("path too long");
		return LeaveOut(type);
	}
	if (place->level == 0 && type != FTW_D)
		ErrorExit("Cannot pack %s/: %s", named_tree, std::strerror(ENOTDIR));
	if (BelowSkipped(walk_path))
		return 0;
	if (place->level > 0 && Excluded(path + place->base)) {
		excluded_count++;
		return LeaveOut(type);
	}
	switch (type) {
	case FTW_D: return 0;
	case FTW_DNR:
	case FTW_NS: Refuse(std::strerror(errno)); return 0;
	case FTW_SL:
	case FTW_SLN:
		Refuse("a symbolic link; links are not followed (replace it with a copy)");
		return 0;
	default: break;
	}
	if (!S_ISREG(info->st_mode)) {
		Refuse("not a regular file or directory");
		return 0;
	}
	if (IsArchiveItself(path, place->base, *info)) {
		if (archive_place->name == nullptr)
			Tell("Left out", "it is standard output, where the archive goes");
		return 0;
	}
	// A second name of the archive's file is not the archive: left out it
	// would be lost without a word.
	if (archive_place != nullptr && info->st_dev == archive_place->file.st_dev &&
	    info->st_ino == archive_place->file.st_ino) {
		Refuse("the same file as the archive (a hard link to it)");
		return 0;
	}
	if (IsTempFileName(path + place->base)) {
		Tell("Left out", "a temporary file left by a run that was cut short");
		return 0;
	}
	const char *problem = CheckMemberName(walk_path);
	std::size_t length = std::strlen(walk_path);
	if (problem != nullptr && length > PACK_NAME_LENGTH) {
		// The length is what tells how much to shorten.
		char reason[128];
		(void)FormatBounded(reason, sizeof(reason), "%s (it has %zu)", problem, length);
		Refuse(reason);
	} else if (problem != nullptr) {
		Refuse(problem);
	} else {
		AddSource(info->st_size);
	}
	return 0;
}

void CollectPackSources(const char *path, const ArchivePlace *archive, const char *const *excludes,
                        int exclude_count, PackSources *sources, int *excluded)
{
	found = sources;
	int already = sources->count;
	named_tree = path;
	tree_length = std::strlen(path);
	archive_place = archive;
	exclude_patterns = excludes;
	exclude_pattern_count = exclude_count;
	excluded_count = 0;
	skipped_length = 0;
	problem_count = 0;
	walk_path[0] = 0;
	// The user named the tree, so a link there is followed: the slash
	// makes the walk start at the directory it names.
	static char start[PATH_SIZE];
	if (FormatBounded(start, sizeof(start), "%s/", path) >= static_cast<int>(sizeof(start)))
		ErrorExit("Directory name too long: %.64s...", path);
#ifdef FTW_ACTIONRETVAL
	const int flags = FTW_PHYS | FTW_ACTIONRETVAL;
#else
	const int flags = FTW_PHYS;
#endif
	if (nftw(start, LookAt, WALK_OPEN_DIRECTORIES, flags) != 0)
		ErrorExit("Unable to open directory %s: %s", path, std::strerror(errno));
	if (problem_count > 0)
		ErrorExit("No archive written: %d %s in %s.", problem_count,
		          problem_count == 1 ? "problem" : "problems", path);
	SortAddedPackSources(sources->items, already, sources->count);
	*excluded = excluded_count;
}

std::int64_t PackArchiveLength(const PackSource *members, int count)
{
	std::int64_t total = PACK_HEADER_LENGTH;
	for (int i = 0; i < count && total <= INT32_MAX; i++)
		total += PACK_ENTRY_LENGTH + std::int64_t{members[i].length};
	return total;
}
