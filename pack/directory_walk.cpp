// Walking the directory for the tools, which end on a failed read.
#include "pack.h"
#include "util.h"

void DirectoryReadFailed(const PackArchive *archive)
{
	ErrorExit("Unable to read the directory of %s", archive->file_name);
}

PackDirectoryReader *PackWalkReader()
{
	static PackDirectoryReader reader;
	return &reader;
}

PackEntry ReadPackEntryOrDie(const PackArchive *archive, std::int32_t index)
{
	PackEntry entry;
	if (ReadPackEntry(archive, index, &entry) != 0)
		DirectoryReadFailed(archive);
	return entry;
}
