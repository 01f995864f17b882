/*
 * Checks the tokenizer, number parsing, argument lookup and the wall clock. NextToken returns the
 * position to read on from and leaves the token's text in the shared token_buffer, which the next
 * call overwrites. Malformed hexadecimal numbers end the process, so those cases run in a child.
 */
#include <gtest/gtest.h>

#include <sys/time.h>

#include <string>
#include <vector>

#include "process.h"
#include "util.h"

// Every token of `text`, in order.
static std::vector<std::string> Tokens(const char *text)
{
	std::vector<std::string> tokens;
	// Null marks the end, not an empty buffer, since "" is a token too. Each text is copied into a
	// string before the next call replaces it.
	while ((text = NextToken(text)) != nullptr)
		tokens.push_back(token_buffer);
	EXPECT_STREQ(token_buffer, "") << "the end leaves the buffer empty";
	return tokens;
}

TEST(NextToken, SplitsWordsPunctuationStringsAndComments)
{
	struct Case {
		const char *text;
		std::vector<std::string> tokens;
	};
	// A double quote opens a string only at the start of a token, so a"b stays one word, while a
	// single quote is a token by itself.
	const Case cases[] = {
	    {"  // comment\n{ \"a b\" x:y }", {"{", "a b", "x", ":", "y", "}"}},
	    {"/* block */word/x", {"word/x"}},
	    {"\"abc", {"abc"}},
	    {"\"\" ''", {"", "'", "'"}},
	    {"a\"b(c)", {"a\"b", "(", "c", ")"}},
	    {"x /* never closed", {"x"}},
	    {"// only a comment", {}},
	    {"", {}},
	    {"caf\xC3\xA9 ok", {"caf\xC3\xA9", "ok"}},
	};
	for (const Case &c : cases)
		EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
	EXPECT_EQ(NextToken(nullptr), nullptr);

	const char *unclosed = "\"abc";
	EXPECT_EQ(NextToken(unclosed), unclosed + 4) << "at the terminating zero";
}

TEST(NextToken, CutsLongTokensAndReadsOnAfterThem)
{
	std::string text = std::string(1500, 'w') + " next";
	const char *after = NextToken(text.c_str());
	// 1023 characters and the terminator are kept; the other 477 are skipped, not returned as a
	// second token.
	EXPECT_EQ(std::string(token_buffer), std::string(1023, 'w'));
	EXPECT_EQ(after, text.c_str() + 1500);
	NextToken(after);
	EXPECT_STREQ(token_buffer, "next");
}

TEST(Numbers, DecimalAndHexadecimal)
{
	struct Case {
		const char *text;
		int value;
	};
	// Only a lower-case 0x counts as a prefix: "0X1F" is read as decimal and stops at the X,
	// giving 0.
	const Case text_cases[] = {
	    {"$1f", 31}, {"0x1F", 31}, {"0X1F", 0}, {"12abc", 12},
	    {"-7", -7},  {"0x", 0},    {"$", 0},    {"", 0},
	};
	for (const Case &c : text_cases)
		EXPECT_EQ(TextToInt(c.text), c.value) << c.text;
	// The value keeps its low 32 bits: eight Fs become -1, and the ninth digit pushes the 1 of
	// "100000000" out.
	const Case hex_cases[] = {{"FFFFFFFF", -1}, {"100000000", 0}, {"aB", 0xAB}, {"", 0}};
	for (const Case &c : hex_cases)
		EXPECT_EQ(HexToInt(c.text), c.value) << c.text;

	Outcome bad = RunInChild([] { TextToInt("0xg1"); });
	EXPECT_EQ(bad.output, "*** ERROR: ***\nBad hex number: g1\n\n");
	EXPECT_EQ(bad.status, 1);
	Outcome bad_hex = RunInChild([] { HexToInt("12 "); });
	EXPECT_EQ(bad_hex.output, "*** ERROR: ***\nBad hex number: 12 \n\n");
}

TEST(FindArgument, IgnoresCaseAndTheProgramName)
{
	EXPECT_EQ(FindArgument("-x"), 0) << "nothing registered";
	char program[] = "-v", verbose[] = "-V", file[] = "file";
	char *values[] = {program, verbose, file};
	RegisterArguments(1, values);
	EXPECT_EQ(FindArgument("-v"), 0) << "fewer than two arguments";
	RegisterArguments(3, values);
	EXPECT_EQ(FindArgument("-v"), 1) << "index 0, the program, is never searched";
	EXPECT_EQ(FindArgument("FILE"), 2);
	EXPECT_EQ(FindArgument(file), 2);
	EXPECT_EQ(FindArgument("-q"), 0);
	// Clears the registration, so that later tests do not depend on these local arrays.
	RegisterArguments(0, nullptr);
}

TEST(WallClock, SecondsSinceTheEpoch)
{
	timeval before;
	gettimeofday(&before, nullptr);
	double now = WallClockSeconds();
	// Dropping the fraction of `before` makes it a true lower bound; the five seconds allow for a
	// slow machine.
	EXPECT_GE(now, static_cast<double>(before.tv_sec));
	EXPECT_LT(now, static_cast<double>(before.tv_sec) + 5);
}
