/*
 * Checks the Huffman codec with fixed frames, edge cases and random comparisons with a bit-by-bit
 * reference. A frame opens with one byte, either 0xFF for a message stored as it is or the number
 * of unused bits in the last byte. HuffExpand returns the full length of the message even if that
 * exceeds the capacity, and writes no further than the capacity. The code tables are shared and
 * have to be built before use.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "huff_reference.h"
#include "huffman.h"
#include "udp_peer.h"

class Huffman : public ::testing::Test
{
      protected:
	// Runs once before the first test of the suite; the tests then only read the tables.
	static void SetUpTestSuite()
	{
		BuildHuffTree();
	}
};

// Compresses into a zero-filled buffer, so unused bits read as zero.
static Bytes Compress(const Bytes &message)
{
	Bytes frame(static_cast<std::size_t>(HuffFrameCapacity(static_cast<int>(message.size()))),
	            0);
	int length = HuffCompress(message.data(), static_cast<int>(message.size()), frame.data());
	frame.resize(static_cast<std::size_t>(length));
	return frame;
}

static Bytes Expand(const Bytes &frame, int capacity, int *result)
{
	// The 16 extra bytes and the 0xAA filling make a write past the capacity visible.
	Bytes message(static_cast<std::size_t>(capacity) + 16, 0xAA);
	*result =
	    HuffExpand(frame.data(), static_cast<int>(frame.size()), message.data(), capacity);
	return message;
}

TEST_F(Huffman, CodeLengthHistogramAndKnownCodes)
{
	int histogram[33] = {};
	for (const HuffCode &code : huff_codes)
		histogram[code.length]++;
	// The counts add up to 256, one code for each byte value. Weighted by length they give 128 +
	// 192 + 128 + 16 + 64 + 204 + 208 + 84 = 1024 = 2^10, so the code is complete and any run of
	// bits leads to some symbol.
	const int expected[] = {0, 0, 0, 1, 3, 4, 1, 8, 51, 104, 84};
	for (int length = 0; length <= 10; length++)
		EXPECT_EQ(histogram[length], expected[length]) << length << "-bit codes";
	EXPECT_EQ(huff_codes[0].length, 3);
	EXPECT_EQ(huff_codes[0].bits, 0b010u);
	EXPECT_EQ(huff_codes[0x20].length, 4);
	EXPECT_EQ(huff_codes[0x20].bits, 0b0111u);
	// 256 leaves and 255 inner nodes make 511 nodes, and the root is the last of them.
	EXPECT_EQ(huff_root, &huff_pool[510]);
}

TEST_F(Huffman, CompressionVectors)
{
	struct Case {
		Bytes message;
		Bytes frame;
		const char *why;
	};
	// A zero byte is coded as 010, packed from the lowest bit up. Three of them take 9 bits, so 2
	// bytes with 16 - 9 = 7 unused, and with the leading byte the frame is no longer than the
	// message. A single one would need 2 bytes for a message of 1, so it is stored behind 0xFF.
	const Case cases[] = {
	    {Bytes(8, 0), {0x00, 0x92, 0x24, 0x49}, "24 bits, no unused bits"},
	    {Bytes(3, 0), {0x07, 0x92, 0x00}, "as long as the message: stays compressed"},
	    {Bytes(1, 0), {0xFF, 0x00}, "longer than the message: stored"},
	    {BytesOf("abc"), {0xFF, 'a', 'b', 'c'}, "lower-case letters have long codes"},
	    {{}, {0xFF}, "empty message"},
	};
	for (const Case &c : cases) {
		EXPECT_EQ(HexDump(Compress(c.message)), HexDump(c.frame)) << c.why;
		int length = 0;
		Bytes expanded = Expand(c.frame, 64, &length);
		ASSERT_EQ(length, static_cast<int>(c.message.size())) << c.why;
		EXPECT_TRUE(std::equal(c.message.begin(), c.message.end(), expanded.begin()))
		    << c.why;
	}
}

TEST_F(Huffman, ExpansionEdges)
{
	int length = -1;
	// One byte of data has 8 bits; taking off 8 leaves none, and the 9 below would leave -1.
	Expand({0x08, 0x5A}, 64, &length);
	EXPECT_EQ(length, 0) << "a bit count of 0 is an empty message";
	Expand({0x09, 0x5A}, 64, &length);
	EXPECT_EQ(length, 0) << "a negative bit count too";
	EXPECT_EQ(HuffExpand(nullptr, 0, nullptr, 10), 0);

	Bytes stored(3000, 'x');
	stored[0] = 0xFF;
	// 2999 bytes follow the marker but 2560 fit, so a result above the capacity is the sign that
	// the message was cut.
	Bytes message = Expand(stored, 2560, &length);
	EXPECT_EQ(length, 2999);
	EXPECT_EQ(message[2559], 'x');
	EXPECT_EQ(message[2560], 0xAA) << "nothing written past the capacity";

	Bytes many = Compress(Bytes(2561, ' '));
	// Makes sure the compressed path is tested: a space has a 4-bit code, so 2561 of them need
	// 1281 bytes.
	ASSERT_NE(many[0], 0xFF);
	message = Expand(many, 2560, &length);
	EXPECT_EQ(length, 2561);
	EXPECT_EQ(message[2559], ' ');
	EXPECT_EQ(message[2560], 0xAA);
	Expand(Compress(Bytes(2560, ' ')), 2560, &length);
	EXPECT_EQ(length, 2560) << "exactly the capacity fits";
}

// Console-like text and random bytes, both through the fast codec and the
// bit-by-bit reference, must give identical frames and messages.
TEST_F(Huffman, AgreesWithTheBitByBitReference)
{
	// The seed is fixed and the standard defines this generator's output, so a failing round can
	// be repeated.
	std::mt19937 random(20261214);
	const char *words[] = {"status", " ", "map e1m1", "\n", "player", "0", "12", ": ", "kick"};
	for (int round = 0; round < 3000; round++) {
		Bytes message;
		int size = static_cast<int>(random() % 300);
		// Even rounds use words, which compress well. Random bytes average nearly 9 bits a code,
		// so odd rounds mostly give stored frames.
		if (round % 2 == 0) {
			while (static_cast<int>(message.size()) < size) {
				Bytes word = BytesOf(words[random() % 9]);
				message.insert(message.end(), word.begin(), word.end());
			}
		} else {
			for (int i = 0; i < size; i++)
				message.push_back(static_cast<std::uint8_t>(random()));
		}
		int length = static_cast<int>(message.size());

		// Same garbage in both buffers: the unused high bits must match too.
		Bytes fast(static_cast<std::size_t>(HuffFrameCapacity(length)));
		for (std::uint8_t &byte : fast)
			byte = static_cast<std::uint8_t>(random());
		Bytes plain = fast;
		int fast_length = HuffCompress(message.data(), length, fast.data());
		int plain_length = ReferenceCompress(message.data(), length, plain.data());
		ASSERT_EQ(fast_length, plain_length) << "round " << round;
		ASSERT_EQ(fast, plain) << "round " << round;

		// Expand the frame whole, cut short (codes cut off at the end), and
		// into capacities around the message length.
		for (int cut = 0; cut < 3; cut++) {
			// An empty message gives a frame of 1 byte, so the cuts can reach lengths of 0 and -1,
			// where both versions must agree as well.
			int frame_length = fast_length - cut;
			int capacity = cut == 2 ? length / 2 : length;
			Bytes got(static_cast<std::size_t>(length) + 8, 0x55);
			Bytes want = got;
			int got_count = HuffExpand(fast.data(), frame_length, got.data(), capacity);
			int want_count =
			    ReferenceExpand(fast.data(), frame_length, want.data(), capacity);
			ASSERT_EQ(got_count, want_count) << "round " << round << " cut " << cut;
			// Both buffers began with the same filling and are compared whole, so a stray write
			// past the message shows too.
			ASSERT_EQ(got, want) << "round " << round << " cut " << cut;
		}
	}
}

TEST_F(Huffman, RandomFramesExpandLikeTheReference)
{
	std::mt19937 random(7);
	for (int round = 0; round < 5000; round++) {
		Bytes frame(1 + random() % 40);
		for (std::uint8_t &byte : frame)
			byte = static_cast<std::uint8_t>(random());
		// Never 0xFF, so these frames always take the decompression path. In a 1-byte frame a
		// count above 0 makes the number of bits negative.
		frame[0] = static_cast<std::uint8_t>(random() % 10); // includes counts above 7
		// At most 47, within the 64-byte buffers. 39 bytes of data can hold up to 104 codes of 3
		// bits, so some messages exceed the capacity.
		int capacity = static_cast<int>(random() % 48);
		Bytes got(64, 0), want(64, 0);
		int n = static_cast<int>(frame.size());
		ASSERT_EQ(HuffExpand(frame.data(), n, got.data(), capacity),
		          ReferenceExpand(frame.data(), n, want.data(), capacity))
		    << HexDump(frame);
		ASSERT_EQ(got, want) << HexDump(frame);
	}
}
