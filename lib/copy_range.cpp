// Copying a range of one open file into another, in the kernel where it can.
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "util.h"

// Bytes moved per read and write when the kernel does not copy: large
// enough that system calls and the page cache's bookkeeping cost little.
constexpr std::size_t RANGE_CHUNK = std::size_t{1} << 20;
// The kernel's copy shares blocks, or moves whole pages, only where the
// two files' offsets agree within a page; elsewhere it copies through the
// page cache a part of a page at a time, at half the speed of the plain
// copy. Pages are 4 KiB or a multiple of it.
constexpr std::int64_t PAGE_PART = 4096;
// Most bytes asked of one copy_file_range call; the kernel may do fewer.
constexpr std::int64_t RANGE_STEP = 1 << 30;

// Cleared once the kernel has said it does not know copy_file_range.
static bool kernel_copies = true;

// -1 for a failed write to `out`, with its errno; but some file systems
// (FAT through FUSE) tell a full disk as another error, and one with no
// room left is said to be full.
static int WriteFailed(int out)
{
	int error = errno;
	struct statvfs room;
	if (error != ENOSPC && fstatvfs(out, &room) == 0 && room.f_bavail == 0 && room.f_blocks > 0)
		error = ENOSPC;
	errno = error;
	return -1;
}

int WriteAll(int out, const void *data, std::size_t count)
{
	const auto *bytes = static_cast<const unsigned char *>(data);
	while (count > 0) {
		ssize_t done = write(out, bytes, count);
		if (done < 0 && errno == EINTR)
			continue;
		if (done <= 0)
			return WriteFailed(out);
		bytes += done;
		count -= static_cast<std::size_t>(done);
	}
	return 0;
}

// The kernel's copy: returns the bytes it moved (a short count is fine, 0
// at the end of the source), or -1 with errno. Bionic declares the call
// only from API level 34, so it goes through syscall() everywhere.
static std::int64_t KernelCopy(int in, std::int64_t *offset, int out, std::int64_t count)
{
#ifdef __NR_copy_file_range
	loff_t from = *offset;
	long done = syscall(__NR_copy_file_range, in, &from, out, nullptr,
	                    static_cast<std::size_t>(std::min(count, RANGE_STEP)), 0U);
	if (done > 0)
		*offset += done;
	return done;
#else
	(void)in, (void)offset, (void)out, (void)count;
	errno = ENOSYS;
	return -1;
#endif
}

// The plain copy through a buffer. A source that ends early is ENODATA.
static int ChunkedCopy(int in, std::int64_t offset, int out, std::int64_t count)
{
	static unsigned char chunk[RANGE_CHUNK];
	while (count > 0) {
		auto size = static_cast<std::size_t>(
		    std::min<std::int64_t>(count, static_cast<std::int64_t>(sizeof(chunk))));
		ssize_t got = pread(in, chunk, size, offset);
		if (got < 0 && errno == EINTR)
			continue;
		if (got == 0)
			errno = ENODATA;
		if (got <= 0)
			return -1;
		if (WriteAll(out, chunk, static_cast<std::size_t>(got)) != 0)
			return -1;
		offset += got;
		count -= got;
	}
	return 0;
}

// True when a copy from `offset` of one file to the output's offset can
// go page for page: always for a copy of less than a chunk, whose speed
// does not matter.
static bool PageForPage(std::int64_t offset, int out, std::int64_t count)
{
	if (count < static_cast<std::int64_t>(RANGE_CHUNK))
		return true;
	off_t at = lseek(out, 0, SEEK_CUR);
	return at < 0 || (offset - at) % PAGE_PART == 0;
}

int CopyFileRange(int in, std::int64_t offset, int out, std::int64_t count)
{
	bool kernel_copy = kernel_copies && PageForPage(offset, out, count);
	while (count > 0 && kernel_copy) {
		std::int64_t done = KernelCopy(in, &offset, out, count);
		if (done > 0) {
			count -= done;
			continue;
		}
		if (done < 0 && errno == EINTR)
			continue;
		if (done < 0 && errno == ENOSYS)
			kernel_copies = false;
		// Across file systems, on files the kernel cannot copy (an output
		// opened for appending is EBADF), or when it copies nothing (some
		// file systems, or an early end that the plain copy then reports):
		// the plain copy does the rest.
		if (done == 0 || errno == ENOSYS || errno == EXDEV || errno == EINVAL ||
		    errno == EOPNOTSUPP || errno == EBADF)
			break;
		return WriteFailed(out);
	}
	return ChunkedCopy(in, offset, out, count);
}
