// Reading a PACK archive's header and directory.
#include <algorithm>
#include <cstring>

#include "pack.h"
#include "util.h"

// Directory bytes are read this many at a time: a whole number of entries.
constexpr int DIRECTORY_CHUNK = 1024 * PACK_ENTRY_LENGTH;

static std::int32_t ReadInt32LE(const unsigned char *bytes)
{
	return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0]) |
	                                 static_cast<std::uint32_t>(bytes[1]) << 8 |
	                                 static_cast<std::uint32_t>(bytes[2]) << 16 |
	                                 static_cast<std::uint32_t>(bytes[3]) << 24);
}

// Ends the program unless the file opens with a complete PACK header.
static PackHeader ReadPackHeader(std::FILE *stream, const char *path)
{
	unsigned char bytes[PACK_HEADER_LENGTH];
	if (std::fread(bytes, 1, sizeof(bytes), stream) != sizeof(bytes) ||
	    std::memcmp(bytes, PACK_MAGIC, sizeof(PACK_MAGIC)) != 0)
		ErrorExit("%s is not a packfile.", path);
	PackHeader header;
	std::memcpy(header.magic, bytes, sizeof(header.magic));
	header.directory_offset = ReadInt32LE(bytes + 4);
	header.directory_length = ReadInt32LE(bytes + 8);
	return header;
}

static PackDirEntry ParseDirEntry(const unsigned char *bytes)
{
	PackDirEntry entry;
	std::memcpy(entry.name, bytes, PACK_NAME_LENGTH);
	entry.position = ReadInt32LE(bytes + PACK_NAME_LENGTH);
	entry.length = ReadInt32LE(bytes + PACK_NAME_LENGTH + 4);
	return entry;
}

// Loads `count` entries and the CRC of all `length` directory bytes. The
// directory is read a chunk at a time; bytes past the end of the file read
// as zero, as if the directory were there and empty.
static void LoadDirectory(PackArchive *archive, std::int32_t offset, std::int32_t length)
{
	static unsigned char chunk[DIRECTORY_CHUNK];
	// A failed seek or short read leaves zeros: the directory reads as empty.
	(void)std::fseek(archive->stream, offset, SEEK_SET);
	CrcStart(&archive->crc);
	std::int32_t index = 0;
	for (std::int64_t done = 0; done < length; done += DIRECTORY_CHUNK) {
		std::size_t size = static_cast<std::size_t>(
		    std::min<std::int64_t>(length - done, DIRECTORY_CHUNK));
		std::memset(chunk, 0, size);
		std::size_t ignored = std::fread(chunk, 1, size, archive->stream);
		(void)ignored;
		CrcAddBlock(chunk, &archive->crc, size);
		for (std::size_t at = 0; at + PACK_ENTRY_LENGTH <= size; at += PACK_ENTRY_LENGTH) {
			PackDirEntry raw = ParseDirEntry(chunk + at);
			PackEntry &entry = archive->entries[index++];
			std::size_t name_length = strnlen(raw.name, PACK_NAME_LENGTH);
			std::memcpy(entry.name, raw.name, name_length);
			entry.name[name_length] = 0;
			entry.position = raw.position;
			entry.length = raw.length;
		}
	}
	archive->crc = CrcResult(archive->crc);
}

PackArchive *ReadPackDirectory(const char *path)
{
	std::FILE *stream = std::fopen(path, "rb");
	if (stream == nullptr)
		return nullptr;
	PackHeader header = ReadPackHeader(stream, path);
	if (header.directory_length < 0 || header.directory_offset < 0)
		ErrorExit("Invalid packfile %s (dirlen: %i, dirofs: %i)", path,
		          header.directory_length, header.directory_offset);

	auto *archive = static_cast<PackArchive *>(SafeMalloc(sizeof(PackArchive)));
	BoundedCopy(archive->file_name, path, sizeof(archive->file_name));
	archive->stream = stream;
	archive->entry_count = header.directory_length / PACK_ENTRY_LENGTH;
	if (archive->entry_count == 0) {
		// A directory shorter than one entry is not read at all.
		archive->crc = 0;
		archive->entries = static_cast<PackEntry *>(SafeMalloc(sizeof(PackEntry)));
		return archive;
	}
	archive->entries = static_cast<PackEntry *>(
	    SafeMalloc(static_cast<std::size_t>(archive->entry_count) * sizeof(PackEntry)));
	LoadDirectory(archive, header.directory_offset, header.directory_length);
	return archive;
}
