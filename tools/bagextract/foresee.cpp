// A test run's judgement of each member: what extraction with the same
// options and target would do, found without writing anything.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bagextract.h"
#include "terminal_text.h"
#include "util.h"

// What a path below the target is, or will be once the members before the
// current one are written.
enum class PathState : unsigned char { UNKNOWN, MISSING, DIRECTORY, REGULAR, LINK, OTHER, DENIED };

// A name that is one member's file and a directory above another member:
// the only paths where what earlier members wrote changes the judgement
// (everywhere else the target's own state tells). Known by the key of the
// member that has the name, in the keys' order, each with what the members
// before the current one made there.
static PackNameKey *crossing_keys;
static PathState *crossing_states;
static std::size_t crossing_count;
static const PackArchive *foreseen_archive;

// The target directory, opened when the first member is judged; -1 when it
// does not exist yet.
static int target = -1;
static bool target_judged;
// Why no member can be written below an existing target (0: none can't).
static int target_error;

// How many bytes the two names share at their start.
static std::size_t CommonLength(const char *one, const char *other)
{
	std::size_t length = 0;
	while (one[length] != 0 && one[length] == other[length])
		length++;
	return length;
}

// Which of the keys are crossed: a directory above another member has the
// name. A bit each.
static unsigned char *crossed;

static bool Crossed(std::size_t key)
{
	return (crossed[key / 8] >> (key % 8) & 1) != 0;
}

// Marks the key named by the first `length` bytes of `name`, if any.
static void MarkCrossed(const PackNameKey *keys, std::size_t count, const char *name,
                        std::size_t length)
{
	std::size_t found = FindNamedKey(foreseen_archive, keys, count, name, length);
	if (found < count)
		crossed[found / 8] =
		    static_cast<unsigned char>(crossed[found / 8] | 1u << (found % 8));
}

void PrepareForesight(const PackArchive *archive, PackNameSurvey &survey)
{
	const PackNameKey *keys = survey.keys;
	std::size_t count = survey.key_count;
	foreseen_archive = archive;
	// A bit per member that could be written while looking; what is kept
	// is the crossings, none in the usual archive.
	crossed = static_cast<unsigned char *>(SafeMalloc(count / 8 + 1));
	// Members come directory by directory: a directory the member before
	// has too was looked up for it.
	char before[PACK_NAME_LENGTH + 1] = "";
	ForEachPackEntry(archive, [&](const PackEntry &entry, std::int32_t index) {
		if (!SafeNameAt(survey, index))
			return;
		if (!allow_overlap)
			NoteData(archive, entry, index);
		std::size_t shared = CommonLength(before, entry.name);
		// Only directories past what the names share are looked up.
		const char *last = std::strrchr(entry.name, '/');
		for (std::size_t at = shared; last != nullptr && entry.name + at <= last; at++)
			if (entry.name[at] == '/')
				MarkCrossed(keys, count, entry.name, at);
		BoundedCopy(before, entry.name, sizeof(before));
	});
	std::size_t crossed_count = 0;
	for (std::size_t i = 0; i < count; i++)
		crossed_count += Crossed(i) ? 1 : 0;
	crossing_keys = static_cast<PackNameKey *>(SafeMalloc(crossed_count * sizeof(PackNameKey)));
	crossing_states = static_cast<PathState *>(SafeMalloc(crossed_count * sizeof(PathState)));
	for (std::size_t i = 0; i < count; i++)
		if (Crossed(i))
			crossing_keys[crossing_count++] = keys[i];
	std::free(crossed);
	std::free(survey.keys);
	survey.keys = nullptr;
	survey.key_count = 0;
}

// What the members before left at the crossing named by the first
// `length` bytes of `name`; nothing when those name none.
static PathState *FindCrossing(const char *name, std::size_t length)
{
	// Without crossings, no path needs its hash.
	if (crossing_count == 0)
		return nullptr;
	std::size_t found =
	    FindNamedKey(foreseen_archive, crossing_keys, crossing_count, name, length);
	return found < crossing_count ? &crossing_states[found] : nullptr;
}

