// Writing a new archive: header, members' data in name order, directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdio>

#include "little_endian.h"
#include "pack.h"
#include "util.h"

// Directory entries are written this many at a time.
constexpr int ENTRIES_PER_WRITE = 1024;

// The open member directory, kept while members come from it.
static int member_directory = -1;
// The part of the name before the last slash, for the directory now open. It has no terminator, so
// only its first `member_directory_length` bytes count; length 0 stands for the root itself.
static char member_directory_path[PACK_NAME_LENGTH + 1];
static std::size_t member_directory_length;

static void WriteAllOrDie(int out, const unsigned char *bytes, std::size_t count,
                          const char *out_path)
{
	if (WriteAll(out, bytes, count) != 0)
		ErrorExit("Unable to write %s: %s", out_path, std::strerror(errno));
}

// Opens a member's file again, following no link on the way; it must still
// be the regular file of the length that was counted. What it is now goes to
// `opened`.
static int OpenMember(int root, const char *root_path, const PackSource &source,
                      struct stat *opened)
{
	const char *name = SourceName(source);
	const char *slash = std::strrchr(name, '/');
	std::size_t length = slash != nullptr ? static_cast<std::size_t>(slash - name) : 0;
	if (member_directory == -1 || length != member_directory_length ||
	    std::memcmp(name, member_directory_path, length) != 0) {
		if (member_directory != -1)
			(void)close(member_directory);
		std::size_t failed = 0;
		member_directory = OpenDirectoryBeneath(root, name, length, false, &failed);
		if (member_directory == -1)
			ErrorExit("Unable to open %s/%.*s: %s", root_path, static_cast<int>(failed),
			          name, std::strerror(errno));
		std::memcpy(member_directory_path, name, length);
		member_directory_length = length;
	}
	const char *base = slash != nullptr ? slash + 1 : name;
	int file = openat(member_directory, base,
	                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
	if (file == -1)
		ErrorExit("Unable to open %s/%s: %s", root_path, name, std::strerror(errno));
	if (fstat(file, opened) != 0 || !S_ISREG(opened->st_mode) ||
	    opened->st_size != source.length)
		ErrorExit("%s/%s changed while it was being packed", root_path, name);
	return file;
}

// Copies the data of the kept members from `first` on that lie one after
// another in the archive as they do in the new one, streamed, in one copy;
// returns the member after them. Whether the archive changed while it was
// read is the caller's to tell, once for all.
static int CopyKeptMembers(int out, const char *out_path, const PackArchive *kept,
                           const PackSource *members, int count, int first)
{
	std::int64_t length = members[first].length;
	int next = first + 1;
	while (next < count && members[next].position >= 0 &&
	       members[next].position == members[first].position + length)
		length += members[next++].length;
	if (CopyFileRange(fileno(kept->stream), members[first].position, out, length) != 0)
		ErrorExit("Unable to copy member %s of %s into %s: %s", SourceName(members[first]),
		          kept->file_name, out_path, std::strerror(errno));
	return next;
}

std::uint16_t WritePackArchive(int out, const char *out_path, int root, const char *root_path,
                               const PackSource *members, int count, const PackArchive *kept)
{
	std::int64_t data_length = 0;
	for (int i = 0; i < count; i++)
		data_length += members[i].length;
	unsigned char header[PACK_HEADER_LENGTH];
	std::memcpy(header, PACK_MAGIC, sizeof(PACK_MAGIC));
	PutInt32LE(header + 4, static_cast<std::int32_t>(PACK_HEADER_LENGTH + data_length));
	PutInt32LE(header + 8, count * PACK_ENTRY_LENGTH);
	WriteAllOrDie(out, header, sizeof(header), out_path);

	for (int i = 0; i < count;) {
		if (members[i].position >= 0) {
			i = CopyKeptMembers(out, out_path, kept, members, count, i);
			continue;
		}
		struct stat opened;
		int file = OpenMember(root, root_path, members[i], &opened);
		if (CopyFileRange(file, 0, out, members[i].length) != 0)
			ErrorExit("Unable to copy %s/%s into %s: %s", root_path,
			          SourceName(members[i]), out_path, std::strerror(errno));
		// What was copied must be one state of the file, not a mix.
		if (!UnchangedSince(file, opened))
			ErrorExit("%s/%s changed while it was being packed", root_path,
			          SourceName(members[i]));
		(void)close(file);
		i++;
	}

	// Names are padded with zero bytes, so the same tree gives the same bytes.
	static unsigned char entries[ENTRIES_PER_WRITE * PACK_ENTRY_LENGTH];
	std::int64_t position = PACK_HEADER_LENGTH;
	std::size_t used = 0;
	std::uint16_t crc;
	CrcStart(&crc);
	for (int i = 0; i < count; i++) {
		unsigned char *entry = entries + used;
		std::memset(entry, 0, PACK_ENTRY_LENGTH);
		const char *name = SourceName(members[i]);
		std::memcpy(entry, name, strnlen(name, PACK_NAME_LENGTH));
		PutInt32LE(entry + PACK_NAME_LENGTH, static_cast<std::int32_t>(position));
		PutInt32LE(entry + PACK_NAME_LENGTH + 4, members[i].length);
		position += members[i].length;
		used += PACK_ENTRY_LENGTH;
		if (used == sizeof(entries) || i == count - 1) {
			CrcAddBlock(entries, &crc, used);
			WriteAllOrDie(out, entries, used, out_path);
			used = 0;
		}
	}
	return CrcResult(crc);
}
