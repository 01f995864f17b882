// Reading a PACK archive's header and directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// The length of the whole archive; the stream is left at its start. Members
// and the directory are found by seeking, so a stream that cannot be sought
// (a pipe) ends the program.
static std::int64_t SeekableLength(std::FILE *stream, const char *path)
{
	std::int64_t length = -1;
	if (fseeko(stream, 0, SEEK_END) == 0)
		length = ftello(stream);
	if (length < 0 || fseeko(stream, 0, SEEK_SET) != 0)
		ErrorExit("Unable to seek in %s: %s", path, std::strerror(errno));
	return length;
}

// Loads `count` entries and the CRC of all `length` directory bytes, a chunk
// at a time. The caller has checked that the directory lies inside the file,
// so a short read here is a read error.
static void LoadDirectory(PackArchive *archive, std::int32_t offset, std::int32_t length)
{
	static unsigned char chunk[DIRECTORY_CHUNK];
	if (std::fseek(archive->stream, offset, SEEK_SET) != 0)
		ErrorExit("Unable to seek in %s: %s", archive->file_name, std::strerror(errno));
	CrcStart(&archive->crc);
	std::int32_t index = 0;
	for (std::int64_t done = 0; done < length; done += DIRECTORY_CHUNK) {
		std::size_t size = static_cast<std::size_t>(
		    std::min<std::int64_t>(length - done, DIRECTORY_CHUNK));
		if (std::fread(chunk, 1, size, archive->stream) != size)
			ErrorExit("Unable to read the directory of %s", archive->file_name);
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
	// Without O_NONBLOCK, opening a named pipe that has no writer would wait
	// for ever; opened at once, it is refused below because it cannot be
	// sought. Regular files are read as usual.
	int file = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if (file == -1)
		return nullptr;
	(void)fcntl(file, F_SETFL, fcntl(file, F_GETFL) & ~O_NONBLOCK);
	std::FILE *stream = fdopen(file, "rb");
	if (stream == nullptr) {
		int error = errno;
		(void)close(file);
		errno = error;
		return nullptr;
	}
	std::int64_t file_length = SeekableLength(stream, path);
	PackHeader header = ReadPackHeader(stream, path);
	if (header.directory_length < 0 || header.directory_offset < 0)
		ErrorExit("Invalid packfile %s (dirlen: %i, dirofs: %i)", path,
		          header.directory_length, header.directory_offset);

	std::int32_t entry_count = header.directory_length / PACK_ENTRY_LENGTH;
	// Checked before anything is allocated for the directory: a damaged or
	// hostile header must not cost memory or list entries that are not there.
	std::int64_t directory_end =
	    static_cast<std::int64_t>(header.directory_offset) + header.directory_length;
	if (entry_count > 0 && directory_end > file_length)
		ErrorExit("Damaged packfile %s: directory at %i, %i bytes, runs past the end of "
		          "the file (%lld bytes)",
		          path, header.directory_offset, header.directory_length,
		          static_cast<long long>(file_length));

	auto *archive = static_cast<PackArchive *>(SafeMalloc(sizeof(PackArchive)));
	BoundedCopy(archive->file_name, path, sizeof(archive->file_name));
	archive->stream = stream;
	archive->file_length = file_length;
	archive->entry_count = entry_count;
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

bool IsPackArchive(int file)
{
	unsigned char bytes[PACK_HEADER_LENGTH];
	struct stat info;
	if (fstat(file, &info) != 0 || pread(file, bytes, sizeof(bytes), 0) != sizeof(bytes) ||
	    std::memcmp(bytes, PACK_MAGIC, sizeof(PACK_MAGIC)) != 0)
		return false;
	std::int32_t offset = ReadInt32LE(bytes + 4);
	std::int32_t length = ReadInt32LE(bytes + 8);
	return offset >= PACK_HEADER_LENGTH && length >= 0 &&
	       static_cast<std::int64_t>(offset) + length <= info.st_size;
}
