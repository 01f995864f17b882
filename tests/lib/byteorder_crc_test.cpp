/*
 * Checks the byte-order helpers, the 16-bit CRC and the little-endian field accessors against
 * fixed values. The CRC is driven in two ways, as one block and as a start, add-byte, result
 * sequence, and both have to agree. The byte-order expectations hold on a little-endian host.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "little_endian.h"
#include "util.h"

TEST(ByteOrder, LittleEndianHostValidates)
{
	ValidateByteorder();
	EXPECT_EQ(host_byteorder, BYTEORDER_LITTLE);
	EXPECT_EQ(host_bigendian, 0);
	EXPECT_EQ(ProbeByteOrder(), BYTEORDER_LITTLE);
}

TEST(ByteOrder, Swaps)
{
	EXPECT_EQ(SwapLong(0x11223344u), 0x44332211u);
	EXPECT_EQ(SwapShort(0x1122), 0x2211);
	// Compared as bit patterns, because 0x3F800000 is 1.0f and its reversed bytes form a tiny
	// denormal.
	EXPECT_EQ(std::bit_cast<std::uint32_t>(SwapFloat(std::bit_cast<float>(0x3F800000u))),
	          0x0000803Fu);
}

TEST(Crc16, KnownVectors)
{
	const auto *digits = reinterpret_cast<const std::uint8_t *>("123456789");
	EXPECT_EQ(CrcOfBlock(digits, 9), 0x29B1);
	// With a count of 0 the pointer may be null, and the start value 0xFFFF comes back unchanged.
	EXPECT_EQ(CrcOfBlock(nullptr, 0), 0xFFFF);
	const std::uint8_t zero = 0;
	EXPECT_EQ(CrcOfBlock(&zero, 1), 0xE1F0);

	// Byte by byte gives the same as the block.
	std::uint16_t crc;
	CrcStart(&crc);
	for (int i = 0; i < 9; i++)
		CrcAddByte(&crc, digits[i]);
	EXPECT_EQ(CrcResult(crc), 0x29B1);
}

TEST(Crc16, LongBlocksAgreeWithByteByByteAtEveryLengthAndStart)
{
	// Blocks are summed eight bytes a step; every length and alignment around
	// that step, from any running value, must match one byte at a time.
	std::uint8_t bytes[64];
	for (int i = 0; i < 64; i++)
		bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
	for (std::size_t start = 0; start < 8; start++)
		for (std::size_t count = 0; start + count <= sizeof(bytes); count++) {
			// A start value other than 0xFFFF shows that CrcAddBlock continues a running sum
			// instead of restarting it.
			std::uint16_t block = 0x1D0F, bytewise = 0x1D0F;
			CrcAddBlock(bytes + start, &block, count);
			for (std::size_t i = 0; i < count; i++)
				CrcAddByte(&bytewise, bytes[start + i]);
			ASSERT_EQ(block, bytewise)
			    << "start " << start << ", " << count << " bytes";
		}
}

TEST(LittleEndian, FieldsReadAndWrittenAtAnyAlignment)
{
	unsigned char bytes[7] = {0xAA, 0x78, 0x56, 0x34, 0x92, 0xBB, 0xCC};
	EXPECT_EQ(GetUint32LE(bytes + 1), 0x92345678u);
	EXPECT_EQ(GetInt32LE(bytes + 1), static_cast<std::int32_t>(0x92345678u));
	// -2 is FE FF FF FF, lowest byte first; it covers indexes 2 to 5, so the neighbours 0x78 and
	// 0xCC must survive.
	PutInt32LE(bytes + 2, -2);
	const unsigned char expected[7] = {0xAA, 0x78, 0xFE, 0xFF, 0xFF, 0xFF, 0xCC};
	EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof(bytes)));
	PutUint32LE(bytes + 3, 0x01020304u);
	EXPECT_EQ(GetInt32LE(bytes + 3), 0x01020304);
}
