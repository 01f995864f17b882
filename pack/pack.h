// PACK archives: a 12-byte header, the members' data, and a directory of
// 64-byte entries naming each member with its position and length.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr char PACK_MAGIC[4] = {'P', 'A', 'C', 'K'};
constexpr int PACK_HEADER_LENGTH = 12;
constexpr int PACK_ENTRY_LENGTH = 64;
constexpr int PACK_NAME_LENGTH = 56;

// At file offset 0; integers are signed 32-bit little-endian.
struct PackHeader {
	char magic[4];
	std::int32_t directory_offset;
	std::int32_t directory_length;
};

// One directory entry as it lies in the file.
struct PackDirEntry {
	char name[PACK_NAME_LENGTH]; // ended by a zero byte unless all 56 are used
	std::int32_t position;
	std::int32_t length;
};

// A member as the lister shows it; names never exceed the 56-byte field.
struct PackEntry {
	char name[PACK_NAME_LENGTH + 1];
	std::int32_t position;
	std::int32_t length;
};

// An opened archive; owned by the caller and never freed by the library.
struct PackArchive {
	char file_name[4096];
	std::FILE *stream;        // kept open
	std::int64_t file_length; // of the whole archive, in bytes
	std::uint16_t crc;        // of the raw directory bytes; 0 with no entries
	std::int32_t entry_count;
	PackEntry *entries; // at least one element, even with no entries
};

// Opens the archive and loads its directory; nothing when the file cannot be
// opened. Ends the program on a malformed header, on a file that cannot be
// sought, on a directory that runs past the end of the file, or when memory
// runs out.
PackArchive *ReadPackDirectory(const char *path);