// What the target held at each start of the name of the member before, by
// length (UNKNOWN where not looked at): a test run writes nothing, and
// members of one directory share the paths above them.
static char found_name[PACK_NAME_LENGTH + 1];
static PathState found[PACK_NAME_LENGTH + 1];
static int found_error[PACK_NAME_LENGTH + 1];
// What the user may do there, asked once per path as `found` is: by
// length, for reading and for adding names: NOT_ASKED, ALLOWED or the
// errno of the refusal.
constexpr int NOT_ASKED = 0;
constexpr int ALLOWED = -1;
static int access_found[2][PACK_NAME_LENGTH + 1];

// Who owns what was found at each start, and whether a directory there
// lets only the owners of its entries replace them (the sticky bit).
static uid_t found_owner[PACK_NAME_LENGTH + 1];
static bool found_sticky[PACK_NAME_LENGTH + 1];

static void NoteOwner(std::size_t length, const struct stat &info)
{
	found_owner[length] = info.st_uid;
	found_sticky[length] = S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0;
}

// What the user may do (R_OK, W_OK, X_OK) in a directory extraction makes:
// its mode less the umask says, or anything for the superuser.
static int made_access;

static int MadeDirectoryAccess()
{
	if (geteuid() == 0)
		return R_OK | W_OK | X_OK;
	mode_t mask = umask(0);
	(void)umask(mask);
	mode_t made_mode = NEW_DIRECTORY_MODE & ~mask;
	return ((made_mode & S_IRUSR) != 0 ? R_OK : 0) | ((made_mode & S_IWUSR) != 0 ? W_OK : 0) |
	       ((made_mode & S_IXUSR) != 0 ? X_OK : 0);
}

// True when a directory extraction makes lets the user do `what`; EACCES
// when not.
static bool MadeAllows(int what)
{
	if ((made_access & what) == what)
		return true;
	errno = EACCES;
	return false;
}

// The target's path as it is, without the directories still to make
// (which a ".." leaves again): what can be looked at before anything is.
static char real[4096];
static std::size_t real_length;
// Directories still to make at the end of the path so far.
static int made;

// Ends the program as making one directory of the target's path would:
// `path` up to it (as the message names it), `component` its last part.
static void JudgeTargetStep(const char *path, const char *component)
{
	if (component[0] == 0)
		return;
	bool up = std::strcmp(component, "..") == 0;
	bool name = !up && std::strcmp(component, ".") != 0;
	if (made > 0) {
		// Looked up in a directory just made, or made there.
		if (!MadeAllows(name ? W_OK | X_OK : X_OK))
			ErrorExit("Unable to create directory %s: %s", path, std::strerror(errno));
		made += up ? -1 : name ? 1 : 0;
		return;
	}
	std::size_t before = real_length;
	if (real_length > 0 && real[real_length - 1] != '/')
		real[real_length++] = '/';
	real_length += BoundedCopy(real + real_length, component, sizeof(real) - real_length);
	struct stat info;
	if (stat(real, &info) == 0) {
		if (!S_ISDIR(info.st_mode))
			ErrorExit("Unable to create directory %s: %s", path, std::strerror(EEXIST));
		return;
	}
	int error = errno;
	// A link to nowhere cannot be made into a directory.
	if (error != ENOENT || lstat(real, &info) == 0)
		ErrorExit("Unable to create directory %s: %s", path, std::strerror(error));
	// The first directory to make goes into the last that exists, which
	// must let the user add to it.
	real_length = before;
	real[real_length] = 0;
	if (faccessat(AT_FDCWD, real_length == 0 ? "." : real, W_OK | X_OK, 0) != 0)
		ErrorExit("Unable to create directory %s: %s", path, std::strerror(errno));
	made = 1;
}

