/*
 * Checks that FormatBounded returns the length of the whole text however little of it fits, and
 * keeps its writes within the given size.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "format_bounded.h"

TEST(FormatBounded, CutsAndReportsTheFullLength)
{
	struct Case {
		std::size_t size;
		const char *expected; // buffer contents afterwards
		const char *why;
	};
	const Case cases[] = {
	    {15, "123456789", "fits"},
	    {10, "123456789", "exact fit: nine characters and the terminator"},
	    {9, "12345678", "one short: cut by one"},
	    {5, "1234", "cut to four characters and a terminator"},
	    {1, "", "only the terminator fits"},
	};
	for (const Case &c : cases) {
		char buffer[16];
		// The fill makes a stray write visible: for size 5, the eleven bytes after it must still
		// be 'x'.
		std::memset(buffer, 'x', sizeof(buffer));
		EXPECT_EQ(FormatBounded(buffer, c.size, "%s%d", "12345", 6789), 9) << c.why;
		EXPECT_STREQ(buffer, c.expected) << c.why;
		// The terminator goes inside the buffer: nothing past its size is written.
		EXPECT_EQ(std::string(buffer + c.size, sizeof(buffer) - c.size),
		          std::string(sizeof(buffer) - c.size, 'x'))
		    << c.why;
	}
}

TEST(FormatBounded, SizeZeroWritesNothing)
{
	char buffer[4] = {'a', 'b', 'c', 'd'};
	// The array holds no terminator, so it is compared as bytes; an intact 'a' shows that not even
	// a terminator was written.
	EXPECT_EQ(FormatBounded(buffer, 0, "%s", "123456789"), 9);
	EXPECT_EQ(std::memcmp(buffer, "abcd", 4), 0);
}

TEST(FormatBounded, AnEmptyResultIsNoCut)
{
	char buffer[4] = {'a', 'b', 'c', 'd'};
	EXPECT_EQ(FormatBounded(buffer, sizeof(buffer), "%s", ""), 0);
	// The byte was 'a' before, so zero proves the terminator was written.
	EXPECT_EQ(buffer[0], 0);
}
