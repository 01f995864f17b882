// Archive bytes through the directory reader. Headers that the reader turns
// into a fatal error are skipped, and directories are kept to a size a
// fuzzing run can hold in memory.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pack.h"

static std::int32_t Int32At(const std::uint8_t *bytes)
{
	std::uint32_t value = 0;
	for (int i = 3; i >= 0; i--)
		value = value << 8 | bytes[i];
	return static_cast<std::int32_t>(value);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	if (size < PACK_HEADER_LENGTH || std::memcmp(data, PACK_MAGIC, 4) != 0)
		return 0;
	std::int32_t offset = Int32At(data + 4), length = Int32At(data + 8);
	if (offset < 0 || length < 0 || length > (1 << 20))
		return 0;
	if (length >= PACK_ENTRY_LENGTH &&
	    static_cast<std::int64_t>(offset) + length > static_cast<std::int64_t>(size))
		return 0; // a directory past the end of the file is refused by design

	static char path[] = "/tmp/fuzz_pack.XXXXXX";
	static int file = mkstemp(path);
	if (file == -1 || ftruncate(file, 0) != 0 ||
	    pwrite(file, data, size, 0) != static_cast<ssize_t>(size))
		std::abort();

	PackArchive *archive = ReadPackDirectory(path);
	if (archive == nullptr)
		std::abort();
	for (int i = 0; i < archive->entry_count; i++)
		if (std::strlen(archive->entries[i].name) > PACK_NAME_LENGTH)
			std::abort();
	(void)std::fclose(archive->stream);
	std::free(archive->entries);
	std::free(archive);
	return 0;
}
