// The yardstick for bagscan: the same listing from the shortest plain code
// that streams (two passes of 1 MiB reads, the CRC eight bytes a step,
// numbers and padding by hand, no checks a real tool needs). Bench only.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "little_endian.h"
#include "util.h"

// Reads the directory twice through one chunk buffer: the first pass computes the checksum, which
// the heading prints before any entry, and the second formats the rows into out. The count in used
// marks where the next byte goes. Rows are appended without bounds checks, so main makes room
// before each one and flushes the remainder at the end.
static unsigned char chunk[1 << 20];
static char out[1 << 18];
static std::size_t used;

static void Flush()
{
	if (write(STDOUT_FILENO, out, used) != static_cast<ssize_t>(used))
		_exit(1);
	used = 0;
}

// Digits are produced lowest first, then copied backwards: -42 is held as "24-" and goes out after
// seven spaces.
static void Number(std::int32_t value)
{
	char digits[12];
	int count = 0;
	// Unsigned subtraction gives -2147483648 its magnitude without signed overflow.
	std::uint32_t magnitude =
	    value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
	do
		digits[count++] = static_cast<char>('0' + magnitude % 10);
	while ((magnitude /= 10) != 0);
	if (value < 0)
		digits[count++] = '-';
	for (int i = count; i < 10; i++)
		out[used++] = ' ';
	while (count > 0)
		out[used++] = digits[--count];
}

int main(int argc, char **argv)
{
	int file = argc == 2 ? open(argv[1], O_RDONLY) : -1;
	unsigned char header[12];
	if (file == -1 || pread(file, header, 12, 0) != 12)
		return 1;
	std::int64_t offset = GetInt32LE(header + 4), length = GetInt32LE(header + 8);
	std::int64_t entries = length / 64;
	std::uint16_t crc;
	CrcStart(&crc);
	for (std::int64_t done = 0; done < length;) {
		ssize_t got = pread(
		    file, chunk,
		    static_cast<std::size_t>(std::min<std::int64_t>(length - done, sizeof(chunk))),
		    offset + done);
		if (got <= 0)
			return 1;
		CrcAddBlock(chunk, &crc, static_cast<std::size_t>(got));
		done += got;
	}
	std::printf("PAK file %s: %lld bytes, %lld files, header crc %u.\n", argv[1],
	            static_cast<long long>(lseek(file, 0, SEEK_END)),
	            static_cast<long long>(entries), crc);
	std::printf("%s\n%-56s%10s%10s\n%s\n", std::string(76, '=').c_str(), "Filename", "Length",
	            "Offset", std::string(76, '=').c_str());
	(void)std::fflush(stdout);
	// These rows bypass stdio through write, so the heading had to be flushed first to stay above
	// them.
	for (std::int64_t done = 0; done < entries * 64;) {
		ssize_t got = pread(file, chunk,
		                    static_cast<std::size_t>(
		                        std::min<std::int64_t>(entries * 64 - done, sizeof(chunk))),
		                    offset + done);
		if (got <= 0 || got % 64 != 0)
			return 1;
		for (ssize_t at = 0; at < got; at += 64) {
			// A row needs at most 56 + 11 + 11 + 1 = 79 bytes, so 128 free bytes suffice.
			if (used + 128 > sizeof(out))
				Flush();
			// A name may fill all 56 bytes with no terminator, hence the bounded length.
			std::size_t name = strnlen(reinterpret_cast<const char *>(chunk + at), 56);
			std::memcpy(out + used, chunk + at, name);
			std::memset(out + used + name, ' ', 56 - name);
			used += 56;
			Number(GetInt32LE(chunk + at + 60));
			Number(GetInt32LE(chunk + at + 56));
			out[used++] = '\n';
		}
		done += got;
	}
	Flush();
	return 0;
}
