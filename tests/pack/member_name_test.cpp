#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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
	};
	for (const Case &c : cases) {
		const char *problem = CheckMemberName(c.name.c_str());
		if (c.problem == nullptr)
			EXPECT_EQ(problem, nullptr) << c.name << ": " << problem;
		else
			EXPECT_STREQ(problem, c.problem) << c.name;
	}
}

TEST(MemberName, RepeatedNamesAreTheLaterOnes)
{
	std::string directory = MakeTempDir();
	std::string path = directory + "/test.pak";
	WriteFile(
	    path,
	    BuildPack({{"b", "1"}, {"a", "2"}, {"b", "3"}, {"c", "4"}, {"b", "5"}, {"a", "6"}}));
	PackArchive opened{};
	char problem[PACK_PROBLEM_SIZE];
	ASSERT_EQ(OpenPackArchive(path.c_str(), &opened, problem), PackOpen::OPENED);
	LoadPackEntries(&opened);
	PackArchive *archive = &opened;
	bool *repeated = FindRepeatedNames(archive);
	const bool expected[] = {false, false, true, false, true, true};
	for (int i = 0; i < 6; i++)
		EXPECT_EQ(repeated[i], expected[i]) << i;
	std::free(repeated);
	ClosePackArchive(archive);
	RemoveTree(directory);
}
