// Look-up tables derived from the code tree, shared by compression and expansion.
#pragma once

#include <cstdint>

#include "huffman.h"

// A code as it lies in the stream: first code bit in bit 0.
struct HuffStreamCode {
	std::uint32_t bits;
	std::int32_t length;
};

// Per symbol, its code in stream order.
extern HuffStreamCode huff_stream_codes[256];

// Indexed by the next HUFF_LOOKUP_BITS stream bits (first in bit 0): the
// symbol whose code they start with, in the low byte, and its length above.
extern std::uint16_t huff_decode_table[1 << HUFF_LOOKUP_BITS];
