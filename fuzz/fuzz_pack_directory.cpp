// Archive bytes through the streamed directory reader: every header either
// opens or is refused with a reason, and an opened archive's passes give
// the CRC and the entries that the bytes hold.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "little_endian.h"
#include "pack.h"
#include "util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	static char path[] = "/tmp/fuzz_pack.XXXXXX";
	static int file = mkstemp(path);
	if (file == -1 || ftruncate(file, 0) != 0 ||
	    pwrite(file, data, size, 0) != static_cast<ssize_t>(size))
		std::abort();

	static PackArchive archive;
	static char problem[PACK_PROBLEM_SIZE];
	PackOpen result = OpenPackArchive(OpenArchiveFile(path), path, &archive, problem);
	PackHeader header;
	PackHeaderVerdict verdict =
	    JudgePackHeader(data, size, static_cast<std::int64_t>(size), &header);
	if ((result == PackOpen::OPENED) != (verdict == PackHeaderVerdict::ARCHIVE) ||
	    (result == PackOpen::REFUSED && problem[0] == 0) || result == PackOpen::UNOPENED)
		std::abort();
	if (result != PackOpen::OPENED)
		return 0;

	// The passes read what lies in the data; the judge kept them inside it.
	std::uint16_t crc;
	if (PackDirectoryCrc(&archive, &crc) != 0)
		std::abort();
	std::int32_t offset = GetInt32LE(data + 4), length = GetInt32LE(data + 8);
	if (archive.entry_count > 0 &&
	    crc != CrcOfBlock(data + offset, static_cast<std::size_t>(length)))
		std::abort();
	static PackDirectoryReader reader;
	StartPackDirectory(&reader, &archive, false);
	std::int64_t index = 0;
	for (long got; (got = NextPackChunk(&reader)) != 0;) {
		if (got < 0 || got % PACK_ENTRY_LENGTH != 0)
			std::abort();
		for (long at = 0; at < got; at += PACK_ENTRY_LENGTH, index++) {
			PackEntry entry = PackEntryAt(reader.bytes + at);
			const std::uint8_t *raw = data + offset + index * PACK_ENTRY_LENGTH;
			if (std::strlen(entry.name) > PACK_NAME_LENGTH ||
			    std::strncmp(entry.name, reinterpret_cast<const char *>(raw),
			                 PACK_NAME_LENGTH) != 0 ||
			    entry.position != GetInt32LE(raw + 56) ||
			    entry.length != GetInt32LE(raw + 60))
				std::abort();
		}
	}
	if (index != archive.entry_count)
		std::abort();
	ClosePackArchive(&archive);
	return 0;
}
