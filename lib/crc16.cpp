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

// Eight bytes a step for long blocks (a directory can be 2 GiB): row k, entry
// i is the register after byte i followed by k zero bytes, so each byte of a
// step goes through its own row and the results combine by exclusive-or,
// exactly as if the bytes were added one at a time.
using CrcRows = std::array<std::array<std::uint16_t, 256>, 8>;
static constexpr CrcRows MakeCrcRows()
{
	CrcRows rows{};
	rows[0] = CRC_TABLE;
	for (std::size_t k = 1; k < rows.size(); k++)
		for (unsigned i = 0; i < 256; i++) {
			unsigned previous = rows[k - 1][i];
			rows[k][i] =
			    static_cast<std::uint16_t>(previous << 8 ^ CRC_TABLE[previous >> 8]);
		}
	return rows;
}

static constexpr CrcRows CRC_ROWS = MakeCrcRows();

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
	std::uint16_t value = *crc;
	for (; count >= 8; data += 8, count -= 8)
		value = static_cast<std::uint16_t>(
		    CRC_ROWS[7][data[0] ^ (value >> 8)] ^ CRC_ROWS[6][data[1] ^ (value & 0xFF)] ^
		    CRC_ROWS[5][data[2]] ^ CRC_ROWS[4][data[3]] ^ CRC_ROWS[3][data[4]] ^
		    CRC_ROWS[2][data[5]] ^ CRC_ROWS[1][data[6]] ^ CRC_ROWS[0][data[7]]);
	*crc = value;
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
