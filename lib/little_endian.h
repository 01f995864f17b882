// Little-endian integers in file bytes, read and written a byte at a time so
// that neither the host's byte order nor the bytes' alignment matters.
#pragma once

#include <cstdint>

inline std::uint32_t GetUint32LE(const unsigned char *bytes)
{
	return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
	       static_cast<std::uint32_t>(bytes[2]) << 16 |
	       static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Two's complement, as the file formats store signed fields.
inline std::int32_t GetInt32LE(const unsigned char *bytes)
{
	return static_cast<std::int32_t>(GetUint32LE(bytes));
}

inline void PutUint32LE(unsigned char *bytes, std::uint32_t value)
{
	bytes[0] = static_cast<unsigned char>(value);
	bytes[1] = static_cast<unsigned char>(value >> 8);
	bytes[2] = static_cast<unsigned char>(value >> 16);
	bytes[3] = static_cast<unsigned char>(value >> 24);
}

inline void PutInt32LE(unsigned char *bytes, std::int32_t value)
{
	PutUint32LE(bytes, static_cast<std::uint32_t>(value));
}
