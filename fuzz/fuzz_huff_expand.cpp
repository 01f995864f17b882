// Expansion of any frame: the table-driven codec must agree with the
// bit-by-bit reference, and write nothing past the capacity.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "huff_reference.h"
#include "huffman.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	static bool built = (BuildHuffTree(), true);
	(void)built;
	if (size < 1 || size > 8192)
		return 0;
	// The first byte picks the capacity; the rest is the frame.
	int capacity = data[0] * 11;
	static std::uint8_t fast[2816 + 64], plain[2816 + 64];
	std::memset(fast, 0xA5, sizeof(fast));
	std::memset(plain, 0xA5, sizeof(plain));
	int length = static_cast<int>(size - 1);
	int got = HuffExpand(data + 1, length, fast, capacity);
	int want = ReferenceExpand(data + 1, length, plain, capacity);
	if (got != want || std::memcmp(fast, plain, sizeof(fast)) != 0)
		std::abort();
	return 0;
}
