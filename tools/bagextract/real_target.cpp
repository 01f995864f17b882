// The steps of extraction carried out on the file system.
#include <fcntl.h>
#include <sys/stat.h>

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

// The file system tells whether the file in the member's place is the one
// its case twin was written to: the same file number, or, where each name
// of a file gets a number of its own (FUSE), the same size and times.
static std::int32_t WrittenAs(int target, const PackArchive *archive, std::int32_t index,
                              const struct stat *existing)
{
	if (existing == nullptr || !S_ISREG(existing->st_mode))
		return -1;
	std::int32_t twin = WrittenCaseTwin(index);
	struct stat info;
	if (twin == -1 ||
	    fstatat(target, PackNameAt(archive, twin), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
	    info.st_dev != existing->st_dev)
		return -1;
	auto same_time = [](const struct timespec &one, const struct timespec &other) {
		return one.tv_sec == other.tv_sec && one.tv_nsec == other.tv_nsec;
	};
	bool same =
	    info.st_ino == existing->st_ino ||
	    (info.st_size == existing->st_size && same_time(info.st_mtim, existing->st_mtim) &&
	     same_time(info.st_ctim, existing->st_ctim));
	return same ? twin : -1;
}

const TargetCalls SYSTEM_TARGET = {SYSTEM_CALLS, OpenTargetDirectory, WriteMember, WrittenAs};
