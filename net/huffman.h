// The fixed Huffman code of the datagrams: tree, code table, compression and
// expansion. Both ends build the same code from HUFF_WEIGHTS.
#pragma once

#include <array>
#include <cstdint>

struct HuffNode {
	HuffNode *zero; // none in a leaf
	HuffNode *one;
	float weight;
	std::uint8_t symbol; // 255 in internal nodes
};

struct HuffCode {
	std::uint32_t bits; // right-aligned, first code bit most significant
	std::int32_t length;
};

// Symbol weights, indexed by byte value, as exact single-precision values.
extern const std::array<float, 256> HUFF_WEIGHTS;

// 512 nodes: leaves 0..255, then internal nodes in creation order.
extern HuffNode *huff_pool;
extern HuffNode *huff_root;
extern HuffCode huff_codes[256];

// Longest code the weight table yields; the look-up tables are sized by it.
constexpr int HUFF_LOOKUP_BITS = 10;

// Builds the tree, the code table and the look-up tables; run once before
// the first HuffCompress or HuffExpand. Ends the program on failure.
void BuildHuffTree();
void AssignHuffCodes(HuffNode *node, int depth, std::uint32_t bits);

// Frame bytes HuffCompress may write for a message of `length` bytes.
constexpr int HuffFrameCapacity(int length)
{
	return (length * HUFF_LOOKUP_BITS + 7) / 8 + 1;
}

// Turns a message into a frame, compressed or (when that is not shorter)
// stored; returns the frame length. `frame` holds HuffFrameCapacity(length).
int HuffCompress(const std::uint8_t *message, int length, std::uint8_t *frame);

// Turns a frame back into a message; returns its length, or capacity + 1 when
// a compressed message did not fit (a stored one reports its full length).
int HuffExpand(const std::uint8_t *frame, int frame_length, std::uint8_t *message, int capacity);
