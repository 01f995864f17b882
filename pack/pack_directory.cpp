// Reading a PACK archive's header and, a chunk at a time, its directory.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "format_bounded.h"
#include "little_endian.h"
#include "pack.h"
#include "util.h"

PackHeaderVerdict JudgePackHeader(const unsigned char *bytes, std::size_t available,
                                  std::int64_t file_length, PackHeader *header)
{
	*header = PackHeader{};
	if (available < PACK_HEADER_LENGTH ||
	    std::memcmp(bytes, PACK_MAGIC, sizeof(PACK_MAGIC)) != 0)
		return PackHeaderVerdict::NOT_PACK;
	std::memcpy(header->magic, bytes, sizeof(header->magic));
	header->directory_offset = GetInt32LE(bytes + 4);
	header->directory_length = GetInt32LE(bytes + 8);
	if (header->directory_length < 0 || header->directory_offset < 0)
		return PackHeaderVerdict::INVALID;
	if (header->directory_offset < PACK_HEADER_LENGTH)
		return PackHeaderVerdict::IN_THE_HEADER;
	// A directory shorter than one entry is never read, so it may lie
	// anywhere; entries past the end of the file are damage, not zeros.
	std::int64_t end =
	    static_cast<std::int64_t>(header->directory_offset) + header->directory_length;
	if (header->directory_length >= PACK_ENTRY_LENGTH && end > file_length)
		return PackHeaderVerdict::PAST_THE_END;
	return PackHeaderVerdict::ARCHIVE;
}

// Reads `count` bytes at `offset`, going on after a short read; -1 with
// errno on failure, and on the end of the file (EIO: it was shorter than
// its header said, so it changed under us).
static int ReadAt(int file, unsigned char *bytes, std::size_t count, std::int64_t offset)
{
	while (count > 0) {
		ssize_t got = pread(file, bytes, count, offset);
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0) {
			if (got == 0)
				errno = EIO;
			return -1;
		}
		bytes += got;
		count -= static_cast<std::size_t>(got);
		offset += got;
	}
	return 0;
}

// Opened without O_NONBLOCK, a named pipe with no writer would wait for
// ever; opened at once, it is refused because it cannot be sought.
int OpenArchiveFile(const char *path)
{
	int file = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if (file != -1)
		(void)fcntl(file, F_SETFL, fcntl(file, F_GETFL) & ~O_NONBLOCK);
	return file;
}

// Judges the header of the open `file`, named `path` in the message.
static PackOpen JudgeFile(int file, const char *path, PackArchive *archive,
                          char (&problem)[PACK_PROBLEM_SIZE])
{
	// Members and the directory are found by offset: a file that cannot be
	// sought (a pipe) is refused.
	// Measured by seeking, back to where it was: a descriptor the caller
	// passed on may be shared with others who read it in turn.
	off_t here = lseek(file, 0, SEEK_CUR);
	off_t length = here < 0 ? here : lseek(file, 0, SEEK_END);
	if (length >= 0 && lseek(file, here, SEEK_SET) < 0)
		length = -1;
	if (length < 0) {
		(void)FormatBounded(problem, sizeof(problem), "Unable to seek in %s: %s", path,
		                    std::strerror(errno));
		return PackOpen::REFUSED;
	}
	unsigned char bytes[PACK_HEADER_LENGTH];
	ssize_t got = pread(file, bytes, sizeof(bytes), 0);
	PackHeader header;
	switch (
	    JudgePackHeader(bytes, got > 0 ? static_cast<std::size_t>(got) : 0, length, &header)) {
	case PackHeaderVerdict::NOT_PACK:
		(void)FormatBounded(problem, sizeof(problem), "%s is not a packfile.", path);
		return PackOpen::REFUSED;
	case PackHeaderVerdict::INVALID:
		(void)FormatBounded(problem, sizeof(problem),
		                    "Invalid packfile %s (dirlen: %i, dirofs: %i)", path,
		                    header.directory_length, header.directory_offset);
		return PackOpen::REFUSED;
	case PackHeaderVerdict::IN_THE_HEADER:
		(void)FormatBounded(problem, sizeof(problem),
		                    "Damaged packfile %s: directory at %i, %i bytes, starts inside "
		                    "the header",
		                    path, header.directory_offset, header.directory_length);
		return PackOpen::REFUSED;
	case PackHeaderVerdict::PAST_THE_END:
		(void)FormatBounded(
		    problem, sizeof(problem),
		    "Damaged packfile %s: directory at %i, %i bytes, runs past the end "
		    "of the file (%lld bytes)",
		    path, header.directory_offset, header.directory_length,
		    static_cast<long long>(length));
		return PackOpen::REFUSED;
	case PackHeaderVerdict::ARCHIVE: break;
	}
	archive->file_length = length;
	archive->directory_offset = header.directory_offset;
	archive->directory_length = header.directory_length;
	archive->entry_count = header.directory_length / PACK_ENTRY_LENGTH;
	return PackOpen::OPENED;
}

