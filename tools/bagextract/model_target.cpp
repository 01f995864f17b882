// The model of the target a test run carries extraction's steps out on: the
// real directories, looked at read only, with what the members before would
// have made. The kernel answers for what is real, and one place here for
// what the run would make (a directory's mode less the umask).
//
// What earlier members make is remembered only where a later member's way
// depends on it: the crossings (a file of one member where another needs a
// directory), the directories the target's own path makes, and the
// directory just made, which the walk opens next. Anywhere else a directory
// made before is missing again and made again, with the same outcome.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "bagextract.h"
#include "target_calls.h"
#include "util.h"

// Room for a default access list, as large as an extended attribute may be.
constexpr std::size_t DEFAULT_LIST_SIZE = 65536;

// A directory of the model, as a handle gives it.
struct ModelDirectory {
	// A real directory: this one, or the deepest real one on the way.
	int real;
	bool owns_real;
	bool used;
	// Below the target, the way starts at path[way_at]: the crossings
	// apply.
	bool below_target;
	std::size_t way_at;
	// Below `real`: the length of the way to this directory (0 for `real`
	// itself), and where its part still to be made starts (`length` for
	// none).
	std::size_t length;
	std::size_t made_at;
	// The deepest real directory on the way, or this one when real.
	struct stat info;
	// Answers of access(2) by what was asked (R_OK, W_OK, X_OK bits):
	// 0 not asked, -1 allowed, else the refusal's errno.
	int access[8];
	// The way itself, last: only what it uses is copied.
	char path[PATH_SIZE];
};

// Copies the directory and as much of its way as it uses.
static void Copy(ModelDirectory *copy, const ModelDirectory &directory)
{
	std::memcpy(static_cast<void *>(copy), &directory,
	            offsetof(ModelDirectory, path) + directory.length + 1);
}

// The user the program runs as, asked once. (A plain variable, not a
// static initialized at its first use, whose guard would bring the C++
// runtime's exception support into the program.)
static uid_t running_user;
static bool user_known;

static uid_t User()
{
	if (!user_known) {
		running_user = geteuid();
		user_known = true;
	}
	return running_user;
}

// Handles start far above any descriptor; a few are open at a time.
constexpr int HANDLE_BASE = 1 << 24;
constexpr int HANDLE_COUNT = 16;
static ModelDirectory handles[HANDLE_COUNT];
// The current directory, where a relative target's path starts.
static ModelDirectory current;

// A directory the target's path makes: below the real one of `device` and
// `inode`, at `path`.
struct MadeDirectory {
	dev_t device;
	ino_t inode;
	char *path;
};
// The directories the target's path makes, which every member's way
// meets again.
static MadeDirectory *path_made;
static std::size_t path_made_count, path_made_capacity;
// The directory made last by a member's way, which it opens next.
static MadeDirectory made_last = {0, 0, nullptr};

// True when the run would make the directory: its way has a part below
// the deepest real directory.
static bool ToBeMade(const ModelDirectory &directory)
{
	return directory.made_at < directory.length;
}

