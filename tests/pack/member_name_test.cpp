#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pack.h"
#include "pack_writer.h"
#include "temp_dir.h"

TEST(MemberName, RefusesEveryNameThatCouldLeaveTheDirectory)
{
	struct Case {
		std::string name;
		const char *problem; // nothing when the name is safe
	};
	const Case cases[] = {
	    {"maps/e1m1.bsp", nullptr},
	    {"a", nullptr},
	    {"...", nullptr},          // three dots is an ordinary name
	    {"..a/b..", nullptr},      // dots inside a component are fine
	    {".hidden/.cfg", nullptr}, // so is a leading dot
	    {"caf\xc3\xa9.wav", nullptr},
	    {std::string(56, 'n'), nullptr}, // fills the directory field exactly
	    {std::string(57, 'n'), "name longer than 56 bytes"},
	    {"", "empty name"},
	    {"/etc/passwd", "absolute name"},
	    {"/", "absolute name"},
	    {"maps/", "name ends with /"},
	    {"..", "empty, . or .. component"},
	    {".", "empty, . or .. component"},
	    {"../x", "empty, . or .. component"},
	    {"a/../../x", "empty, . or .. component"},
	    {"a/..", "empty, . or .. component"},
	    {"./a", "empty, . or .. component"},
	    {"a/./b", "empty, . or .. component"},
	    {"a//b", "empty, . or .. component"},
	    {"..\\x", "backslash in name"},
	    {"a\\b", "backslash in name"},
	    {"a\nb", "control character in name"},
	    {"\x1b[2J", "control character in name"},
	    {"a\x7f", "control character in name"},
	    // The length and the ends are told first, then the first problem
	    // from the left.
	    {"a\\b/", "name ends with /"},
	    {std::string(57, '\\'), "name longer than 56 bytes"},
	    {"a\n/../b", "control character in name"},
	    {"../a\n", "empty, . or .. component"},
	};
	for (const Case &c : cases) {
		const char *problem = CheckMemberName(c.name.c_str());
		if (c.problem == nullptr)
			EXPECT_EQ(problem, nullptr) << c.name << ": " << problem;
		else
			EXPECT_STREQ(problem, c.problem) << c.name;
	}
}

// The entries the survey finds repeating an earlier one's name.
static std::vector<std::int32_t> RepeatedIn(const PackArchive *archive)
{
	PackNameSurvey survey;
	SurveyPackNames(archive, false, &survey);
	std::vector<std::int32_t> repeated(survey.repeated,
	                                   survey.repeated + survey.repeated_count);
	FreePackNameSurvey(&survey);
	return repeated;
}

TEST(MemberName, RepeatedNamesAreTheLaterOnes)
{
	std::string directory = MakeTempDir();
	std::string path = directory + "/test.pak";
	// Unsafe names are never extracted, so they repeat nothing; names that
	// share a prefix or differ in one byte are different names.
	std::vector<PackMember> members = {{"b", "1"},  {"a", "2"},   {"b", "3"},    {"c", "4"},
	                                   {"b", "5"},  {"a", "6"},   {"../x", "7"}, {"../x", "8"},
	                                   {"ab", "9"}, {"ba", "10"}, {"a", "11"}};
	// Past one chunk of the directory, names repeat across it.
	for (int i = 0; i < PACK_CHUNK_ENTRIES; i++) {
		std::string name = std::to_string(i % 1000);
		members.push_back({name.insert(0, 1, 'f'), ""});
	}
	WriteFile(path, BuildPack(members));
	PackArchive archive{};
	char problem[PACK_PROBLEM_SIZE];
	ASSERT_EQ(OpenPackArchive(OpenArchiveFile(path.c_str()), path.c_str(), &archive, problem),
	          PackOpen::OPENED);
	std::vector<std::int32_t> expected = {2, 4, 5, 10};
	for (int i = 1000; i < PACK_CHUNK_ENTRIES; i++)
		expected.push_back(11 + i);
	EXPECT_EQ(RepeatedIn(&archive), expected);
	ClosePackArchive(&archive);

	WriteFile(path, BuildPack({{"one", "1"}, {"two", "2"}}));
	ASSERT_EQ(OpenPackArchive(OpenArchiveFile(path.c_str()), path.c_str(), &archive, problem),
	          PackOpen::OPENED);
	EXPECT_EQ(RepeatedIn(&archive), std::vector<std::int32_t>{});
	ClosePackArchive(&archive);
	RemoveTree(directory);
}

