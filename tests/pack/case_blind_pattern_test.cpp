#include <gtest/gtest.h>

#include <fnmatch.h>

#include <cstdlib>
#include <random>
#include <string>

#include "pack.h"

namespace
{

// The rule itself: some spelling of the name, its ASCII letters in either
// case, matches the pattern. (A bracket that excludes is the one
// exception: "[!a]" leaves out "A" too, as it leaves out a letter whatever
// its case.)
bool SomeSpellingMatches(const std::string &pattern, std::string name, std::size_t from = 0)
{
	for (std::size_t at = from; at < name.size(); at++) {
		char c = name[at];
		bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
		if (!letter)
			continue;
		if (SomeSpellingMatches(pattern, name, at + 1))
			return true;
		name[at] = static_cast<char>(c ^ 0x20);
		return SomeSpellingMatches(pattern, name, at + 1);
	}
	return fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

bool BlindMatches(const std::string &pattern, const std::string &name)
{
	char *blind = CaseBlindPattern(pattern.c_str());
	bool matches = fnmatch(blind, name.c_str(), 0) == 0;
	std::free(blind);
	return matches;
}

} // namespace

TEST(CaseBlindPattern, MatchesWhereSomeSpellingOfTheNameWould)
{
	struct Case {
		const char *pattern;
		const char *name;
		bool matches;
	};
	const Case cases[] = {
	    {"MAPS/*", "maps/e1m1.bsp", true},
	    {"maps/E1M1.bsp", "MAPS/e1m1.BSP", true},
	    // A range of other bytes keeps them all, and gains the letters'
	    // other case.
	    {"[A-_]*", "_u", true},
	    {"[A-_]*", "^c", true},
	    {"[A-_]*", "abc", true},
	    {"[Z-a]*", "[ab]/q", true},
	    {"[Z-a]*", "z", true},
	    {"[Z-a]*", "b", false},
	    {"[[:upper:]]*", "abd", true},
	    {"[[:lower:]]x", "QX", true},
	    {"[!a]", "A", false},
	    {"[!a]", "b", true},
	    {"[]a]", "]", true},
	    {"[a-]", "-", true},
	    {"[-a]", "A", true},
	    {"\\[ab]/q", "[AB]/Q", true},
	    {"[ab", "[AB", true},
	    {"\\*", "*", true},
	    {"\\*", "a", false},
	    // Only A to Z: an accented letter's bytes stay as they are.
	    {"caf\xc3\xa9", "CAF\xc3\xa9", true},
	    {"caf\xc3\xa9", "CAF\xc3\x89", false},
	};
	for (const Case &c : cases) {
		EXPECT_EQ(BlindMatches(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
		std::string pattern = c.pattern;
		if (pattern.find("[!") == std::string::npos) {
			EXPECT_EQ(SomeSpellingMatches(c.pattern, c.name), c.matches)
			    << c.pattern << " " << c.name;
		}
	}

	// And random patterns of every other kind against short names.
	std::mt19937 random(36);
	auto pick = [&random](const std::string &from) { return from[random() % from.size()]; };
	const std::string bytes = "aBz_^[]-!\\Z0";
	const std::string items[] = {
	    "a",     "B",    "?",    "*",           "\\a",          "\\[",   "[aZ]",    "[A-_]",
	    "[b-Y]", "[]a]", "[a-]", "[[:upper:]]", "[[:lower:]_]", "[Z-a]", "[\\]-a]", "["};
	for (int round = 0; round < 20000; round++) {
		std::string pattern;
		for (int count = 1 + static_cast<int>(random() % 3); count > 0; count--)
			pattern += items[random() % (sizeof(items) / sizeof(items[0]))];
		std::string name;
		for (int count = static_cast<int>(random() % 4); count > 0; count--)
			name += pick(bytes);
		ASSERT_EQ(BlindMatches(pattern, name), SomeSpellingMatches(pattern, name))
		    << "pattern " << pattern << ", name " << name;
	}
}
