// CRC-16/CCITT-FALSE, table-driven; the table is computed from the polynomial.
#include <array>

#include "util.h"

constexpr std::uint16_t CRC_POLYNOMIAL = 0x1021;
constexpr std::uint16_t CRC_START = 0xFFFF;
constexpr std::uint16_t CRC_FINAL_XOR = 0x0000;

// Entry i: the register after shifting i << 8 through eight polynomial steps.
static constexpr std::array<std::uint16_t, 256> MakeCrcTable()
{
	std::array<std::uint16_t, 256> table{};
	for (unsigned i = 0; i < 256; i++) {
		unsigned crc = i << 8;
		for (int bit = 0; bit < 8; bit++)
			crc = crc & 0x8000 ? (crc << 1) ^ CRC_POLYNOMIAL : crc << 1;
		table[i] = static_cast<std::uint16_t>(crc);
	}
	return table;
}

static constexpr std::array<std::uint16_t, 256> CRC_TABLE = MakeCrcTable();
static_assert(CRC_TABLE[1] == 0x1021);

void CrcStart(std::uint16_t *crc)
{
	*crc = CRC_START;
}

void CrcAddByte(std::uint16_t *crc, std::uint8_t byte)
{
	*crc = static_cast<std::uint16_t>(*crc << 8 ^ CRC_TABLE[(*crc >> 8) ^ byte]);
}

void CrcAddBlock(const std::uint8_t *data, std::uint16_t *crc, std::size_t count)
{
	for (std::size_t i = 0; i < count; i++)
		CrcAddByte(crc, data[i]);
}

std::uint16_t CrcResult(std::uint16_t crc)
{
	return crc ^ CRC_FINAL_XOR;
}

std::uint16_t CrcOfBlock(const std::uint8_t *data, std::size_t count)
{
	std::uint16_t crc;
	CrcStart(&crc);
	CrcAddBlock(data, &crc, count);
	return CrcResult(crc);
}