TEST(MemberName, NamesOfOneHashAreToldApart)
{
	// Names are looked up by their key's hash part, which these pairs share
	// with the seed 0 where bytes are stored lowest first.
	SeedPackNameHash(0);
	auto key_hash = [](const char *name) {
		return PackKeyHash(PackNameHash(name, std::strlen(name)));
	};
	if (key_hash("n4719964") != key_hash("n6041110") ||
	    key_hash("n3682659") != key_hash("n6629643"))
		GTEST_SKIP() << "the names share no hash on this machine";
	std::string directory = MakeTempDir();
	std::string path = directory + "/test.pak";
	WriteFile(path, BuildPack({{"n4719964", "0"},
	                           {"n6041110", "1"},
	                           {"n3682659", "2"},
	                           {"n6041110", "3"},
	                           {"n4719964", "4"},
	                           {"n6629643", "5"},
	                           {"n6041110", "6"},
	                           {"n3682659", "7"}}));
	PackArchive archive{};
	char problem[PACK_PROBLEM_SIZE];
	ASSERT_EQ(OpenPackArchive(OpenArchiveFile(path.c_str()), path.c_str(), &archive, problem),
	          PackOpen::OPENED);
	EXPECT_EQ(RepeatedIn(&archive), (std::vector<std::int32_t>{3, 4, 6, 7}));

	// The keys kept are those of each name's first entry, and a name, or
	// the start of one, finds its own.
	PackNameSurvey survey;
	SurveyPackNames(&archive, true, &survey);
	std::vector<std::int32_t> indexes;
	for (std::size_t i = 0; i < survey.key_count; i++)
		indexes.push_back(PackKeyIndex(survey.keys[i]));
	std::sort(indexes.begin(), indexes.end());
	EXPECT_EQ(indexes, (std::vector<std::int32_t>{0, 1, 2, 5}));
	auto found = [&](const char *name, std::size_t length) {
		std::size_t at =
		    FindNamedKey(&archive, survey.keys, survey.key_count, name, length);
		return at == survey.key_count ? -1 : PackKeyIndex(survey.keys[at]);
	};
	EXPECT_EQ(found("n6041110", 8), 1);
	EXPECT_EQ(found("n4719964/x", 8), 0);
	EXPECT_EQ(found("n6629643", 8), 5);
	EXPECT_EQ(found("n3682659", 8), 2);
	EXPECT_EQ(found("n662964", 7), -1);
	EXPECT_EQ(found("n9", 2), -1);
	EXPECT_EQ(found("N6041110", 8), -1) << "names are told apart by their case";
	FreePackNameSurvey(&survey);
	ClosePackArchive(&archive);

	// Another archive in the same place is read afresh.
	WriteFile(path, BuildPack({{"n6629643", "0"}, {"n3682659", "1"}}));
	ASSERT_EQ(OpenPackArchive(OpenArchiveFile(path.c_str()), path.c_str(), &archive, problem),
	          PackOpen::OPENED);
	SurveyPackNames(&archive, true, &survey);
	EXPECT_EQ(found("n3682659", 8), 1);
	FreePackNameSurvey(&survey);
	ClosePackArchive(&archive);
	RemoveTree(directory);
}

