/*
 * Feeds text and terminal escape sequences to a ScreenModel and compares the rows it shows and the
 * place of its cursor with expected ones. Each test is a table of cases run through one helper,
 * which builds a new screen for each case, so no case depends on another. A case may also change
 * the width after its first output and feed more afterwards. Cursor rows and columns count from 0.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen_model.h"

namespace
{

// "0123456789012..." of `length` characters.
std::string Digits(int length)
{
	std::string text;
	for (int i = 0; i < length; i++)
		text += static_cast<char>('0' + i % 10);
	return text;
}

struct Case {
	const char *name;
	int rows;
	int columns;
	std::string output;
	int resize;        // the new width, 0 for none
	std::string after; // fed after the resize
	// From the top row down, without the empty rows at the bottom or the blanks a row ends in.
	std::vector<std::string> shown;
	int row;
	int column;
};

// The resize must come between the two feeds, since what follows tests the state that the reflow
// left.
void Check(const Case &c)
{
	SCOPED_TRACE(c.name);
	ScreenModel screen(c.rows, c.columns);
	screen.Feed(c.output);
	if (c.resize > 0)
		screen.Resize(c.resize);
	screen.Feed(c.after);
	EXPECT_EQ(screen.Rows(), c.shown) << screen.Text();
	EXPECT_EQ(screen.CursorRow(), c.row);
	EXPECT_EQ(screen.CursorColumn(), c.column);
}

TEST(ScreenModel, Output)
{
	const std::string x80(80, 'x');
	// A full row leaves the cursor on its last column with the wrap pending: after 80 characters a
	// backspace goes to column 78, while another character starts row 1. In "up across a wrapped
	// line", 90 digits end at row 1, column 10; up keeps the column, so Z replaces the digit at
	// row 0, column 10.
	const Case cases[] = {
	    {"last column, then CR", 24, 80, x80 + "\r", 0, "", {x80}, 0, 0},
	    {"last column, then BS", 24, 80, x80 + "\b", 0, "", {x80}, 0, 78},
	    {"81 characters wrap", 24, 80, x80 + "y", 0, "", {x80, "y"}, 1, 1},
	    {"wrap on the last row scrolls", 2, 5, "x\r\nabcdefg", 0, "", {"abcde", "fg"}, 1, 2},
	    {"LF on the last row scrolls", 3, 80, "a\r\nb\r\nc\r\nd", 0, "", {"b", "c", "d"}, 2, 1},
	    {"tab", 24, 80, "a\tb", 0, "", {"a       b"}, 0, 9},
	    {"insert blanks", 24, 80, "abcdef\r\x1b[2C\x1b[2@XY", 0, "", {"abXYcdef"}, 0, 4},
	    {"insert mode", 24, 80, "abcdef\x1b[4D\x1b[4hXY\x1b[4lZ", 0, "", {"abXYZdef"}, 0, 5},
	    {"delete characters", 24, 80, "abcdef\x1b[5D\x1b[2P", 0, "", {"adef"}, 0, 1},
	    {"erase characters", 24, 80, "abcdef\r\x1b[2X", 0, "", {"  cdef"}, 0, 0},
	    {"clear to end of screen",
	     24,
	     80,
	     "one\r\ntwo\r\nthree\x1b[2;2H\x1b[J",
	     0,
	     "",
	     {"one", "t"},
	     1,
	     1},
	    {"clear to end of line",
	     24,
	     80,
	     "abc\r\ndef\x1b[A\b\x1b[K",
	     0,
	     "",
	     {"ab", "def"},
	     0,
	     2},
	    {"up across a wrapped line",
	     24,
	     80,
	     Digits(90) + "\x1b[AZ",
	     0,
	     "",
	     {Digits(10) + "Z" + Digits(80).substr(11), Digits(10)},
	     0,
	     11},
	    {"save and restore",
	     24,
	     80,
	     "abc\x1b"
	     "7\r\ndef\x1b"
	     "8X",
	     0,
	     "",
	     {"abcX", "def"},
	     0,
	     4},
	    {"sequences that show nothing",
	     24,
	     80,
	     "\x1b[1;31mred\x1b[0m\x1b[?2004h\x1b]0;title\x07\x1b=\x1b(B\aok",
	     0,
	     "",
	     {"redok"},
	     0,
	     5},
	    {"UTF-8 takes one cell",
	     24,
	     3,
	     "a\xC3\xA9\xE2\x82\xAC"
	     "b",
	     0,
	     "",
	     {"a\xC3\xA9\xE2\x82\xAC", "b"},
	     1,
	     1},
	};
	for (const Case &c : cases)
		Check(c);
}

TEST(ScreenModel, Reflow)
{
	// The cursor keeps its offset within the whole line. In "wider, cursor inside the line" it
	// stands at row 1, column 10 of 20 columns, which is offset 30, so at 40 columns it is at row
	// 0, column 30.
	const Case cases[] = {
	    {"narrower", 24, 80, Digits(100), 40, "", {Digits(40), Digits(40), Digits(20)}, 2, 20},
	    {"wider", 24, 80, Digits(100), 120, "", {Digits(100)}, 0, 100},
	    {"wider, cursor inside the line",
	     24,
	     20,
	     Digits(50) + "\x1b[A",
	     40,
	     "",
	     {Digits(40), Digits(10)},
	     0,
	     30},
	    {"rows that did not wrap stay apart",
	     24,
	     80,
	     "abc\r\ndef",
	     120,
	     "",
	     {"abc", "def"},
	     1,
	     3},
	    {"narrower with a line above",
	     24,
	     80,
	     "first\r\n" + Digits(50),
	     20,
	     "",
	     {"first", Digits(20), Digits(20), Digits(10)},
	     3,
	     10},
	    {"pending wrap stays pending",
	     24,
	     80,
	     Digits(80),
	     40,
	     "y",
	     {Digits(40), Digits(40), "y"},
	     2,
	     1},
	    {"blanks kept up to the cursor",
	     24,
	     10,
	     "0123456789ab\x1b[5C",
	     20,
	     "",
	     {"0123456789ab"},
	     0,
	     17},
	    {"empty rows below the cursor go first",
	     4,
	     20,
	     "top\r\n" + Digits(25),
	     10,
	     "",
	     {"top", Digits(10), Digits(10), Digits(5)},
	     3,
	     5},
	    {"rows at the top go when full",
	     3,
	     10,
	     "ab\r\ncd\r\n" + Digits(14),
	     5,
	     "",
	     {"01234", "56789", "0123"},
	     2,
	     4},
	};
	for (const Case &c : cases)
		Check(c);
}

} // namespace
