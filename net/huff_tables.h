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

// Indexed by the next HUFF_PAIR_BITS stream bits: one or two whole codes
// that start there. Bits 0-5: bits they take; 6-7: how many symbols (1 or 2);
// 8-15: the first symbol; 16-23: the second.
constexpr int HUFF_PAIR_BITS = 13;
extern std::uint32_t huff_pair_table[1 << HUFF_PAIR_BITS];
