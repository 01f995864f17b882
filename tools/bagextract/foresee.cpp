// A test run's judgement of each member: what extraction with the same
// options and target would do, found without writing anything.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bagextract.h"
#include "foresight.h"
#include "util.h"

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

bool ForeseeMember(const PackEntry &entry)
{
	static bool target_judged;
	if (!target_judged) {
		target_judged = true;
		JudgeTarget();
		struct stat info;
		if (target != -1 && fstat(target, &info) == 0)
			NoteOwner(0, info);
	}
	const char *name = entry.name;
	if (target_error != 0) {
		SkipDirectory(name, 0, target_error);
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
