// Building the fixed code: the tree from the weights, the per-symbol codes,
// and the look-up tables that let the hot paths skip the bit-by-bit walk.
#include <bit>
#include <cstdlib>

#include "huff_tables.h"
#include "huffman.h"
#include "net_runtime.h"

// Repeatedly joins the two lightest nodes until one root is left, then walks down from it to give
// each byte value its code. Codes are built with their first bit most significant, but the stream
// tables need it in bit 0, so each code is reversed before use. The pair table is derived from the
// single-symbol table, which must be complete first. All results live in globals filled by
// BuildHuffTree.
HuffNode *huff_pool;
HuffNode *huff_root;
HuffCode huff_codes[256];
HuffStreamCode huff_stream_codes[256];
std::uint16_t huff_decode_table[1 << HUFF_LOOKUP_BITS];
std::uint32_t huff_pair_table[1 << HUFF_PAIR_BITS];

constexpr int HUFF_POOL_NODES = 512;

// Larger than any weight: 1.0e30 in single precision.
static const float HUFF_NO_WEIGHT = std::bit_cast<float>(0x7149F2CAu);

// Bit i moves to length - 1 - i, so the three-bit code 110 becomes 011.
static std::uint32_t ReverseBits(std::uint32_t bits, int length)
{
	std::uint32_t reversed = 0;
	for (int i = 0; i < length; i++)
		reversed |= ((bits >> i) & 1u) << (length - 1 - i);
	return reversed;
}

// Every window of HUFF_LOOKUP_BITS stream bits starts with exactly one code.
static void BuildLookupTables()
{
	for (int symbol = 0; symbol < 256; symbol++) {
		const HuffCode &code = huff_codes[symbol];
		if (code.length > HUFF_LOOKUP_BITS)
			FatalError("Huffman code of %d bits exceeds the look-up table",
			           code.length);
		std::uint32_t stream_bits = ReverseBits(code.bits, code.length);
		huff_stream_codes[symbol] = {stream_bits, code.length};
		// The bits above a short code can be anything, so each combination gets an entry: a 3-bit
		// code fills 128 entries, 8 apart.
		for (std::uint32_t fill = 0; fill < (1u << (HUFF_LOOKUP_BITS - code.length));
		     fill++)
			huff_decode_table[stream_bits | fill << code.length] =
			    static_cast<std::uint16_t>(symbol | code.length << 8);
	}

	// A second code counts only when it ends within the window's real bits.
	constexpr std::uint32_t LOOKUP_MASK = (1u << HUFF_LOOKUP_BITS) - 1;
	for (std::uint32_t window = 0; window < (1u << HUFF_PAIR_BITS); window++) {
		std::uint16_t first = huff_decode_table[window & LOOKUP_MASK];
		std::uint32_t bits = first >> 8;
		std::uint16_t second = huff_decode_table[(window >> bits) & LOOKUP_MASK];
		// Shifting the window brings in zeros at the top, which could complete a false code. After
		// a 5-bit first code 8 real bits remain, so a 9-bit second is refused and the entry keeps
		// one symbol.
		std::uint32_t entry = bits | 1u << 6 | (first & 0xFFu) << 8;
		if (bits + (second >> 8) <= HUFF_PAIR_BITS)
			entry = (bits + (second >> 8)) | 2u << 6 | (first & 0xFFu) << 8 |
			        (second & 0xFFu) << 16;
		huff_pair_table[window] = entry;
	}
}

void BuildHuffTree()
{
	if (huff_pool == nullptr)
		huff_pool = static_cast<HuffNode *>(std::calloc(HUFF_POOL_NODES, sizeof(HuffNode)));
	if (huff_pool == nullptr)
		FatalError("Failed allocating memory for HuffTree");

	HuffNode *slots[256];
	for (int s = 0; s < 256; s++) {
		huff_pool[s] = {nullptr, nullptr, HUFF_WEIGHTS[s], static_cast<std::uint8_t>(s)};
		slots[s] = &huff_pool[s];
		huff_codes[s].length = 0;
	}

	HuffNode *next = &huff_pool[256];
	for (int round = 0; round < 255; round++) {
		// Strict comparisons: among equal weights the lower slot wins.
		float smallest = HUFF_NO_WEIGHT, second = HUFF_NO_WEIGHT;
		int i1 = -1, i2 = -1;
		for (int j = 0; j < 256; j++) {
			if (slots[j] == nullptr)
				continue;
			float w = slots[j]->weight;
			if (w < smallest) {
				second = smallest;
				i2 = i1;
				smallest = w;
				i1 = j;
			} else if (w < second) {
				second = w;
				i2 = j;
			}
		}
		if (i1 < 0)
			FatalError("minat1: %d", i1);
		if (i2 < 0)
			FatalError("minat2: %d", i2);

		// The lighter node becomes the one branch and the sum takes its slot. Changing either
		// choice, or the tie rule, can change the codes, and both ends must agree on them.
		float sum = slots[i2]->weight + slots[i1]->weight;
		*next = {slots[i2], slots[i1], sum, 255};
		slots[i1] = next;
		slots[i2] = nullptr;
		huff_root = next++;
	}
	AssignHuffCodes(huff_root, 0, 0);
	BuildLookupTables();
}

void AssignHuffCodes(HuffNode *node, int depth, std::uint32_t bits)
{
	if (node == nullptr)
		FatalError("no huff node");
	if (node->zero == nullptr) {
		huff_codes[node->symbol] = {bits, depth};
		return;
	}
	if (node->one == nullptr)
		FatalError("no one in node");
	// A leaf at depth 32 has already returned; going deeper would shift code bits out of the
	// 32-bit value.
	if (depth == 32)
		FatalError("compression screwd");
	AssignHuffCodes(node->zero, depth + 1, bits * 2);
	AssignHuffCodes(node->one, depth + 1, bits * 2 + 1);
}
