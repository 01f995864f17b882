// Comparing a range of one open file with a range of another, streamed.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "util.h"

// Bytes read from each file per step: large enough that system calls cost
// little, and two of them stay far below the 16 MiB a comparison may hold.
constexpr std::size_t COMPARE_CHUNK = std::size_t{1} << 20;

// Reads `count` bytes at `offset`, going on after a short read; -1 with
// errno, ENODATA when the file ends first.
static int ReadFully(int file, unsigned char *bytes, std::size_t count, std::int64_t offset)
{
	while (count > 0) {
		ssize_t got = pread(file, bytes, count, offset);
		if (got < 0 && errno == EINTR)
			continue;
		if (got == 0)
			errno = ENODATA;
		if (got <= 0)
			return -1;
		bytes += got;
		count -= static_cast<std::size_t>(got);
		offset += got;
	}
	return 0;
}

int CompareFileRanges(int one, std::int64_t one_offset, int other, std::int64_t other_offset,
                      std::int64_t count, int *failed)
{
	static unsigned char one_chunk[COMPARE_CHUNK];
	static unsigned char other_chunk[COMPARE_CHUNK];
	for (std::int64_t done = 0; done < count;) {
		auto size = static_cast<std::size_t>(
		    std::min<std::int64_t>(count - done, static_cast<std::int64_t>(COMPARE_CHUNK)));
		if (ReadFully(one, one_chunk, size, one_offset + done) != 0) {
			*failed = one;
			return -1;
		}
		if (ReadFully(other, other_chunk, size, other_offset + done) != 0) {
			*failed = other;
			return -1;
		}
		if (std::memcmp(one_chunk, other_chunk, size) != 0)
			return 1;
		done += static_cast<std::int64_t>(size);
	}
	return 0;
}
