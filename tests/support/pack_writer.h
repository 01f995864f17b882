// A small PACK archive writer for test fixtures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PackMember {
	std::string name; // up to 56 bytes; exactly 56 leaves no terminator
	std::string data;
};

// Header, the members' data one after another, then the directory.
std::string BuildPack(const std::vector<PackMember> &members);
// Only a header, with any directory offset and length.
std::string PackHeaderBytes(std::int32_t offset, std::int32_t length);
// A 64-byte directory entry.
std::string PackEntryBytes(const std::string &name, std::int32_t position, std::int32_t length);
