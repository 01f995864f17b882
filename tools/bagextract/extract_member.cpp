// Writing one member below the target directory, never outside it and never
// over a file unless asked to.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bagextract.h"
#include "util.h"

// The directory the members go below, opened when the first member is
// about to be written, and the last member directory opened in it (members
// usually come directory by directory).
static int target_directory = -1;
static int parent_directory = -1;
static char parent_path[PACK_NAME_LENGTH + 1];
static std::size_t parent_length;

// Creates the target directory and its parents when missing, then opens it.
// The user named it, so a link there is followed.
static void OpenTarget()
{
	static char path[PATH_SIZE];
	if (FormatBounded(path, sizeof(path), "%s/", target_path) >= static_cast<int>(sizeof(path)))
		ErrorExit("Directory name too long: %.64s...", target_path);
	MakePathDirs(path);
	target_directory = open(target_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (target_directory == -1)
		ErrorExit("Unable to open directory %s: %s", target_path, std::strerror(errno));
}

// Opens the directory that will hold the member, creating what is missing
// and following no link; -1 after reporting the member when it cannot.
static int OpenParent(const char *name, std::size_t length)
{
	if (parent_directory != -1 && length == parent_length &&
	    std::memcmp(name, parent_path, length) == 0)
		return parent_directory;
	if (parent_directory != -1)
		(void)close(parent_directory);
	parent_directory = -1;
	std::size_t failed = 0;
	int directory = OpenDirectoryBeneath(target_directory, name, length, true, &failed);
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

// A member whose file exists: left alone, a problem unless -k was given.
static void Existing(const char *name)
{
	if (!keep_existing) {
		Skip(name, "already exists (-f replaces it)");
		return;
	}
	files_kept++;
	char shown[PACK_NAME_LENGTH + 1];
	if (!quiet)
		std::printf("Kept %s: already exists\n", ShownName(name, shown));
}

// Where a member's data lies in the archive.
struct MemberData {
	int archive;
	std::int64_t position;
	std::int64_t length;
};

static int CopyMemberData(int file, void *context)
{
	const auto *data = static_cast<const MemberData *>(context);
	return CopyFileRange(data->archive, data->position, file, data->length);
}

void ExtractMember(const PackArchive *archive, const PackEntry &entry)
{
	if (target_directory == -1)
		OpenTarget();
	const char *slash = std::strrchr(entry.name, '/');
	std::size_t parent_size =
	    slash != nullptr ? static_cast<std::size_t>(slash - entry.name) : 0;
	const char *base = slash != nullptr ? slash + 1 : entry.name;
	int directory = OpenParent(entry.name, parent_size);
	if (directory == -1)
		return;
	// A directory in the member's place is no file to keep, nor one that
	// -f could replace: a problem whatever the options.
	struct stat existing;
	bool exists = fstatat(directory, base, &existing, AT_SYMLINK_NOFOLLOW) == 0;
	if (exists && S_ISDIR(existing.st_mode)) {
		Skip(entry.name, "a directory is in the way");
		return;
	}
	if (exists && !replace_existing) {
		Existing(entry.name);
		return;
	}
	MemberData data{fileno(archive->stream), entry.position, entry.length};
	// Without -f a file that appears there during the run is kept, as one
	// that was there at the check would be.
	FilePlace place{directory, base, exists ? &existing : nullptr, replace_existing};
	PlaceStep failed;
	if (WriteFileInPlace(place, CopyMemberData, &data, &failed) != 0) {
		int error = errno;
		if (failed == PlaceStep::CREATE)
			Skip(entry.name, "cannot create a file: %s", std::strerror(error));
		else if (failed == PlaceStep::ACCESS_LIST)
			Skip(entry.name,
			     "cannot give it the access list of the file it replaces: %s",
			     std::strerror(error));
		else if (failed != PlaceStep::COMMIT)
			Skip(entry.name, "write failed: %s", std::strerror(error));
		else if (error == EEXIST)
			Existing(entry.name);
		else if (error == EISDIR)
			Skip(entry.name, "a directory is in the way");
		else
			Skip(entry.name, "cannot put it in place: %s", std::strerror(error));
		return;
	}
	char shown[PACK_NAME_LENGTH + 1];
	if (!quiet)
		std::printf("%-56s%10d\n", ShownName(entry.name, shown), entry.length);
	files_done++;
	bytes_done += entry.length;
}
