#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pack.h"

namespace
{

// Sorts members of these names and checks the order against strcmp's, and
// that every member came through whole (its position is its place before).
// `added`: the members from there on were added last, to be sorted by
// SortAddedPackSources; -1 for SortPackSources with `splits`.
void ExpectSorted(const std::vector<std::string> &names, const std::string &what, int splits = -1,
                  int added = -1)
{
	std::vector<PackSource> members;
	for (std::size_t i = 0; i < names.size(); i++)
		members.push_back({KeepPackName(names[i].c_str()), static_cast<std::int32_t>(i),
		                   static_cast<std::int32_t>(names[i].size())});
	if (added >= 0)
		SortAddedPackSources(members.data(), added, static_cast<int>(members.size()));
	else
		SortPackSources(members.data(), static_cast<int>(members.size()), splits);
	std::vector<std::string> expected = names;
	std::sort(expected.begin(), expected.end(), [](const std::string &a, const std::string &b) {
		return std::strcmp(a.c_str(), b.c_str()) < 0;
	});
	std::vector<bool> seen(names.size());
	for (std::size_t i = 0; i < members.size(); i++) {
		ASSERT_EQ(SourceName(members[i]), expected[i]) << what << " at " << i;
		auto before = static_cast<std::size_t>(members[i].position);
		ASSERT_EQ(names[before], expected[i]) << what << " at " << i;
		ASSERT_EQ(members[i].length, static_cast<std::int32_t>(expected[i].size())) << what;
		ASSERT_FALSE(seen[before]) << what << " at " << i;
		seen[before] = true;
	}
}

TEST(SourceSort, OrdersAsStrcmpDoesWhatArchivesHold)
{
	std::vector<std::string> chain, same(2000, "maps/e1m1.bsp"), backwards, longest;
	for (int length = 1; length <= PACK_NAME_LENGTH; length++)
		chain.push_back(std::string(static_cast<std::size_t>(length), 'a'));
	std::reverse(chain.begin(), chain.end());
	for (int i = 0; i < 3000; i++)
		backwards.push_back("sound/" + std::to_string(3000 - i) + ".wav");
	// Names of the whole 56 bytes that differ only in their last byte.
	for (int i = 0; i < 300; i++)
		longest.push_back(std::string(PACK_NAME_LENGTH - 1, 'x') +
		                  static_cast<char>(0x21 + i % 0x5e));
	const struct {
		const char *what;
		const std::vector<std::string> &names;
	} cases[] = {{"nothing", {}},
	             {"each name the start of the next", chain},
	             {"one name many times", same},
	             {"numbered backwards", backwards},
	             {"names of the whole field", longest}};
	for (const auto &c : cases)
		ExpectSorted(c.names, c.what);
}

TEST(SourceSort, OrdersAsStrcmpDoesRandomNames)
{
	// Few pieces, so that names share long beginnings and repeat; bytes
	// above 0x7f sort after every ASCII one, as strcmp has them.
	const char *const pieces[] = {"maps/", "a", "A",    "b", "/", "1",
	                              "10",    "2", "\xe9", "-", "."};
	std::mt19937 random(36);
	for (int round = 0; round < 300; round++) {
		std::vector<std::string> names(random() % 2000);
		for (std::string &name : names) {
			std::size_t parts = 1 + random() % 12;
			for (std::size_t i = 0; i < parts; i++)
				name += pieces[random() % std::size(pieces)];
			name.resize(std::min<std::size_t>(name.size(), PACK_NAME_LENGTH));
		}
		// Some rounds run out of splits at once, or a few bytes in, as
		// names made to defeat the pivots would make them.
		int splits = round % 3 == 0 ? static_cast<int>(random() % 6) : -1;
		ExpectSorted(names, "round " + std::to_string(round), splits);
	}
}

TEST(SourceSort, FilesAddedToAnArchiveAreSortedAmongItsMembers)
{
	// An archive's members in order or not, and a few files or many after
	// them, in order among themselves or not, some of a member's name.
	std::mt19937 random(3);
	for (int round = 0; round < 200; round++) {
		std::size_t count = 1 + random() % 3000;
		std::vector<std::string> names(count);
		for (std::string &name : names)
			name = "maps/" + std::to_string(random() % 5000) + ".bsp";
		auto start = static_cast<std::ptrdiff_t>(
		    round % 2 == 0 ? count - count / (17 + random() % 40) : random() % count);
		auto by_bytes = [](const std::string &a, const std::string &b) {
			return std::strcmp(a.c_str(), b.c_str()) < 0;
		};
		if (round % 4 < 3)
			std::sort(names.begin(), names.begin() + start, by_bytes);
		if (round % 3 == 0)
			std::sort(names.begin() + start, names.end(), by_bytes);
		ExpectSorted(names, "round " + std::to_string(round), -1, static_cast<int>(start));
	}
}

} // namespace
