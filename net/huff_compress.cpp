// Message to frame: whole codes go into a bit accumulator, bytes come out.
#include <cstring>

#include "huff_tables.h"
#include "huffman.h"
#include "messages.h"

int HuffCompress(const std::uint8_t *message, int length, std::uint8_t *frame)
{
	std::uint8_t *out = frame + 1;
	std::uint64_t pending = 0; // stream bits not yet written, first in bit 0
	int pending_bits = 0;
	long bitpos = 0;
	for (int i = 0; i < length; i++) {
		const HuffStreamCode &code = huff_stream_codes[message[i]];
		pending |= static_cast<std::uint64_t>(code.bits) << pending_bits;
		pending_bits += code.length;
		bitpos += code.length;
		if (pending_bits >= 32) {
			for (int k = 0; k < 4; k++)
				*out++ = static_cast<std::uint8_t>(pending >> (8 * k));
			pending >>= 32;
			pending_bits -= 32;
		}
	}
	for (; pending_bits >= 8; pending_bits -= 8, pending >>= 8)
		*out++ = static_cast<std::uint8_t>(pending);
	if (pending_bits > 0) {
		// The unused high bits of the last byte keep what the buffer held.
		std::uint8_t used = static_cast<std::uint8_t>((1u << pending_bits) - 1);
		*out = static_cast<std::uint8_t>((*out & ~used) | (pending & used));
	}

	int frame_length = static_cast<int>((bitpos + 7) / 8) + 1;
	frame[0] = static_cast<std::uint8_t>((8 - bitpos % 8) % 8);
	if (frame_length > length) {
		frame[0] = STORED_FRAME;
		if (length > 0)
			std::memcpy(frame + 1, message, static_cast<std::size_t>(length));
		frame_length = length + 1;
	}
	return frame_length;
}
