// Writing PACK archives for the tests.
#include "pack_writer.h"

// Going through unsigned makes negative values shift predictably: 1 gives 01 00 00 00 and -1 gives
// four FF bytes.
static std::string Int32LE(std::int32_t value)
{
	auto bits = static_cast<std::uint32_t>(value);
	std::string bytes(4, '\0');
	for (int i = 0; i < 4; i++)
		bytes[static_cast<std::size_t>(i)] = static_cast<char>(bits >> (8 * i));
	return bytes;
}

std::string PackHeaderBytes(std::int32_t offset, std::int32_t length)
{
	return "PACK" + Int32LE(offset) + Int32LE(length);
}

std::string PackEntryBytes(const std::string &name, std::int32_t position, std::int32_t length)
{
	std::string entry = name.substr(0, 56);
	entry.resize(56, '\0');
	return entry + Int32LE(position) + Int32LE(length);
}

std::string BuildPack(const std::vector<PackMember> &members)
{
	std::string data, directory;
	for (const PackMember &member : members) {
		// Taken before the member's data is appended, so it is the offset of its first byte past
		// the 12-byte header. Members of 5 and 3 bytes start at 12 and 17, and the directory at
		// 20.
		auto position = static_cast<std::int32_t>(12 + data.size());
		directory += PackEntryBytes(member.name, position,
		                            static_cast<std::int32_t>(member.data.size()));
		data += member.data;
	}
	return PackHeaderBytes(static_cast<std::int32_t>(12 + data.size()),
	                       static_cast<std::int32_t>(directory.size())) +
	       data + directory;
}
