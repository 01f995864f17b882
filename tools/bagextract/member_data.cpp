// Reading a member's data for a test run or for standard output.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "bagextract.h"
#include "terminal_text.h"
#include "util.h"

// Bytes read per call, as the range copy of extraction reads them.
constexpr std::size_t DATA_CHUNK = std::size_t{128} * 1024;
// Room after a chunk for the start of a character cut at its end, carried
// over to the next chunk on a terminal (MB_LEN_MAX is 16 with glibc).
constexpr std::size_t CARRY_ROOM = 16;
static char data_chunk[DATA_CHUNK + CARRY_ROOM];

// The length of the start of `text` that ends with a whole character: the
// rest is the beginning of one that the next chunk completes.
static std::size_t WholeCharacters(const char *text, std::size_t length)
{
	std::mbstate_t state{};
	std::size_t at = 0;
	while (at < length) {
		std::size_t size = std::mbrtowc(nullptr, text + at, length - at, &state);
		if (size == static_cast<std::size_t>(-2))
			return at;
		if (size == static_cast<std::size_t>(-1)) {
			state = std::mbstate_t{};
			size = 1;
		}
		at += size == 0 ? 1 : size;
	}
	return at;
}

// Writes `length` bytes of the chunk to standard output; on a terminal only
// the whole characters, terminal-safe, and gives back how many were sent.
static std::size_t SendChunk(std::size_t length, bool last)
{
	std::size_t ready = length;
	if (TerminalOutput()) {
		if (!last)
			ready = WholeCharacters(data_chunk, length);
		MakeTerminalSafe(data_chunk, ready, true);
	}
	if (WriteAll(STDOUT_FILENO, data_chunk, ready) != 0)
		ErrorExit("Unable to write to standard output: %s", std::strerror(errno));
	return ready;
}

int PassMemberData(const PackArchive *archive, const PackEntry &entry, bool to_output)
{
	int in = fileno(archive->stream);
	std::int64_t offset = entry.position;
	std::int64_t count = entry.length;
	std::size_t carried = 0;
	// The archive may be written over in place meanwhile: what was read
	// must be one state of it, as extraction finds.
	struct stat before;
	if (count > 0 && fstat(in, &before) != 0)
		return -1;
	while (count > 0) {
		auto size = static_cast<std::size_t>(
		    std::min<std::int64_t>(count, static_cast<std::int64_t>(DATA_CHUNK)));
		ssize_t got = pread(in, data_chunk + carried, size, offset);
		if (got < 0 && errno == EINTR)
			continue;
		if (got == 0)
			errno = ENODATA;
		if (got <= 0)
			return -1;
		offset += got;
		count -= got;
		if (!to_output)
			continue;
		std::size_t length = carried + static_cast<std::size_t>(got);
		std::size_t sent = SendChunk(length, false);
		carried = length - sent;
		std::memmove(data_chunk, data_chunk + sent, carried);
	}
	// A character cut by the member's end is shown as such.
	if (carried > 0)
		(void)SendChunk(carried, true);
	return entry.length > 0 && !UnchangedSince(in, before) ? MEMBER_CHANGED : 0;
}

// What a test run last read: bytes from `window_start` up to `window_end`
// of the archive came through, so a member lying wholly among them reads.
static std::int64_t window_start;
static std::int64_t window_end;

int TestMemberData(const PackArchive *archive, const PackEntry &entry)
{
	std::int64_t start = entry.position;
	std::int64_t end = start + entry.length;
	if (entry.length == 0 || (start >= window_start && end <= window_end))
		return 0;
	// Small members lie side by side: one read from this one's start
	// takes in those after it too.
	if (entry.length <= static_cast<std::int32_t>(DATA_CHUNK)) {
		auto size = static_cast<std::size_t>(std::min<std::int64_t>(
		    archive->file_length - start, static_cast<std::int64_t>(DATA_CHUNK)));
		ssize_t got;
		do
			got = pread(fileno(archive->stream), data_chunk, size, start);
		while (got < 0 && errno == EINTR);
		if (got >= entry.length) {
			window_start = start;
			window_end = start + got;
			return 0;
		}
	}
	// A member too large for one read, or a read that fell short: read
	// as extraction would, which tells why it fails.
	return PassMemberData(archive, entry, false);
}
