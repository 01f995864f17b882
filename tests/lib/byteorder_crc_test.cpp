#include <gtest/gtest.h>

#include <bit>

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
	EXPECT_EQ(std::bit_cast<std::uint32_t>(SwapFloat(std::bit_cast<float>(0x3F800000u))),
	          0x0000803Fu);
}

TEST(Crc16, KnownVectors)
{
	const auto *digits = reinterpret_cast<const std::uint8_t *>("123456789");
	EXPECT_EQ(CrcOfBlock(digits, 9), 0x29B1);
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
