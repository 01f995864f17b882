// Bit-by-bit compression and expansion, step for step as the framing is defined.
#include "huff_reference.h"

#include <cstring>

#include "huffman.h"

// Bit 0 is the lowest bit of the first byte. Zeros are written too, so the stream need not be
// cleared beforehand.
static void SetStreamBit(std::uint8_t *stream, long bit, bool value)
{
	std::uint8_t mask = static_cast<std::uint8_t>(1u << (bit % 8));
	if (value)
		stream[bit / 8] |= mask;
	else
		stream[bit / 8] &= static_cast<std::uint8_t>(~mask);
}

int ReferenceBitStream(const std::uint8_t *message, int length, std::uint8_t *frame)
{
	long bitpos = 0;
	for (int i = 0; i < length; i++) {
		const HuffCode &code = huff_codes[message[i]];
		// The code's highest bit goes first in the stream: for bits 110 at position 0, k = 0 puts
		// 0 at bit 2, and k = 1 and 2 put 1 at bits 1 and 0.
		for (int k = 0; k < code.length; k++)
			SetStreamBit(frame + 1, bitpos + code.length - 1 - k,
			             (code.bits >> k) & 1u);
		bitpos += code.length;
	}
	// The first byte counts the unused bits at the end: 13 bits give 3 and a frame of 2 + 1 bytes,
	// 16 bits give 0.
	frame[0] = static_cast<std::uint8_t>((8 - bitpos % 8) % 8);
	return static_cast<int>((bitpos + 7) / 8) + 1;
}

int ReferenceCompress(const std::uint8_t *message, int length, std::uint8_t *frame)
{
	int frame_length = ReferenceBitStream(message, length, frame);
	// A tie stays compressed. An empty message becomes the single byte 0xFF, as 1 > 0.
	if (frame_length > length) {
		frame[0] = 0xFF;
		if (length > 0)
			std::memcpy(frame + 1, message, static_cast<std::size_t>(length));
		frame_length = length + 1;
	}
	return frame_length;
}

int ReferenceExpand(const std::uint8_t *frame, int frame_length, std::uint8_t *message,
                    int capacity)
{
	if (frame_length <= 0)
		return 0;
	if (frame[0] == 0xFF) {
		int copied = frame_length - 1 < capacity ? frame_length - 1 : capacity;
		if (copied > 0)
			std::memcpy(message, frame + 1, static_cast<std::size_t>(copied));
		// The full length is returned even if less was copied, so a result above capacity tells
		// the caller of the overflow.
		return frame_length - 1;
	}
	long total = 8L * (frame_length - 1) - frame[0];
	long i = 0;
	int count = 0;
	while (i < total) {
		const HuffNode *node = huff_root;
		while (node->zero != nullptr && i < total) {
			bool bit = (frame[1 + i / 8] >> (i % 8)) & 1u;
			i++;
			node = bit ? node->one : node->zero;
		}
		if (node->zero != nullptr)
			break; // cut off by the end of the stream
		if (count >= capacity)
			return count + 1;
		message[count++] = node->symbol;
	}
	return count;
}
