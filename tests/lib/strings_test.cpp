#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "process.h"
#include "util.h"

TEST(BoundedCopy, CutsAtSizeAndReturnsTheSourceLength)
{
	struct Case {
		const char *source;
		std::size_t size;
		const char *expected;
	};
	const Case cases[] = {
	    {"hello", 4, "hel"}, // cut
	    {"abc", 4, "abc"},   // exact fit
	    {"", 4, ""},         // empty
	    {"hello", 1, ""},    // room for the terminator only
	};
	for (const Case &c : cases) {
		// Filled with z, so that a missing terminator would show as extra letters after the
		// expected text.
		char buffer[8] = "zzzzzzz";
		// A result of size or more tells that text was cut: "hello" into 4 bytes returns 5.
		EXPECT_EQ(BoundedCopy(buffer, c.source, c.size), std::strlen(c.source));
		EXPECT_STREQ(buffer, c.expected);
	}
	char untouched[2] = {'q', 0};
	// With size 0 nothing is written, not even a terminator.
	EXPECT_EQ(BoundedCopy(untouched, "hello", 0), 5u);
	EXPECT_EQ(untouched[0], 'q');
}

TEST(BoundedCopy, ASourceAsLongAsTheBufferStaysInside)
{
	// The byte after the buffer shows a terminator written past it, also
	// without the address sanitizer; with it, so does the heap copy.
	struct Guarded {
		char buffer[8];
		char guard;
	} guarded;
	std::memset(&guarded, 'z', sizeof(guarded));
	EXPECT_EQ(BoundedCopy(guarded.buffer, "12345678", sizeof(guarded.buffer)), 8u);
	EXPECT_STREQ(guarded.buffer, "1234567");
	EXPECT_EQ(guarded.guard, 'z');
	std::string source(32, 's');
	auto *exact = static_cast<char *>(std::malloc(source.size()));
	if (exact == nullptr)
		GTEST_FAIL() << "no memory";
	EXPECT_EQ(BoundedCopy(exact, source.c_str(), source.size()), source.size());
	EXPECT_EQ(std::strlen(exact), source.size() - 1);
	std::free(exact);
}

TEST(BoundedAppend, JoinsWithinSize)
{
	char big[8] = "abc";
	EXPECT_EQ(BoundedAppend(big, "def", sizeof(big)), 6u);
	EXPECT_STREQ(big, "abcdef");
	char small[5] = "abc";
	// 3 + 3 = 6 characters are wanted, but 5 bytes hold four and the terminator.
	EXPECT_EQ(BoundedAppend(small, "def", sizeof(small)), 6u);
	EXPECT_STREQ(small, "abcd");
	char unterminated[4] = {'a', 'b', 'c', 'd'};
	// Without a zero inside the size, the old text counts as the full 4 bytes, and the 3 new ones
	// are added to the result only.
	EXPECT_EQ(BoundedAppend(unterminated, "def", sizeof(unterminated)), 4u + 3u);
	EXPECT_EQ(std::memcmp(unterminated, "abcd", 4), 0) << "nothing written";
}

TEST(CheckedStrings, OverflowEndsTheProgram)
{
	Outcome append = RunInChild([] {
		// "abc" and its terminator fill the buffer, so a single slash is already too much.
		char buffer[4] = "abc";
		CheckedAppend("Q_getwd", 12, buffer, "/", sizeof(buffer));
	});
	EXPECT_EQ(append.output, "*** ERROR: ***\nQ_getwd: 12: string buffer overflow!\n\n");
	EXPECT_EQ(append.status, 1);

	Outcome copy = RunInChild([] {
		char buffer[4];
		CheckedCopy("Caller", 7, buffer, "abcd", sizeof(buffer));
	});
	EXPECT_EQ(copy.output, "*** ERROR: ***\nCaller: 7: string buffer overflow!\n\n");

	Outcome format = RunInChild([] {
		char buffer[4];
		CheckedFormat("Fmt", 3, buffer, sizeof(buffer), "%d", 1234);
	});
	EXPECT_EQ(format.output, "*** ERROR: ***\nFmt: 3: string buffer overflow!\n\n");

	char fits[4];
	// Three digits and the terminator fill the 4 bytes exactly, where 1234 above needed five.
	EXPECT_EQ(CheckedFormat("Fmt", 3, fits, sizeof(fits), "%d", 123), 3);
	EXPECT_EQ(CheckedCopy("Caller", 1, fits, "abc", sizeof(fits)), 3u);
}

TEST(ErrorExit, PrintsTheBannerTheMessageAndAnEmptyLine)
{
	Outcome outcome = RunInChild([] { ErrorExit("Bad hex number: %s", "zz"); });
	EXPECT_EQ(outcome.output, "*** ERROR: ***\nBad hex number: zz\n\n");
	EXPECT_EQ(outcome.status, 1);
}

