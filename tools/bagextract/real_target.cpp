// The steps of extraction carried out on the file system.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "bagextract.h"
#include "target_calls.h"
#include "util.h"

static int OpenTargetDirectory(int directory, const char *name)
{
	return openat(directory, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Where a member's data lies in the archive.
struct MemberData {
	int archive;
	std::int64_t position;
	std::int64_t length;
};

bool archive_changed;

// Copies the member's data into the file. The archive may be written over
// in place meanwhile: what was copied must be one state of it, not a mix.
static int CopyMemberData(int file, void *context)
{
	const auto *data = static_cast<const MemberData *>(context);
	// An empty member reads nothing that could change.
	if (data->length == 0)
		return 0;
	struct stat before;
	if (fstat(data->archive, &before) != 0 ||
	    CopyFileRange(data->archive, data->position, file, data->length) != 0)
		return -1;
	archive_changed = !UnchangedSince(data->archive, before);
	return archive_changed ? -1 : 0;
}

static int WriteMember(const FilePlace &place, const PackArchive *archive, const PackEntry &entry,
                       PlaceStep *failed)
{
	MemberData data{fileno(archive->stream), entry.position, entry.length};
	archive_changed = false;
	return WriteFileInPlace(place, CopyMemberData, &data, failed);
}

// True when the directory `path` below `target` ("" for the target) lists
// `name` as it is written.
static bool Listed(int target, const char *path, const char *name)
{
	int copy = openat(target, *path != 0 ? path : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	DIR *listing = copy == -1 ? nullptr : fdopendir(copy);
	if (listing == nullptr) {
		if (copy != -1)
			(void)close(copy);
		// Nothing tells: the name is taken for a file of its own.
		return true;
	}
	bool listed = false;
	for (struct dirent *entry; !listed && (entry = readdir(listing)) != nullptr;)
		listed = std::strcmp(entry->d_name, name) == 0;
	(void)closedir(listing);
	return listed;
}

// True when the file system finds `name` (below `target`) at the file of
// `twin`, a name alike but for case, by folding: at the first part the two
// spell otherwise, both are found (the one written, and the other), and
// the directory does not list both as they are written, as it would two
// files of their own.
static bool FoundByFolding(int target, const char *name, const char *twin)
{
	std::size_t start = 0, end = 0;
	for (;; end++) {
		if (name[end] == '/' || name[end] == 0) {
			// Alike but for case, the two have their parts in one place.
			if (std::strncmp(name + start, twin + start, end - start) != 0)
				break;
			if (name[end] == 0)
				return false;
			start = end + 1;
		}
	}
	char directory[PACK_NAME_LENGTH + 1] = "";
	if (start > 0)
		BoundedCopy(directory, name, std::min(sizeof(directory), start));
	char part[PACK_NAME_LENGTH + 1];
	char twin_part[PACK_NAME_LENGTH + 1];
	BoundedCopy(part, name + start, std::min(sizeof(part), end - start + 1));
	BoundedCopy(twin_part, twin + start, std::min(sizeof(twin_part), end - start + 1));
	return !Listed(target, directory, part) || !Listed(target, directory, twin_part);
}

// The file system tells whether the file in the member's place is the one
// its case twin was written to: the same file, or the name found by
// folding case. (Where each name of a file gets a number of its own, as
// on FUSE, which may also show attributes kept from an earlier look, only
// the listings tell.) A file system found to fold is not listed again.
static std::int32_t WrittenAs(int target, const char *name, const PackArchive *archive,
                              std::int32_t index, const struct stat *existing)
{
	static dev_t folding_device;
	static bool folding_known;
	std::int32_t twin = WrittenCaseTwin(index);
	if (existing == nullptr || !S_ISREG(existing->st_mode) || twin == -1)
		return -1;
	char twin_name[PACK_NAME_LENGTH + 1];
	BoundedCopy(twin_name, PackNameAt(archive, twin), sizeof(twin_name));
	struct stat info;
	if (fstatat(target, twin_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
	    info.st_dev == existing->st_dev && info.st_ino == existing->st_ino)
		return twin;
	if (folding_known && folding_device == existing->st_dev)
		return twin;
	if (!FoundByFolding(target, name, twin_name))
		return -1;
	folding_known = true;
	folding_device = existing->st_dev;
	return twin;
}

const TargetCalls SYSTEM_TARGET = {SYSTEM_CALLS, OpenTargetDirectory, WriteMember, WrittenAs};
