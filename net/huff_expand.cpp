// Frame to message: one table look-up per symbol.
#include <algorithm>
#include <cstring>

#include "huff_tables.h"
#include "huffman.h"
#include "messages.h"

// The HUFF_LOOKUP_BITS stream bits from `bitpos` on, first in bit 0. Bytes
// past the end of the stream read as zero.
static std::uint32_t PeekWindow(const std::uint8_t *stream, long stream_bytes, long bitpos)
{
	long byte = bitpos / 8;
	std::uint32_t window = 0;
	if (byte + 4 <= stream_bytes) {
		window = static_cast<std::uint32_t>(stream[byte]) |
			 static_cast<std::uint32_t>(stream[byte + 1]) << 8 |
			 static_cast<std::uint32_t>(stream[byte + 2]) << 16 |
			 static_cast<std::uint32_t>(stream[byte + 3]) << 24;
	} else {
		for (int k = 0; byte + k < stream_bytes; k++)
			window |= static_cast<std::uint32_t>(stream[byte + k]) << (8 * k);
	}
	return (window >> (bitpos % 8)) & ((1u << HUFF_LOOKUP_BITS) - 1);
}

int HuffExpand(const std::uint8_t *frame, int frame_length, std::uint8_t *message,
	       int capacity)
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