// The owner's entry of the default access list of the real directory
// `name` in `directory` (R_OK, W_OK and X_OK bits), or -1 for none: a
// directory made below it gets that list, and its owner what the entry
// gives, whatever the umask.
static int DefaultListOwner(int directory, const char *name)
{
	// Looked at through a descriptor that only names it: it may be one
	// the user cannot read.
	int real = openat(directory, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
	if (real == -1)
		return -1;
	char path[PATH_SIZE];
	static unsigned char list[DEFAULT_LIST_SIZE];
	ssize_t length = FormatBounded(path, sizeof(path), "/proc/self/fd/%d", real) > 0
	                     ? getxattr(path, "system.posix_acl_default", list, sizeof(list))
	                     : -1;
	(void)close(real);
	// The kernel's form: a version of 4 bytes, then entries of a tag and
	// permissions of 2 bytes each and an id of 4, little-endian.
	constexpr unsigned USER_OBJECT = 1;
	for (ssize_t at = 4; at + 8 <= length; at += 8)
		if ((list[at] | list[at + 1] << 8) == USER_OBJECT)
			return list[at + 2] & 7;
	return -1;
}

// What the user may do (R_OK, W_OK, X_OK) in a directory the run makes
// below `directory`'s deepest real one: the default access list there
// says, else the mode less the umask; anything for the superuser. Asked
// again only for another real directory.
static bool AllowedWhereMade(const ModelDirectory &directory, int what)
{
	static int allowed = -1;
	static dev_t device;
	static ino_t inode;
	if (User() == 0)
		return true;
	if (allowed == -1 || device != directory.info.st_dev || inode != directory.info.st_ino) {
		char real_part[PATH_SIZE] = ".";
		if (directory.made_at > 0)
			BoundedCopy(real_part, directory.path,
			            std::min(sizeof(real_part), directory.made_at + 1));
		allowed = DefaultListOwner(directory.real, real_part);
		if (allowed == -1) {
			mode_t mask = umask(0);
			(void)umask(mask);
			allowed = static_cast<int>((NEW_DIRECTORY_MODE & ~mask) >> 6);
		}
		device = directory.info.st_dev;
		inode = directory.info.st_ino;
	}
	return (allowed & what) == what;
}

// True when the user may do `what` in the directory; errno when not. The
// program is never set-user-ID: the real user's access is the one that
// counts, asked with no flags, which every C library takes.
static bool Allows(ModelDirectory &directory, int what)
{
	int &answer = directory.access[what];
	if (answer == 0) {
		bool allowed =
		    ToBeMade(directory)
		        ? AllowedWhereMade(directory, what)
		        : faccessat(directory.real, directory.length > 0 ? directory.path : ".",
		                    what, 0) == 0;
		answer = allowed ? -1 : ToBeMade(directory) ? EACCES : errno;
	}
	if (answer != -1)
		errno = answer;
	return answer == -1;
}

static ModelDirectory *Directory(int handle)
{
	if (handle == AT_FDCWD) {
		if (!current.used) {
			current = ModelDirectory{};
			current.used = true;
			current.real = AT_FDCWD;
			(void)fstatat(AT_FDCWD, "", &current.info, AT_EMPTY_PATH);
		}
		return &current;
	}
	return &handles[handle - HANDLE_BASE];
}

// A handle for a copy of `directory`, which closes its real directory when
// it `owns` it; -1 (EMFILE) when all are in use.
static int NewHandle(const ModelDirectory &directory, bool owns)
{
	for (int slot = 0; slot < HANDLE_COUNT; slot++) {
		if (handles[slot].used)
			continue;
		Copy(&handles[slot], directory);
		handles[slot].used = true;
		handles[slot].owns_real = owns;
		return HANDLE_BASE + slot;
	}
	if (owns)
		(void)close(directory.real);
	errno = EMFILE;
	return -1;
}

// `directory` with `name` added to its way, in `child`: made from where
// its parent's made part starts, or from here, until found real.
static void Descend(const ModelDirectory &directory, const char *name, ModelDirectory *child)
{
	Copy(child, directory);
	std::memset(child->access, 0, sizeof(child->access));
	if (!ToBeMade(directory))
		child->made_at = directory.length;
	if (child->length > 0)
		child->path[child->length++] = '/';
	child->length +=
	    BoundedCopy(child->path + child->length, name, sizeof(child->path) - child->length);
}

// The part of the way still to be made, below the deepest real directory:
// what a made directory is known by.
static const char *PartToMake(const ModelDirectory &directory)
{
	return directory.path + (directory.made_at == 0 ? 0 : directory.made_at + 1);
}

// Whether the target folds case, asked once it is opened: its names are
// then alike whatever their case.
static bool target_folds;

// True when `known` is the directory, made by the run.
static bool SameMadeDirectory(const MadeDirectory &known, const ModelDirectory &directory)
{
	const char *path = PartToMake(directory);
	return known.path != nullptr && known.device == directory.info.st_dev &&
	       known.inode == directory.info.st_ino &&
	       (target_folds ? NoCaseCompare(known.path, path) : std::strcmp(known.path, path)) ==
	           0;
}

// True when the target's path makes the directory.
static bool MadeByTargetPath(const ModelDirectory &directory)
{
	for (std::size_t i = 0; i < path_made_count; i++)
		if (SameMadeDirectory(path_made[i], directory))
			return true;
	return false;
}

static bool Dots(const char *name)
{
	return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// What the directory holds at `name`: 0 with `info`, else the errno of
// looking (ENOENT: nothing). Sets `child` to the directory it would be.
static int Look(ModelDirectory &directory, const char *name, struct stat *info,
                ModelDirectory *child)
{
	Descend(directory, name, child);
	if (!Allows(directory, X_OK))
		return errno;
	// What the run makes: a directory of the mode it gets, or a file.
	*info = directory.info;
	if (ToBeMade(directory) || !Dots(name)) {
		info->st_mode = S_IFDIR | NEW_DIRECTORY_MODE;
		info->st_uid = User();
	}
	if (Dots(name))
		return 0;
	CrossingState *crossing =
	    directory.below_target
	        ? FindCrossing(child->path + child->way_at, child->length - child->way_at)
	        : nullptr;
	if (crossing != nullptr && *crossing == CrossingState::REGULAR)
		info->st_mode = S_IFREG | NEW_FILE_MODE;
	if ((crossing != nullptr && *crossing != CrossingState::UNTOUCHED) ||
	    SameMadeDirectory(made_last, *child) || MadeByTargetPath(*child))
		return 0;
	if (ToBeMade(directory))
		return ENOENT;
	if (fstatat(directory.real, child->path, info, AT_SYMLINK_NOFOLLOW) != 0)
		return errno;
	child->made_at = child->length;
	child->info = *info;
	return 0;
}

static int ModelStatusAt(int handle, const char *name, struct stat *info, int flags)
{
	ModelDirectory *directory = Directory(handle);
	ModelDirectory child;
	// The target's path follows links: the kernel does where it is real.
	if (flags == 0 && !ToBeMade(*directory) && !directory->below_target) {
		Descend(*directory, name, &child);
		if (!MadeByTargetPath(child))
			return fstatat(directory->real, child.path, info, 0);
	}
	errno = Look(*directory, name, info, &child);
	return errno == 0 ? 0 : -1;
}

// Opens a directory of the model. Outside the target, a real directory is
// opened by the kernel, read only or not read at all, following links as
// the target's path does; one the run makes is read where its mode
// allows; below the target, no link is followed.
static int Open(int handle, const char *name, int flags, bool target)
{
	ModelDirectory *directory = Directory(handle);
	ModelDirectory child;
	Copy(&child, *directory);
	bool outside = !directory->below_target;
	// What the kernel opens where the directory is real.
	const char *real_name = name;
	if (Dots(name) && (ToBeMade(*directory) || !outside)) {
		if (!Allows(*directory, X_OK))
			return -1;
		if (name[1] == '.') {
			// Back up the made part, which the path led through.
			char *slash = std::strrchr(child.path, '/');
			child.length =
			    slash != nullptr ? static_cast<std::size_t>(slash - child.path) : 0;
			child.path[child.length] = 0;
			std::memset(child.access, 0, sizeof(child.access));
			real_name = ".";
		}
	} else if (!Dots(name)) {
		struct stat info {
		};
		int error = Look(*directory, name, &info, &child);
		if (error != 0) {
			errno = error;
			return -1;
		}
		if (!outside || ToBeMade(child)) {
			errno = S_ISLNK(info.st_mode) ? ELOOP : ENOTDIR;
			if (!S_ISDIR(info.st_mode))
				return -1;
		}
	}
	bool owns = outside && child.real != AT_FDCWD;
	if (outside && !ToBeMade(child)) {
		owns = true;
		child = ModelDirectory{};
		child.real = openat(directory->real, real_name, flags | O_CLOEXEC);
		if (child.real == -1)
			return -1;
		if (fstat(child.real, &child.info) != 0) {
			(void)close(child.real);
			return -1;
		}
	} else if ((flags & O_PATH) == 0 && !Allows(child, R_OK)) {
		return -1;
	} else if (owns) {
		// Its real directory stays when the one it came from is closed.
		child.real = fcntl(directory->real, F_DUPFD_CLOEXEC, 0);
		if (child.real == -1)
			return -1;
	}
	if (target) {
		child.below_target = true;
		child.way_at = child.length > 0 ? child.length + 1 : 0;
	}
	return NewHandle(child, owns);
}

static int ModelOpenAt(int handle, const char *name, int flags)
{
	return Open(handle, name, flags, false);
}

static int ModelOpenTarget(int handle, const char *name)
{
	int target = Open(handle, name, O_RDONLY | O_DIRECTORY, true);
	if (target == -1)
		return -1;
	// Asked of the deepest real directory on its way.
	const ModelDirectory &opened = *Directory(target);
	char real_part[PATH_SIZE] = ".";
	if (opened.made_at > 0)
		BoundedCopy(real_part, opened.path,
		            std::min(sizeof(real_part), opened.made_at + 1));
	int real = openat(opened.real, real_part, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	target_folds = real != -1 && FoldsCase(real);
	CrossingsFoldCase(target_folds);
	if (real != -1)
		(void)close(real);
	return target;
}

// What the run wrote is not there: a twin in case reaches the file its
// twin was written to where the target folds case.
static std::int32_t ModelWrittenAs(int, const char *, const PackArchive *, std::int32_t index,
                                   const struct stat *)
{
	return target_folds ? WrittenCaseTwin(index) : -1;
}

static int ModelMakeDirectoryAt(int handle, const char *name, mode_t)
{
	ModelDirectory *directory = Directory(handle);
	ModelDirectory child;
	struct stat info {
	};
	int error = Look(*directory, name, &info, &child);
	if (error != ENOENT) {
		errno = error == 0 ? EEXIST : error;
		return -1;
	}
	if (!Allows(*directory, W_OK | X_OK))
		return -1;
	MadeDirectory known = {child.info.st_dev, child.info.st_ino,
	                       const_cast<char *>(PartToMake(child))};
	if (directory->below_target) {
		CrossingState *crossing =
		    FindCrossing(child.path + child.way_at, child.length - child.way_at);
		if (crossing != nullptr)
			*crossing = CrossingState::DIRECTORY;
		std::free(made_last.path);
		made_last = known;
		made_last.path = SafeStrdup(known.path);
		return 0;
	}
	path_made = static_cast<MadeDirectory *>(
	    RoomForOne(path_made, path_made_count, &path_made_capacity, sizeof(*path_made)));
	path_made[path_made_count] = known;
	path_made[path_made_count++].path = SafeStrdup(known.path);
	return 0;
}

static int ModelClose(int handle)
{
	ModelDirectory *directory = Directory(handle);
	if (directory->owns_real)
		(void)close(directory->real);
	directory->used = false;
	return 0;
}

// True when the sticky bit of the real directory keeps the user from
// replacing what is there: only the owner of either, or the superuser, may.
static bool StickyRefuses(const ModelDirectory &directory, const struct stat &replaced)
{
	uid_t user = User();
	return (directory.info.st_mode & S_ISVTX) != 0 && user != 0 &&
	       directory.info.st_uid != user && replaced.st_uid != user;
}

static int ModelWriteMember(const FilePlace &place, const PackArchive *, const PackEntry &entry,
                            PlaceStep *failed)
{
	ModelDirectory *directory = Directory(place.directory);
	// The member is written beside its final name and put there.
	if (!Allows(*directory, W_OK | X_OK)) {
		*failed = PlaceStep::CREATE;
		return -1;
	}
	if (place.replaced != nullptr && !ToBeMade(*directory) &&
	    StickyRefuses(*directory, *place.replaced)) {
		*failed = PlaceStep::COMMIT;
		errno = EPERM;
		return -1;
	}
	CrossingState *crossing = FindCrossing(entry.name, std::strlen(entry.name));
	if (crossing != nullptr)
		*crossing = CrossingState::REGULAR;
	return 0;
}

const TargetCalls MODEL_TARGET = {
    {ModelOpenAt, ModelMakeDirectoryAt, ModelStatusAt, ModelClose},
    ModelOpenTarget,
    ModelWriteMember,
    ModelWrittenAs,
};
