// Byte order of the host, checked against the order the build expects, and swaps.
#include <bit>
#include <cstring>

#include "util.h"

// Tells the host's byte order from how a known integer lies in memory, and ends the program unless
// it is little-endian. ValidateByteorder runs the detection itself, so it needs no earlier call;
// until detection runs, both globals are zero. The swaps ignore those globals and reverse the
// bytes unconditionally.
int host_byteorder;
int host_bigendian;

// Every supported target is little-endian; file fields are read as such.
static const char *const BUILD_ORDER_NAME = "LE";

int ProbeByteOrder()
{
	std::uint32_t probe = 0x12345678;
	unsigned char first;
	std::memcpy(&first, &probe, 1);
	// A little-endian host stores 0x12345678 as 78 56 34 12, so the first byte alone tells the
	// orders apart.
	switch (first) {
	case 0x12: return BYTEORDER_BIG;
	case 0x78: return BYTEORDER_LITTLE;
	case 0x34: return BYTEORDER_PDP;
	default: return BYTEORDER_UNKNOWN;
	}
}

void DetectHostByteOrder()
{
	host_byteorder = ProbeByteOrder();
	host_bigendian = host_byteorder == BYTEORDER_BIG ? 1 : 0;
}

void ValidateByteorder()
{
	DetectHostByteOrder();
	switch (host_byteorder) {
	case BYTEORDER_LITTLE: return;
	case BYTEORDER_BIG:
		ErrorExit("Detected byte order %s doesn't match compiled %s order!", "BE",
		          BUILD_ORDER_NAME);
	case BYTEORDER_PDP:
		host_byteorder = BYTEORDER_UNKNOWN;
		ErrorExit("%s: Unsupported byte order [%s]", "ValidateByteorder", "PDP");
	default:
		if (host_byteorder < 0)
			ErrorExit("%s: Unsupported byte order [%s]", "ValidateByteorder",
			          "Unknown");
		ErrorExit("Detected byte order %s doesn't match compiled %s order!", "Unknown",
		          BUILD_ORDER_NAME);
	}
}

std::uint16_t SwapShort(std::uint16_t value)
{
	// The shift happens in int, so the cast must drop the high bits: 0x1234 gives 0x123412, then
	// 0x3412.
	return static_cast<std::uint16_t>(value << 8 | value >> 8);
}

std::uint32_t SwapLong(std::uint32_t value)
{
	return value << 24 | (value & 0xFF00u) << 8 | (value >> 8 & 0xFF00u) | value >> 24;
}

float SwapFloat(float value)
{
	return std::bit_cast<float>(SwapLong(std::bit_cast<std::uint32_t>(value)));
}