// Ends the program as making the target would, or opens it when it is
// there; a target to make is opened by every member's way.
static void JudgeTarget()
{
	target_judged = true;
	made_access = MadeDirectoryAccess();
	static char path[sizeof(real)];
	if (FormatBounded(path, sizeof(path), "%s/", target_path) >= static_cast<int>(sizeof(path)))
		ErrorExit("Directory name too long: %.64s...", target_path);
	real_length = 0;
	if (path[0] == '/')
		real[real_length++] = '/';
	real[real_length] = 0;
	char *component = path + real_length;
	for (char *slash = component; *slash != 0; slash++) {
		if (*slash != '/')
			continue;
		*slash = 0;
		JudgeTargetStep(path, component);
		*slash = '/';
		component = slash + 1;
	}
	if (made > 0) {
		if (!MadeAllows(R_OK))
			ErrorExit("Unable to open directory %s: %s", target_path,
			          std::strerror(errno));
		if (!MadeAllows(X_OK))
			target_error = errno;
		return;
	}
	target = open(real_length == 0 ? "." : real, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (target == -1)
		ErrorExit("Unable to open directory %s: %s", target_path, std::strerror(errno));
	// Every member's way starts by looking into the target.
	if (faccessat(target, ".", X_OK, 0) != 0)
		target_error = errno;
	struct stat info;
	if (fstat(target, &info) == 0)
		NoteOwner(0, info);
}

// What the target holds at the first `length` bytes of `name`; for DENIED,
// why, in `error`.
static PathState StateFound(const char *name, std::size_t length, int *error)
{
	char path[PACK_NAME_LENGTH + 1];
	std::memcpy(path, name, length);
	path[length] = 0;
	// The directories above were found to be real directories, not links.
	struct stat info;
	if (fstatat(target, path, &info, AT_SYMLINK_NOFOLLOW) != 0) {
		*error = errno;
		return errno == ENOENT ? PathState::MISSING : PathState::DENIED;
	}
	NoteOwner(length, info);
	if (S_ISDIR(info.st_mode))
		return PathState::DIRECTORY;
	if (S_ISLNK(info.st_mode))
		return PathState::LINK;
	return S_ISREG(info.st_mode) ? PathState::REGULAR : PathState::OTHER;
}

// Keeps what was found at the starts the name shares with the one before.
static void KeepFoundFor(const char *name)
{
	std::size_t shared = CommonLength(found_name, name);
	// Beyond the name before, nothing was looked at.
	for (std::size_t length = shared + 1; length <= PACK_NAME_LENGTH; length++) {
		found[length] = PathState::UNKNOWN;
		access_found[0][length] = access_found[1][length] = NOT_ASKED;
		if (found_name[length - 1] == 0)
			break;
	}
	BoundedCopy(found_name + shared, name + shared, sizeof(found_name) - shared);
}

// The state of the first `length` bytes of the name below the target, as
// the members before this one leave it (`crossing`, when the path is one).
// `missing` says that a directory above does not exist yet; `on_disk`
// that the path was found in the target as it is. DENIED leaves errno.
static PathState StateOf(const PathState *crossing, const char *name, std::size_t length,
                         bool missing, bool *on_disk)
{
	*on_disk = false;
	if (crossing != nullptr && *crossing != PathState::UNKNOWN)
		return *crossing;
	if (missing || target == -1)
		return PathState::MISSING;
	if (found[length] == PathState::UNKNOWN)
		found[length] = StateFound(name, length, &found_error[length]);
	PathState state = found[length];
	if (state == PathState::DENIED)
		errno = found_error[length];
	*on_disk = state != PathState::MISSING && state != PathState::DENIED;
	return state;
}

// Records what a member leaves at a crossing.
static void Leave(PathState *crossing, PathState state)
{
	if (crossing != nullptr)
		*crossing = state;
}

// True when the user may do `what` (R_OK, or W_OK | X_OK) to the first
// `length` bytes of the name below the target (the target itself for 0);
// errno when not. The program is never set-user-ID, so the real user's
// access is the one that counts, asked with no flags, which every C
// library takes.
static bool Allowed(const char *name, std::size_t length, int what)
{
	int &answer = access_found[what == R_OK ? 0 : 1][length];
	if (answer == NOT_ASKED) {
		char path[PACK_NAME_LENGTH + 1] = ".";
		if (length > 0) {
			std::memcpy(path, name, length);
			path[length] = 0;
		}
		answer = faccessat(target, path, what, 0) == 0 ? ALLOWED : errno;
	}
	if (answer != ALLOWED)
		errno = answer;
	return answer == ALLOWED;
}

// True when the user may do `what` to the first `length` bytes of the
// name: where they are on disk, as the target says; else they are a
// directory extraction makes. errno when not.
static bool MayUse(const char *name, std::size_t length, bool on_disk, int what)
{
	return on_disk ? Allowed(name, length, what) : MadeAllows(what);
}

// True when the sticky bit of the directory at the first `parent_end`
// bytes of the name keeps the user from replacing what is at all of it:
// only the owner of either, or the superuser, may.
static bool StickyRefuses(std::size_t parent_end, std::size_t length)
{
	uid_t user = geteuid();
	return found_sticky[parent_end] && user != 0 && found_owner[parent_end] != user &&
	       found_owner[length] != user;
}

// Reports the member as extraction does a directory on its way it cannot
// use: the first `length` bytes of its name, or the target itself.
static void SkipDirectory(const char *name, std::size_t length, int error)
{
	char prefix[PACK_NAME_LENGTH + 1];
	std::memcpy(prefix, name, length);
	prefix[length] = 0;
	MakeTerminalSafeFor(stderr, prefix, length, false);
	if (error == ELOOP)
		Skip(name, "%s is a symbolic link, not followed", prefix);
	else
		Skip(name, "cannot use directory %s: %s", prefix, std::strerror(error));
}

bool ForeseeMember(const PackEntry &entry)
{
	if (!target_judged)
		JudgeTarget();
	const char *name = entry.name;
	if (target_error != 0) {
		char *shown = SafeStrdup(target_path);
		MakeTerminalSafeFor(stderr, shown, std::strlen(shown), false);
		Skip(name, "cannot use directory %s: %s", shown, std::strerror(target_error));
		std::free(shown);
		return false;
	}
	std::size_t length = std::strlen(name);
	KeepFoundFor(name);
	// The directories above, made where missing, never through a link.
	// Each found is opened (read), each made needs a directory that takes
	// new names (write and search).
	bool missing = false;
	bool on_disk = false;
	std::size_t parent_end = 0;
	bool parent_on_disk = target != -1;
	for (std::size_t end = 0; end < length; end++) {
		if (name[end] != '/')
			continue;
		PathState *crossing = FindCrossing(name, end);
		PathState state = StateOf(crossing, name, end, missing, &on_disk);
		if (state == PathState::DENIED) {
			SkipDirectory(name, end, errno);
			return false;
		}
		if (state == PathState::MISSING) {
			if (!MayUse(name, parent_end, parent_on_disk, W_OK | X_OK)) {
				SkipDirectory(name, end, errno);
				return false;
			}
			missing = true;
			parent_end = end;
			parent_on_disk = false;
			Leave(crossing, PathState::DIRECTORY);
			if (!MadeAllows(R_OK)) {
				SkipDirectory(name, end, errno);
				return false;
			}
			continue;
		}
		if (state == PathState::DIRECTORY) {
			if (!MayUse(name, end, on_disk, R_OK)) {
				SkipDirectory(name, end, errno);
				return false;
			}
			parent_end = end;
			parent_on_disk = on_disk;
			continue;
		}
		SkipDirectory(name, end, state == PathState::LINK ? ELOOP : ENOTDIR);
		return false;
	}
	PathState *crossing = FindCrossing(name, length);
	PathState state = StateOf(crossing, name, length, missing, &on_disk);
	if (state == PathState::DIRECTORY) {
		Skip(name, "a directory is in the way");
		return false;
	}
	// Not found where the directory cannot be searched: the file cannot
	// be made either.
	if (state == PathState::DENIED) {
		Skip(name, "cannot create a file: %s", std::strerror(errno));
		return false;
	}
	if (state != PathState::MISSING && !replace_existing) {
		if (!keep_existing) {
			Skip(name, "already exists (-f replaces it)");
			return false;
		}
		files_kept++;
		char shown[PACK_NAME_LENGTH + 1];
		if (!quiet) {
			BeforeOutput();
			std::printf("Would keep %s: already exists\n", ShownName(name, shown));
		}
		return false;
	}
	// The member is written beside its final name and renamed there.
	if (!MayUse(name, parent_end, parent_on_disk, W_OK | X_OK)) {
		Skip(name, "cannot create a file: %s", std::strerror(errno));
		return false;
	}
	if (on_disk && parent_on_disk && StickyRefuses(parent_end, length)) {
		Skip(name, "cannot put it in place: %s", std::strerror(EPERM));
		return false;
	}
	Leave(crossing, PathState::REGULAR);
	return true;
}
