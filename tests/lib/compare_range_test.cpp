// Comparing ranges of two open files a chunk at a time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "directory_fixture.h"
#include "util.h"

namespace
{

constexpr std::int64_t CHUNK = 1 << 20; // what is read from each file per step

class CompareRanges : public DirectoryTest
{
      protected:
	// The descriptor returned is the caller's to close. Reusing a name replaces the file's bytes,
	// as the loop over the cases does with "other".
	int Open(const std::string &name, const std::string &bytes)
	{
		WriteFile(At(name), bytes);
		return open(At(name).c_str(), O_RDONLY | O_CLOEXEC);
	}
};

} // namespace

TEST_F(CompareRanges, SameDifferentAndShortAroundTheChunk)
{
	// Two whole chunks and a tail of 10 bytes, so a full comparison takes three steps.
	const std::string base(2 * CHUNK + 10, 'x');
	struct Case {
		const char *what;
		std::string other;
		std::int64_t one_offset, other_offset, count;
		// 0 for equal ranges, 1 for different ones; the -1 of a failed read is tested apart.
		int result;
	};
	std::string last_changed = base;
	last_changed.back() = 'y';
	std::string past_chunk = base;
	past_chunk[CHUNK] = 'y';
	// Offset 2 lines this up with `base`; offset 1 starts at the 'b', so the very first byte
	// differs.
	std::string shifted = "ab" + base;
	const Case cases[] = {
	    {"nothing to compare", "", 0, 0, 0, 0},
	    {"the same bytes, chunks and a tail", base, 0, 0, 2 * CHUNK + 10, 0},
	    {"the last byte differs", last_changed, 0, 0, 2 * CHUNK + 10, 1},
	    {"the first byte of the second chunk", past_chunk, 0, 0, 2 * CHUNK + 10, 1},
	    {"before the difference", past_chunk, 0, 0, CHUNK, 0},
	    {"the same bytes at other offsets", shifted, 0, 2, 2 * CHUNK + 10, 0},
	    {"offsets out of step", shifted, 0, 1, CHUNK, 1},
	};
	int one = Open("one", base);
	for (const Case &c : cases) {
		int other = Open("other", c.other);
		int failed = -1;
		EXPECT_EQ(
		    CompareFileRanges(one, c.one_offset, other, c.other_offset, c.count, &failed),
		    c.result)
		    << c.what;
		(void)close(other);
	}
	// A file shorter than the range fails, naming which.
	int short_file = Open("short", base.substr(0, CHUNK + 5));
	int failed = -1;
	errno = 0;
	// The short file holds CHUNK + 5 bytes: the first chunk matches and the end is met within the
	// second.
	EXPECT_EQ(CompareFileRanges(one, 0, short_file, 0, 2 * CHUNK, &failed), -1);
	EXPECT_EQ(errno, ENODATA);
	EXPECT_EQ(failed, short_file);
	failed = -1;
	// With the arguments swapped, the short file must still be the one named, not a fixed
	// position.
	EXPECT_EQ(CompareFileRanges(short_file, 0, one, 0, 2 * CHUNK, &failed), -1);
	EXPECT_EQ(failed, short_file);
	(void)close(short_file);
	(void)close(one);
}
