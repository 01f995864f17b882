// The steps of extraction carried out on the file system.
#include <fcntl.h>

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

static int CopyMemberData(int file, void *context)
{
	const auto *data = static_cast<const MemberData *>(context);
	return CopyFileRange(data->archive, data->position, file, data->length);
}

static int WriteMember(const FilePlace &place, const PackArchive *archive, const PackEntry &entry,
                       PlaceStep *failed)
{
	MemberData data{fileno(archive->stream), entry.position, entry.length};
	return WriteFileInPlace(place, CopyMemberData, &data, failed);
}

const TargetCalls SYSTEM_TARGET = {SYSTEM_CALLS, OpenTargetDirectory, WriteMember};
