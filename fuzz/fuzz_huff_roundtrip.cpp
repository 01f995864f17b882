// Any message compresses to a frame that expands back to it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "huffman.h"

// Compresses each input and expands the result, aborting if the length or bytes differ. Inputs
// over 4096 bytes are skipped because the static buffers are sized for that.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	static bool built = (BuildHuffTree(), true);
	(void)built;
	constexpr int MAX_LENGTH = 4096;
	if (size > MAX_LENGTH)
		return 0;
	static std::uint8_t frame[HuffFrameCapacity(MAX_LENGTH)];
	static std::uint8_t message[MAX_LENGTH];
	int length = static_cast<int>(size);
	int frame_length = HuffCompress(data, length, frame);
	// Even an empty message must give one byte, and no frame may exceed its message by more.
	if (frame_length < 1 || frame_length > length + 1)
		std::abort();
	if (HuffExpand(frame, frame_length, message, MAX_LENGTH) != length ||
	    (length > 0 && std::memcmp(message, data, size) != 0))
		std::abort();
	return 0;
}
