// A test run's judgement of each member: what extraction with the same
// options and target would do, found without writing anything.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bagextract.h"
#include "terminal_text.h"
#include "util.h"

// What a path below the target is, or will be once the members before the
// current one are written.
enum class PathState : unsigned char { UNKNOWN, MISSING, DIRECTORY, REGULAR, LINK, OTHER };

// A name that is one member's file and a directory above another member:
// the only paths where what earlier members wrote changes the judgement
// (everywhere else the target's own state tells). Sorted as CompareNames
// sorts, with what the members before the current one made there.
struct Crossing {
	std::int32_t index; // a member with that name
	PathState state;
};
static Crossing *crossings;
static std::size_t crossing_count;
static const PackArchive *foreseen_archive;

// The target directory, opened when the first member is judged; -1 when it
// does not exist yet.
static int target = -1;
static bool target_judged;

// Byte order with '/' before every other byte, so that the names below a
// directory follow its own name at once: "a", "a/b", "a.txt".
static int CompareNames(const char *left, std::size_t left_length, const char *right,
                        std::size_t right_length)
{
	for (std::size_t i = 0; i < left_length && i < right_length; i++) {
		auto a = static_cast<unsigned char>(left[i]);
		auto b = static_cast<unsigned char>(right[i]);
		if (a == b)
			continue;
		if (a == '/' || b == '/')
			return a == '/' ? -1 : 1;
		return a < b ? -1 : 1;
	}
	return left_length < right_length ? -1 : (left_length > right_length ? 1 : 0);
}

static const char *NameOf(std::int32_t index)
{
	return foreseen_archive->entries[index].name;
}

static int CompareMembers(const void *a, const void *b)
{
	const char *left = NameOf(*static_cast<const std::int32_t *>(a));
	const char *right = NameOf(*static_cast<const std::int32_t *>(b));
	return CompareNames(left, std::strlen(left), right, std::strlen(right));
}

void PrepareForesight(const PackArchive *archive, const bool *repeated)
{
	foreseen_archive = archive;
	// Only names that could be written take part.
	auto takes_part = [archive, repeated](std::int32_t i) {
		return !repeated[i] && CheckMemberName(archive->entries[i].name) == nullptr;
	};
	std::size_t count = 0;
	for (std::int32_t i = 0; i < archive->entry_count; i++)
		count += takes_part(i) ? 1 : 0;
	auto *order = static_cast<std::int32_t *>(SafeMalloc((count + 1) * sizeof(std::int32_t)));
	count = 0;
	for (std::int32_t i = 0; i < archive->entry_count; i++)
		if (takes_part(i))
			order[count++] = i;
	std::qsort(order, count, sizeof(order[0]), CompareMembers);
	// A name is crossed when the next one in this order lies below it.
	crossings = static_cast<Crossing *>(SafeMalloc(sizeof(Crossing)));
	std::size_t capacity = 1;
	for (std::size_t i = 0; i + 1 < count; i++) {
		const char *name = NameOf(order[i]);
		std::size_t length = std::strlen(name);
		const char *next = NameOf(order[i + 1]);
		if (std::strncmp(name, next, length) != 0 || next[length] != '/')
			continue;
		if (crossing_count == capacity) {
			capacity *= 2;
			auto *grown =
			    static_cast<Crossing *>(SafeMalloc(capacity * sizeof(Crossing)));
			std::memcpy(grown, crossings, crossing_count * sizeof(Crossing));
			std::free(crossings);
			crossings = grown;
		}
		crossings[crossing_count++] = {order[i], PathState::UNKNOWN};
	}
	std::free(order);
}

// The crossing for the first `length` bytes of `name`, or nothing.
static Crossing *FindCrossing(const char *name, std::size_t length)
{
	std::size_t low = 0;
	std::size_t high = crossing_count;
	while (low < high) {
		std::size_t middle = low + (high - low) / 2;
		const char *other = NameOf(crossings[middle].index);
		int order = CompareNames(name, length, other, std::strlen(other));
		if (order == 0)
			return &crossings[middle];
		if (order < 0)
			high = middle;
		else
			low = middle + 1;
	}
	return nullptr;
}

