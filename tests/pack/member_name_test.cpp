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
	ASSERT_EQ(OpenPackArchive(path.c_str(), &archive, problem), PackOpen::OPENED);
	std::vector<std::int32_t> expected = {2, 4, 5, 10};
	for (int i = 1000; i < PACK_CHUNK_ENTRIES; i++)
		expected.push_back(11 + i);
	EXPECT_EQ(RepeatedIn(&archive), expected);
	ClosePackArchive(&archive);

	WriteFile(path, BuildPack({{"one", "1"}, {"two", "2"}}));
	ASSERT_EQ(OpenPackArchive(path.c_str(), &archive, problem), PackOpen::OPENED);
	EXPECT_EQ(RepeatedIn(&archive), std::vector<std::int32_t>{});
	ClosePackArchive(&archive);
	RemoveTree(directory);
}

TEST(MemberName, NamesOfOneHashAreToldApart)
{
	// Names are looked up by their key's hash part, which these pairs share
	// where bytes are stored lowest first.
	auto key_hash = [](const char *name) {
		return PackKeyHash(PackNameHash(name, std::strlen(name)));
	};
	if (key_hash("n139746") != key_hash("n1050014") ||
	    key_hash("n632749") != key_hash("n5329464"))
		GTEST_SKIP() << "the names share no hash on this machine";
	std::string directory = MakeTempDir();
	std::string path = directory + "/test.pak";
	WriteFile(path, BuildPack({{"n139746", "0"},
	                           {"n1050014", "1"},
	                           {"n632749", "2"},
	                           {"n1050014", "3"},
	                           {"n139746", "4"},
	                           {"n5329464", "5"},
	                           {"n1050014", "6"},
	                           {"n632749", "7"}}));
	PackArchive archive{};
	char problem[PACK_PROBLEM_SIZE];
	ASSERT_EQ(OpenPackArchive(path.c_str(), &archive, problem), PackOpen::OPENED);
	EXPECT_EQ(RepeatedIn(&archive), (std::vector<std::int32_t>{3, 4, 6, 7}));
	ClosePackArchive(&archive);
	RemoveTree(directory);
}