PackOpen OpenPackArchive(int file, const char *name, PackArchive *archive,
                         char (&problem)[PACK_PROBLEM_SIZE])
{
	*archive = PackArchive{};
	problem[0] = 0;
	if (file == -1)
		return PackOpen::UNOPENED;
	PackOpen result = JudgeFile(file, name, archive, problem);
	std::FILE *stream = result == PackOpen::OPENED ? fdopen(file, "rb") : nullptr;
	if (stream == nullptr) {
		int error = errno;
		(void)close(file);
		errno = error;
		return result == PackOpen::OPENED ? PackOpen::UNOPENED : result;
	}
	(void)BoundedCopy(archive->file_name, name, sizeof(archive->file_name));
	archive->stream = stream;
	return PackOpen::OPENED;
}

void ClosePackArchive(PackArchive *archive)
{
	// Another archive may be opened in the same place.
	ForgetKeptNames(archive);
	if (archive->stream != nullptr)
		(void)std::fclose(archive->stream);
	*archive = PackArchive{};
}

bool IsPackArchive(int file)
{
	static PackArchive archive;
	static char problem[PACK_PROBLEM_SIZE];
	return JudgeFile(file, "", &archive, problem) == PackOpen::OPENED;
}

void StartPackDirectory(PackDirectoryReader *reader, const PackArchive *archive, bool partial_entry)
{
	reader->archive = archive;
	reader->done = 0;
	// A directory shorter than one entry is not read at all.
	if (archive->entry_count == 0)
		reader->end = 0;
	else if (partial_entry)
		reader->end = archive->directory_length;
	else
		reader->end = static_cast<std::int64_t>(archive->entry_count) * PACK_ENTRY_LENGTH;
}

long NextPackChunk(PackDirectoryReader *reader)
{
	auto size = static_cast<std::size_t>(
	    std::min<std::int64_t>(reader->end - reader->done, sizeof(reader->bytes)));
	if (size == 0)
		return 0;
	const PackArchive *archive = reader->archive;
	if (ReadAt(fileno(archive->stream), reader->bytes, size,
	           archive->directory_offset + reader->done) != 0)
		return -1;
	reader->done += static_cast<std::int64_t>(size);
	return static_cast<long>(size);
}

std::size_t PackNameLength(const unsigned char *bytes)
{
	const void *end = std::memchr(bytes, 0, PACK_NAME_LENGTH);
	return end == nullptr
	           ? PACK_NAME_LENGTH
	           : static_cast<std::size_t>(static_cast<const unsigned char *>(end) - bytes);
}

PackEntry PackEntryAt(const unsigned char *bytes)
{
	PackEntry entry;
	std::size_t name_length = PackNameLength(bytes);
	std::memcpy(entry.name, bytes, name_length);
	entry.name[name_length] = 0;
	entry.position = GetInt32LE(bytes + PACK_NAME_LENGTH);
	entry.length = GetInt32LE(bytes + PACK_NAME_LENGTH + 4);
	return entry;
}

int PackDirectoryCrc(const PackArchive *archive, std::uint16_t *crc)
{
	*crc = 0;
	if (archive->entry_count == 0)
		return 0;
	static PackDirectoryReader reader;
	StartPackDirectory(&reader, archive, true);
	std::uint16_t sum;
	CrcStart(&sum);
	for (long size; (size = NextPackChunk(&reader)) != 0;) {
		if (size < 0)
			return -1;
		CrcAddBlock(reader.bytes, &sum, static_cast<std::size_t>(size));
	}
	*crc = CrcResult(sum);
	return 0;
}

int ReadPackEntries(const PackArchive *archive, std::int32_t first, std::int32_t count,
                    unsigned char *bytes)
{
	if (first < 0 || count < 0 || count > archive->entry_count - first) {
		errno = EINVAL;
		return -1;
	}
	std::int64_t offset =
	    archive->directory_offset + static_cast<std::int64_t>(first) * PACK_ENTRY_LENGTH;
	return ReadAt(fileno(archive->stream), bytes,
	              static_cast<std::size_t>(count) * PACK_ENTRY_LENGTH, offset);
}

int ReadPackEntry(const PackArchive *archive, std::int32_t index, PackEntry *entry)
{
	unsigned char bytes[PACK_ENTRY_LENGTH];
	if (ReadPackEntries(archive, index, 1, bytes) != 0)
		return -1;
	*entry = PackEntryAt(bytes);
	return 0;
}
