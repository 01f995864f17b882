/*
 * Checks the search for archive members whose data shares bytes. A table fixes which neighbour is
 * named in chosen layouts; random small layouts are then compared with a plain test of every pair,
 * which settles who must be reported but leaves open which sharing partner is named. Results are
 * expected in ascending index order, whatever the order of the spans passed in.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "pack.h"

namespace
{

// What FindOverlappingData found, as {index, other} pairs.
std::vector<std::pair<int, int>> Overlaps(std::vector<PackSpan> spans)
{
	// Starts nonzero, so that an empty result has to come from the call setting the count.
	std::size_t found = 99;
	PackOverlap *overlaps = FindOverlappingData(spans.data(), spans.size(), &found);
	std::vector<std::pair<int, int>> pairs;
	for (std::size_t i = 0; i < found; i++)
		pairs.emplace_back(overlaps[i].index, overlaps[i].other);
	std::free(overlaps);
	return pairs;
}

// Half-open ranges: {12, 5} and {17, 5} only touch, since 17 < 17 fails. The sums stay small for
// the random spans, at most 39 + 8.
bool Share(const PackSpan &a, const PackSpan &b)
{
	return a.position < b.position + b.length && b.position < a.position + a.length;
}

} // namespace

TEST(OverlappingData, EveryMemberSharingABytePointsAtOneItShares)
{
	using Pairs = std::vector<std::pair<int, int>>;
	struct Case {
		const char *what;
		std::vector<PackSpan> spans; // {position, length, index}
		Pairs expected;
	};
	const Case cases[] = {
	    {"none", {}, {}},
	    {"one", {{12, 5, 0}}, {}},
	    {"end to start", {{17, 5, 1}, {12, 5, 0}}, {}},
	    {"one byte shared", {{12, 5, 0}, {16, 5, 1}}, {{0, 1}, {1, 0}}},
	    {"the same extent: all name the first",
	     {{12, 9, 2}, {12, 9, 0}, {12, 9, 1}},
	     {{0, 1}, {1, 0}, {2, 0}}},
	    {"one inside another", {{15, 2, 0}, {12, 20, 1}}, {{0, 1}, {1, 0}}},
	    {"the one reaching furthest is named",
	     {{12, 100, 0}, {20, 5, 1}, {50, 5, 2}},
	     {{0, 1}, {1, 0}, {2, 0}}},
	    {"a chain", {{12, 4, 0}, {14, 4, 1}, {17, 4, 2}, {21, 1, 3}}, {{0, 1}, {1, 0}, {2, 1}}},
	    {"the first of two equally far",
	     {{12, 10, 3}, {14, 8, 1}, {21, 2, 0}},
	     {{0, 3}, {1, 3}, {3, 1}}},
	    {"at the top of the range",
	     {{0x7ffffff0, 0x7fffffff, 0}, {0x7ffffffe, 1, 1}},
	     {{0, 1}, {1, 0}}},
	};
	for (const Case &c : cases)
		EXPECT_EQ(Overlaps(c.spans), c.expected) << c.what;
}

TEST(OverlappingData, AgreesWithComparingEveryPair)
{
	// A fixed seed repeats the same layouts in each run, so a failing round can be replayed.
	std::mt19937 random(20);
	for (int round = 0; round < 300; round++) {
		std::vector<PackSpan> spans;
		int count = static_cast<int>(random() % 12);
		spans.reserve(static_cast<std::size_t>(count));
		for (int i = 0; i < count; i++)
			spans.push_back({static_cast<std::int32_t>(random() % 40),
			                 static_cast<std::int32_t>(1 + random() % 8), i});
		// In this copy a span's place equals its index; the shuffled vector no longer allows that
		// look-up.
		std::vector<PackSpan> by_index = spans;
		std::shuffle(spans.begin(), spans.end(), random);
		std::vector<std::pair<int, int>> found = Overlaps(spans);
		std::size_t at = 0;
		for (int i = 0; i < count; i++) {
			bool shares = false;
			for (int j = 0; j < count; j++)
				shares = shares || (j != i && Share(by_index[i], by_index[j]));
			bool reported = at < found.size() && found[at].first == i;
			ASSERT_EQ(reported, shares) << "round " << round << ", member " << i;
			if (!reported)
				continue;
			int other = found[at++].second;
			EXPECT_NE(other, i);
			EXPECT_TRUE(Share(by_index[i], by_index[other]))
			    << "round " << round << ", member " << i << " and " << other;
		}
		// A pair left over here is a duplicate, out of order or for an index that does not exist.
		EXPECT_EQ(at, found.size());
	}
}