// Ends the program as making the target would: a path in its way that is
// not a directory. A missing part is one extraction would create.
static void JudgeTarget()
{
	target_judged = true;
	static char path[4096];
	if (FormatBounded(path, sizeof(path), "%s/", target_path) >= static_cast<int>(sizeof(path)))
		ErrorExit("Directory name too long: %.64s...", target_path);
	for (char *slash = path + (path[0] == '/' ? 1 : 0); *slash != 0; slash++) {
		if (*slash != '/')
			continue;
		*slash = 0;
		struct stat info;
		if (stat(path, &info) != 0) {
			if (errno == ENOENT)
				return;
			ErrorExit("Unable to create directory %s: %s", path, std::strerror(errno));
		}
		if (!S_ISDIR(info.st_mode))
			ErrorExit("Unable to create directory %s: %s", path, std::strerror(EEXIST));
		*slash = '/';
	}
	target = open(target_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (target == -1)
		ErrorExit("Unable to open directory %s: %s", target_path, std::strerror(errno));
}

// The state of the first `length` bytes of the name below the target, as
// the members before this one leave it. `missing` says that a directory
// above does not exist yet.
static PathState StateOf(const char *name, std::size_t length, bool missing)
{
	Crossing *crossing = FindCrossing(name, length);
	if (crossing != nullptr && crossing->state != PathState::UNKNOWN)
		return crossing->state;
	if (missing || target == -1)
		return PathState::MISSING;
	char path[PACK_NAME_LENGTH + 1];
	std::memcpy(path, name, length);
	path[length] = 0;
	// The directories above were found to be real directories, not links.
	struct stat info;
	if (fstatat(target, path, &info, AT_SYMLINK_NOFOLLOW) != 0)
		return PathState::MISSING;
	if (S_ISDIR(info.st_mode))
		return PathState::DIRECTORY;
	if (S_ISLNK(info.st_mode))
		return PathState::LINK;
	return S_ISREG(info.st_mode) ? PathState::REGULAR : PathState::OTHER;
}

// Records what a member leaves at a crossing.
static void Leave(const char *name, std::size_t length, PathState state)
{
	Crossing *crossing = FindCrossing(name, length);
	if (crossing != nullptr)
		crossing->state = state;
}

bool ForeseeMember(const PackEntry &entry)
{
	if (!target_judged)
		JudgeTarget();
	const char *name = entry.name;
	std::size_t length = std::strlen(name);
	// The directories above, made where missing, never through a link.
	bool missing = false;
	for (std::size_t end = 0; end < length; end++) {
		if (name[end] != '/')
			continue;
		PathState state = StateOf(name, end, missing);
		if (state == PathState::MISSING) {
			missing = true;
			Leave(name, end, PathState::DIRECTORY);
			continue;
		}
		if (state == PathState::DIRECTORY)
			continue;
		char prefix[PACK_NAME_LENGTH + 1];
		std::memcpy(prefix, name, end);
		prefix[end] = 0;
		MakeTerminalSafeFor(stderr, prefix, end, false);
		if (state == PathState::LINK)
			Skip(name, "%s is a symbolic link, not followed", prefix);
		else
			Skip(name, "cannot use directory %s: %s", prefix, std::strerror(ENOTDIR));
		return false;
	}
	PathState state = StateOf(name, length, missing);
	if (state == PathState::DIRECTORY) {
		Skip(name, "a directory is in the way");
		return false;
	}
	if (state != PathState::MISSING && !replace_existing) {
		if (!keep_existing) {
			Skip(name, "already exists (-f replaces it)");
			return false;
		}
		files_kept++;
		char shown[PACK_NAME_LENGTH + 1];
		if (!quiet)
			std::printf("Would keep %s: already exists\n", ShownName(name, shown));
		return false;
	}
	Leave(name, length, PathState::REGULAR);
	return true;
}
