// Frame to message: table look-ups of one or two whole codes at a time.
#include <algorithm>
#include <bit>
#include <cstring>

#include "huff_tables.h"
#include "huffman.h"
#include "messages.h"

static std::uint64_t LoadLE64(const std::uint8_t *bytes)
{
	std::uint64_t value;
	std::memcpy(&value, bytes, sizeof(value));
	if constexpr (std::endian::native == std::endian::big)
		value = __builtin_bswap64(value);
	return value;
}

// The HUFF_LOOKUP_BITS stream bits from `bitpos` on, first in bit 0. Bytes
// past the end of the stream read as zero.
static std::uint32_t PeekWindow(const std::uint8_t *stream, long stream_bytes, long bitpos)
{
	long byte = bitpos / 8;
	std::uint32_t window = 0;
	for (int k = 0; k < 4 && byte + k < stream_bytes; k++)
		window |= static_cast<std::uint32_t>(stream[byte + k]) << (8 * k);
	return (window >> (bitpos % 8)) & ((1u << HUFF_LOOKUP_BITS) - 1);
}

int HuffExpand(const std::uint8_t *frame, int frame_length, std::uint8_t *message, int capacity)
{
	if (frame_length <= 0)
		return 0;
	if (frame[0] == STORED_FRAME) {
		int stored = frame_length - 1;
		int copied = std::min(stored, capacity);
		if (copied > 0)
			std::memcpy(message, frame + 1, static_cast<std::size_t>(copied));
		return stored;
	}

	const std::uint8_t *stream = frame + 1;
	long stream_bytes = frame_length - 1;
	long total = 8 * stream_bytes - frame[0];
	long bitpos = 0;
	int count = 0;

	// Fast path: a bit buffer refilled without branches from whole 64-bit
	// loads holds at least 56 bits before each round of LOOKUPS_PER_ROUND
	// look-ups of one or two codes. It stops while at least one more whole
	// code and one byte of capacity remain, so the spare second-symbol byte
	// it may write past the end is always overwritten below.
	constexpr int LOOKUPS_PER_ROUND = 4;
	constexpr int BITS_PER_ROUND = LOOKUPS_PER_ROUND * HUFF_PAIR_BITS;
	static_assert(BITS_PER_ROUND <= 56);
	constexpr std::uint64_t PAIR_MASK = (1u << HUFF_PAIR_BITS) - 1;
	const std::uint8_t *in = stream;
	std::uint64_t buffer = 0;
	unsigned buffered = 0; // valid bits in buffer, lowest first
	while ((in - stream) + 8 <= stream_bytes &&
	       bitpos + BITS_PER_ROUND + HUFF_LOOKUP_BITS <= total &&
	       count + 2 * LOOKUPS_PER_ROUND < capacity) {
		buffer |= LoadLE64(in) << buffered;
		in += (63 - buffered) >> 3;
		buffered |= 56;
		for (int k = 0; k < LOOKUPS_PER_ROUND; k++) {
			std::uint32_t entry = huff_pair_table[buffer & PAIR_MASK];
			message[count] = static_cast<std::uint8_t>(entry >> 8);
			message[count + 1] = static_cast<std::uint8_t>(entry >> 16);
			count += static_cast<int>(entry >> 6 & 3);
			buffer >>= entry & 63;
			buffered -= entry & 63;
		}
		bitpos = (in - stream) * 8 - buffered;
	}

	// The last few codes, each checked against the end and the capacity.
	while (bitpos < total) {
		std::uint16_t entry = huff_decode_table[PeekWindow(stream, stream_bytes, bitpos)];
		int length = entry >> 8;
		if (length > total - bitpos)
			break; // a code cut off by the end of the stream yields nothing
		bitpos += length;
		if (count >= capacity)
			return count + 1;
		message[count++] = static_cast<std::uint8_t>(entry);
	}
	return count;
}
