// The one flow of a member below the target: the target made and opened,
// the directories on the member's way, what is in its place, and its file,
// each refusal told with its reason. A real run carries the steps out on
// the file system, a test run on a model of the target (target_calls.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bagextract.h"
#include "target_calls.h"
#include "util.h"

// What carries the steps out, chosen by the mode.
static const TargetCalls *calls;

// The directory the members go below, opened when the first member is
// about to be written, and the last member directory opened in it (members
// usually come directory by directory).
static int target_directory = -1;
static int parent_directory = -1;
static char parent_path[PACK_NAME_LENGTH + 1];
static std::size_t parent_length;

// Makes the directory `component` in `directory`, as mkdir -p would: one
// that is there already is fine. `path` names it in the message that ends
// the program when it cannot.
static void MakeTargetStep(int directory, const char *component, const char *path)
{
	if (calls->walk.make_directory_at(directory, component, NEW_DIRECTORY_MODE) == 0)
		return;
	int error = errno;
	struct stat info;
	if (error == EEXIST && calls->walk.status_at(directory, component, &info, 0) != 0)
		error = errno;
	else if (error == EEXIST && S_ISDIR(info.st_mode))
		return;
	ErrorExit("Unable to create directory %s: %s", path, std::strerror(error));
}

// Makes the target and the directories above it where missing, then opens
// it. The user named it, so links on its path are followed, and ".." goes
// back up from where the path led.
static void OpenTarget()
{
	static char path[PATH_SIZE];
	static char parts[PATH_SIZE];
	if (FormatBounded(path, sizeof(path), "%s/", target_path) >= static_cast<int>(sizeof(path)))
		ErrorExit("Directory name too long: %.64s...", target_path);
	std::memcpy(parts, path, sizeof(parts));
	// The component made last, still to be looked into.
	const char *pending = nullptr;
	int directory = AT_FDCWD;
	// A path from the root takes its first component with the root
	// ("/srv"), so that the walk never opens "/" on its own (an emulator
	// that serves a system root of its own would give that one).
	std::size_t first = std::strspn(path, "/");
	if (first > 0 && path[first] == 0)
		pending = "/"; // the root itself
	for (std::size_t end = first, start = 0; path[end] != 0; end++) {
		if (path[end] != '/')
			continue;
		parts[end] = 0;
		const char *component = parts + start;
		bool empty = end == start;
		start = end + 1;
		if (empty)
			continue;
		path[end] = 0;
		if (pending != nullptr) {
			int next = calls->walk.open_at(directory, pending,
			                               O_PATH | O_DIRECTORY | O_CLOEXEC);
			if (next == -1)
				ErrorExit("Unable to create directory %s: %s", path,
				          std::strerror(errno));
			if (directory != AT_FDCWD)
				(void)calls->walk.close(directory);
			directory = next;
		}
		MakeTargetStep(directory, component, path);
		path[end] = '/';
		pending = component;
	}
	target_directory = calls->open_target(directory, pending);
	if (target_directory == -1)
		ErrorExit("Unable to open directory %s: %s", target_path, std::strerror(errno));
	if (directory != AT_FDCWD)
		(void)calls->walk.close(directory);
}

// Opens the directory that will hold the member, creating what is missing
// and following no link; -1 after reporting the member when it cannot.
static int OpenParent(const char *name, std::size_t length)
{
	if (parent_directory != -1 && length == parent_length &&
	    std::memcmp(name, parent_path, length) == 0)
		return parent_directory;
	if (parent_directory != -1)
		(void)calls->walk.close(parent_directory);
	parent_directory = -1;
	std::size_t failed = 0;
	int directory =
	    OpenDirectoryBeneath(target_directory, name, length, true, &failed, calls->walk);
	if (directory == -1) {
		// Nothing of the name done (0): the target itself cannot be
		// looked into.
		SkipDirectory(name, failed, errno);
		return -1;
	}
	std::memcpy(parent_path, name, length);
	parent_length = length;
	parent_directory = directory;
	return directory;
}

bool PlaceMember(const PackArchive *archive, const PackEntry &entry, std::int32_t index)
{
	if (target_directory == -1) {
		calls = mode == Mode::TEST ? &MODEL_TARGET : &SYSTEM_TARGET;
		OpenTarget();
	}
	const char *slash = std::strrchr(entry.name, '/');
	std::size_t parent_size =
	    slash != nullptr ? static_cast<std::size_t>(slash - entry.name) : 0;
	const char *base = slash != nullptr ? slash + 1 : entry.name;
	int directory = OpenParent(entry.name, parent_size);
	if (directory == -1)
		return false;
	// A directory in the member's place is no file to keep, nor one that
	// -f could replace: a problem whatever the options.
	struct stat existing;
	bool exists = calls->walk.status_at(directory, base, &existing, AT_SYMLINK_NOFOLLOW) == 0;
	if (exists && S_ISDIR(existing.st_mode)) {
		Skip(entry.name, "a directory is in the way");
		return false;
	}
	// Nor is a file an earlier member of this run wrote, whose name is this
	// one's but for case: two members never become one file, -f or not.
	std::int32_t twin = calls->written_as(target_directory, entry.name, archive, index,
	                                      exists ? &existing : nullptr);
	if (twin != -1) {
		char shown[PACK_NAME_LENGTH + 1];
		Skip(entry.name, "the same file as %s here",
		     ShownName(PackNameAt(archive, twin), shown, stderr));
		return false;
	}
	if (exists && !replace_existing) {
		KeepExisting(entry.name);
		return false;
	}
	// Without -f a file that appears there during the run is kept, as one
	// that was there at the check would be.
	FilePlace place{directory, base, exists ? &existing : nullptr, replace_existing};
	PlaceStep failed;
	if (calls->write_member(place, archive, entry, &failed) == 0) {
		NoteWritten(index);
		return true;
	}
	int error = errno;
	if (archive_changed)
		SkipBecause(entry.name, ARCHIVE_CHANGED_IN_COPY);
	else if (failed == PlaceStep::CREATE)
		Skip(entry.name, "cannot create a file: %s", std::strerror(error));
	else if (failed == PlaceStep::ACCESS_LIST)
		Skip(entry.name, "cannot give it the access list of the file it replaces: %s",
		     std::strerror(error));
	else if (failed != PlaceStep::COMMIT)
		Skip(entry.name, "write failed: %s", std::strerror(error));
	else if (error == EEXIST)
		KeepExisting(entry.name);
	else if (error == EISDIR)
		Skip(entry.name, "a directory is in the way");
	else
		Skip(entry.name, "cannot put it in place: %s", std::strerror(error));
	return false;
}