TEST(MemberName, NamesReadAgainAreEachEntrysOwn)
{
	// Entries 16 apart share a place among the names kept: each is read as
	// itself, in any order, the first time too.
	std::string directory = MakeTempDir();
	std::string path = directory + "/kept.pak";
	// Named by their index ("n0" to "n39").
	auto name = [](std::int32_t index) {
		return std::string(1, 'n').append(std::to_string(index));
	};
	std::vector<PackMember> members(40);
	for (std::int32_t i = 0; i < 40; i++)
		members[static_cast<std::size_t>(i)] = {name(i), "x"};
	WriteFile(path, BuildPack(members));
	PackArchive archive{};
	char problem[PACK_PROBLEM_SIZE];
	ASSERT_EQ(OpenPackArchive(OpenArchiveFile(path.c_str()), path.c_str(), &archive, problem),
	          PackOpen::OPENED);
	for (std::int32_t index : {0, 16, 32, 0, 1, 17, 16, 39})
		EXPECT_EQ(std::string(PackNameAt(&archive, index)), name(index));
	ClosePackArchive(&archive);
	RemoveTree(directory);
}

TEST(MemberName, AnEntrysMarkChangesWithItsNameAndSpan)
{
	SeedPackNameHash(0x5eed);
	const PackEntry entry{"maps/e1m1.bsp", 12, 100};
	const PackEntry others[] = {
	    {"maps/e1m1.bsq", 12, 100}, {"maps/e1m1.bs", 12, 100},  {"maps/e1m1.bsp", 13, 100},
	    {"maps/e1m1.bsp", 12, 101}, {"maps/e1m1.bsp", 100, 12}, {"maps/e1m1.bsp", 0, 0},
	};
	for (const PackEntry &other : others)
		EXPECT_NE(PackEntryMark(other), PackEntryMark(entry))
		    << other.name << " " << other.position << " " << other.length;
	PackEntry same = entry;
	EXPECT_EQ(PackEntryMark(same), PackEntryMark(entry));

	// The survey keeps every entry's mark, unsafe names' too, and tells an
	// entry that differs, also among a run of equal ones.
	std::string directory = MakeTempDir();
	std::string path = directory + "/test.pak";
	WriteFile(path, BuildPack({{"a.cfg", "first"}, {"../b", "second"}}) +
	                    std::string(std::size_t{64} * 3, '\0'));
	std::string bytes = ReadFile(path);
	// Three empty entries after the two, the directory's new length.
	const std::int32_t length = 5 * 64;
	bytes.replace(8, 4, reinterpret_cast<const char *>(&length), 4);
	WriteFile(path, bytes);
	PackArchive archive{};
	char problem[PACK_PROBLEM_SIZE];
	ASSERT_EQ(OpenPackArchive(OpenArchiveFile(path.c_str()), path.c_str(), &archive, problem),
	          PackOpen::OPENED);
	PackNameSurvey survey;
	SurveyPackNames(&archive, false, &survey);
	for (int walk = 0; walk < 2; walk++)
		for (std::int32_t index = 0; index < 5; index++) {
			PackEntry read = ReadPackEntryOrDie(&archive, index);
			EXPECT_TRUE(SurveyedEntry(&survey, read, index)) << index;
			PackEntry other = read;
			other.length++;
			EXPECT_FALSE(SurveyedEntry(&survey, other, index)) << index;
		}
	// Asked out of order, and past runs.
	EXPECT_TRUE(SurveyedEntry(&survey, ReadPackEntryOrDie(&archive, 4), 4));
	EXPECT_TRUE(SurveyedEntry(&survey, ReadPackEntryOrDie(&archive, 1), 1));
	EXPECT_FALSE(SurveyedEntry(&survey, ReadPackEntryOrDie(&archive, 0), 3));
	EXPECT_EQ(survey.run_count, 3u);
	FreePackNameSurvey(&survey);
	ClosePackArchive(&archive);
	RemoveTree(directory);
}
