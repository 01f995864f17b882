// The names of the members an archive is written from, kept compactly: a
// million of them cost what their bytes do, not a 57-byte field each.
#include <cstring>

#include "pack.h"
#include "util.h"

// Names lie one after another in blocks of 1 MiB that never move, each
// with its zero byte and never across two blocks; a reference is the
// block's number above the place in it.
constexpr int BLOCK_BITS = 20;
constexpr std::size_t BLOCK_SIZE = std::size_t{1} << BLOCK_BITS;
constexpr std::size_t BLOCK_COUNT = std::size_t{1} << (32 - BLOCK_BITS);
static char *blocks[BLOCK_COUNT];
static std::size_t block_count;
static std::size_t block_used = BLOCK_SIZE; // of the last block

PackNameRef KeepPackName(const char *name)
{
	std::size_t size = strnlen(name, PACK_NAME_LENGTH) + 1;
	if (block_used + size > BLOCK_SIZE) {
		if (block_count == BLOCK_COUNT)
			ErrorExit("Too many member names to keep: more than %zu MiB of them",
			          BLOCK_COUNT);
		blocks[block_count++] = static_cast<char *>(SafeMalloc(BLOCK_SIZE));
		block_used = 0;
	}
	char *kept = blocks[block_count - 1] + block_used;
	std::memcpy(kept, name, size - 1);
	kept[size - 1] = 0;
	auto ref = static_cast<PackNameRef>((block_count - 1) << BLOCK_BITS | block_used);
	block_used += size;
	return ref;
}

const char *KeptPackName(PackNameRef ref)
{
	return blocks[ref >> BLOCK_BITS] + (ref & (BLOCK_SIZE - 1));
}
