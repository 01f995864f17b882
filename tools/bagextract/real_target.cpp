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

const TargetCalls SYSTEM_TARGET = {SYSTEM_CALLS, OpenTargetDirectory, WriteMember};
