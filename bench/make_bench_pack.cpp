// Writes a synthetic PACK archive with the given number of entries.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pack_writer.h"

// Builds the archive in memory and writes it in one call. The content depends only on the entry
// count, so equal counts give equal members.
int main(int argc, char **argv)
{
	if (argc != 3) {
		(void)std::fprintf(stderr, "Usage: %s <entries> <output.pak>\n", argv[0]);
		return 2;
	}
	int entries = static_cast<int>(std::strtol(argv[1], nullptr, 10));
	std::vector<PackMember> members;
	members.reserve(static_cast<std::size_t>(entries));
	// Entry 250 becomes maps/area2/part250.bsp with 250 % 16 = 10 bytes of data.
	for (int i = 0; i < entries; i++)
		members.push_back(
		    {"maps/area" + std::to_string(i / 100) + "/part" + std::to_string(i) + ".bsp",
		     std::string(static_cast<std::size_t>(i % 16), 'd')});
	std::string bytes = BuildPack(members);
	std::FILE *out = std::fopen(argv[2], "wb");
	if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size())
		return 1;
	return std::fclose(out) == 0 ? 0 : 1;
}