TEST(SafeAlloc, ZeroedBlocksAndCopies)
{
	auto *block = static_cast<unsigned char *>(SafeMalloc(64));
	for (int i = 0; i < 64; i++)
		ASSERT_EQ(block[i], 0);
	std::free(block);
	char *copy = SafeStrdup("text");
	EXPECT_STREQ(copy, "text");
	std::free(copy);

	// Half of the address range, more than an allocator can supply.
	Outcome refused = RunInChild([] { SafeMalloc(~std::size_t{0} / 2); });
	EXPECT_EQ(refused.output, "*** ERROR: ***\nSafeMalloc failed for " +
	                              std::to_string(~std::size_t{0} / 2) + " bytes.\n\n");
	EXPECT_EQ(refused.status, 1);
}

TEST(SafeAlloc, RoomForOneDoublesAndKeepsTheItems)
{
	int *items = nullptr;
	std::size_t capacity = 0;
	for (std::size_t count = 0; count < 200; count++) {
		// The block may move when it grows, so the result replaces the old pointer.
		items = static_cast<int *>(RoomForOne(items, count, &capacity, sizeof(int)));
		items[count] = static_cast<int>(count);
		// The capacity starts at 64 and doubles when count reaches it: at 64 it becomes 128, at
		// 128 it becomes 256.
		EXPECT_EQ(capacity, count < 64 ? 64u : count < 128 ? 128u : 256u);
	}
	for (int i = 0; i < 200; i++)
		ASSERT_EQ(items[i], i);
	std::free(items);

	Outcome refused = RunInChild([] {
		// Count equals capacity, which forces a doubling. The doubled count times 4 bytes does not
		// fit in size_t, so a wrapped product must not pass as a valid size.
		std::size_t huge = ~std::size_t{0} / 4;
		(void)RoomForOne(nullptr, huge, &huge, 4);
	});
	EXPECT_EQ(refused.output, "*** ERROR: ***\nRoomForOne failed for " +
	                              std::to_string(~std::size_t{0} / 4 * 2) + " items.\n\n");
	EXPECT_EQ(refused.status, 1);
}

TEST(SafeAlloc, UnforeseeableNumbersDiffer)
{
	// Two equal draws of 64 bits would come once in 2^64 runs.
	EXPECT_NE(UnforeseeableNumber(), UnforeseeableNumber());
	// Every bit varies, the top ones too: a clock and a process number
	// would leave them the same in one run. Sixteen random draws agree in
	// their top 20 bits once in 2^300 runs.
	std::uint64_t first = UnforeseeableNumber() >> 44;
	bool varied = false;
	for (int i = 0; i < 15; i++)
		varied = varied || UnforeseeableNumber() >> 44 != first;
	EXPECT_TRUE(varied);
}

TEST(NoCase, ComparesAsciiIgnoringCase)
{
	EXPECT_LT(NoCaseCompare("ABC", "abd"), 0);
	EXPECT_EQ(NoCaseCompare("abc", "ABC"), 0);
	EXPECT_GT(NoCaseCompare("abc", "ab"), 0);
	EXPECT_EQ(NoCaseCompare("\xC4", "\xE4"), 0xC4 - 0xE4) << "bytes above 127 are not folded";
	EXPECT_EQ(NoCaseCompareN("abcx", "ABCY", 3), 0);
	EXPECT_NE(NoCaseCompareN("abcx", "ABCY", 4), 0);
	EXPECT_EQ(NoCaseCompareN("abc", "xyz", 0), 0);
	const char *same = "Same";
	EXPECT_EQ(NoCaseCompare(same, same), 0);

	char text[] = "MiXed-9\xC4";
	EXPECT_STREQ(LowerInPlace(text), "mixed-9\xC4");
	EXPECT_STREQ(UpperInPlace(text), "MIXED-9\xC4");
	// The ends of each range of letters, and the bytes just outside them.
	char edges[] = "@AZ[`az{";
	EXPECT_STREQ(LowerInPlace(edges), "@az[`az{");
	EXPECT_STREQ(UpperInPlace(edges), "@AZ[`AZ{");
}

TEST(FileLength, MeasuresWithoutMovingThePosition)
{
	std::FILE *stream = std::tmpfile();
	ASSERT_EQ(std::fwrite("0123456789", 1, 10, stream), 10u);
	ASSERT_EQ(std::fseek(stream, 3, SEEK_SET), 0);
	// Measuring a stream by seeking to its end would leave the position at 10, so it has to be put
	// back to 3.
	EXPECT_EQ(FileLength(stream), 10);
	EXPECT_EQ(std::ftell(stream), 3);
	(void)std::fclose(stream);
}
