#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "pack_writer.h"
#include "process.h"
#include "temp_dir.h"

namespace
{

const std::string USAGE = "Usage:  bagextract [-f] [-C <directory>] <pakfile> [<pattern> ...]\n"
                          "        bagextract  -h  to display this help message.\n\n";

std::string Written(const std::string &name, int length)
{
	char line[256];
	(void)std::snprintf(line, sizeof(line), "%-56s%10d\n", name.c_str(), length);
	return line;
}

class Bagextract : public ::testing::Test
{
      protected:
	std::string root = MakeTempDir();
	std::string archive = root + "/test.pak";
	std::string out = root + "/out";
	void TearDown() override
	{
		RemoveTree(root);
	}
	Outcome Extract(const std::vector<std::string> &arguments)
	{
		return RunProgram(BAGEXTRACT_PATH, arguments);
	}
	// Every path below the test's directory, links not followed; a link
	// shows as "name -> target".
	std::set<std::string> Tree()
	{
		std::set<std::string> paths;
		for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
			std::string path = entry.path().string().substr(root.size() + 1);
			if (entry.is_symlink())
				path +=
				    " -> " + std::filesystem::read_symlink(entry.path()).string();
			else if (entry.is_directory())
				path += "/";
			paths.insert(path);
		}
		return paths;
	}
};

} // namespace

TEST_F(Bagextract, WritesEveryMemberAndSumsUp)
{
	std::string big(100000, '\0');
	for (std::size_t i = 0; i < big.size(); i++)
		big[i] = static_cast<char>(i * 13 + i / 251);
	WriteFile(archive, BuildPack({{"maps/e1m1.bsp", big},
	                              {"autoexec.cfg", "exec server.cfg\n"},
	                              {"sound/doors/creak.wav", ""},
	                              {std::string(56, 'n'), "full name field"}}));
	Outcome outcome = Extract({"-C", out + "/deep", archive});
	EXPECT_EQ(outcome.output, Written("maps/e1m1.bsp", 100000) + Written("autoexec.cfg", 16) +
	                              Written("sound/doors/creak.wav", 0) +
	                              Written(std::string(56, 'n'), 15) +
	                              "Extracted 4 files, 100031 bytes, into " + out + "/deep\n");
	EXPECT_EQ(outcome.status, 0);
	EXPECT_TRUE(ReadFile(out + "/deep/maps/e1m1.bsp") == big);
	EXPECT_EQ(ReadFile(out + "/deep/autoexec.cfg"), "exec server.cfg\n");
	EXPECT_EQ(Tree(), (std::set<std::string>{"test.pak", "out/", "out/deep/", "out/deep/maps/",
	                                         "out/deep/maps/e1m1.bsp", "out/deep/autoexec.cfg",
	                                         "out/deep/sound/", "out/deep/sound/doors/",
	                                         "out/deep/sound/doors/creak.wav",
	                                         "out/deep/" + std::string(56, 'n')}))
	    << "no temporary file is left";

	// Without -C the members go into the current directory.
	ASSERT_EQ(mkdir(out.c_str(), 0777) == 0 || errno == EEXIST, true);
	std::string previous = std::filesystem::current_path().string();
	ASSERT_EQ(chdir(out.c_str()), 0);
	Outcome here = Extract({archive, "autoexec.cfg"});
	ASSERT_EQ(chdir(previous.c_str()), 0);
	EXPECT_EQ(here.output,
	          Written("autoexec.cfg", 16) + "Extracted 1 files, 16 bytes, into .\n");
	EXPECT_EQ(ReadFile(out + "/autoexec.cfg"), "exec server.cfg\n");
}

TEST_F(Bagextract, HostileNamesAreRefusedAndTheRestComesOut)
{
	// Absolute names point into the test's own directory, so that a fault
	// would show in the tree below.
	struct Case {
		std::string name;
		std::string reason;
	};
	const Case cases[] = {
	    {root + "/abs", "absolute name"},
	    {"../escape", "empty, . or .. component"},
	    {"maps/../../escape", "empty, . or .. component"},
	    {"..", "empty, . or .. component"},
	    {"./x", "empty, . or .. component"},
	    {"a//b", "empty, . or .. component"},
	    {"maps/", "name ends with /"},
	    {"..\\escape", "backslash in name"},
	    {"bell\a", "control character in name"},
	    {"", "empty name"},
	};
	std::vector<PackMember> members{{"first.cfg", "1"}};
	std::string expected = Written("first.cfg", 1);
	for (const Case &c : cases) {
		members.push_back({c.name, "evil"});
		expected += "Skipped " + c.name + ": unsafe name (" + c.reason + ")\n";
	}
	members.push_back({"maps/last.bsp", "22"});
	expected += Written("maps/last.bsp", 2) + "Extracted 2 files, 3 bytes, into " + out +
	            "\nNot everything asked for was extracted: 10 problems.\n";
	WriteFile(archive, BuildPack(members));

	Outcome outcome = Extract({"-C", out, archive});
	EXPECT_EQ(outcome.output, expected);
	EXPECT_EQ(outcome.status, 1);
	EXPECT_EQ(Tree(), (std::set<std::string>{"test.pak", "out/", "out/first.cfg", "out/maps/",
	                                         "out/maps/last.bsp"}));
}

TEST_F(Bagextract, NoLinkOnTheWayIsFollowed)
{
	ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
	ASSERT_EQ(mkdir((root + "/elsewhere").c_str(), 0777), 0);
	WriteFile(root + "/elsewhere/target.cfg", "not yours");
	ASSERT_EQ(symlink((root + "/elsewhere").c_str(), (out + "/maps").c_str()), 0);
	ASSERT_EQ(mkdir((out + "/sound").c_str(), 0777), 0);
	ASSERT_EQ(symlink("../../elsewhere", (out + "/sound/doors").c_str()), 0);
	ASSERT_EQ(symlink((root + "/elsewhere/target.cfg").c_str(), (out + "/link.cfg").c_str()),
	          0);
	WriteFile(archive, BuildPack({{"maps/e1m1.bsp", "evil"},
	                              {"sound/doors/creak.wav", "evil"},
	                              {"link.cfg", "evil"},
	                              {"ok.cfg", "fine"}}));

	Outcome outcome = Extract({"-C", out, archive});
	EXPECT_EQ(outcome.output, "Skipped maps/e1m1.bsp: maps is a symbolic link, not followed\n"
	                          "Skipped sound/doors/creak.wav: sound/doors is a symbolic link, "
	                          "not followed\n"
	                          "Skipped link.cfg: already exists (-f replaces it)\n" +
	                              Written("ok.cfg", 4) + "Extracted 1 files, 4 bytes, into " +
	                              out +
	                              "\nNot everything asked for was extracted: 3 problems.\n");
	EXPECT_EQ(outcome.status, 1);

	// With -f a link in the member's own place is replaced, never written through.
	Outcome forced = Extract({"-f", "-C", out, archive, "*.cfg"});
	EXPECT_EQ(forced.output, Written("link.cfg", 4) + Written("ok.cfg", 4) +
	                             "Extracted 2 files, 8 bytes, into " + out + "\n");
	EXPECT_EQ(forced.status, 0);
	EXPECT_EQ(ReadFile(out + "/link.cfg"), "evil");
	EXPECT_EQ(ReadFile(root + "/elsewhere/target.cfg"), "not yours");
	EXPECT_EQ(Tree(), (std::set<std::string>{
	                      "test.pak", "out/", "out/maps -> " + root + "/elsewhere",
	                      "out/sound/", "out/sound/doors -> ../../elsewhere", "out/link.cfg",
	                      "out/ok.cfg", "elsewhere/", "elsewhere/target.cfg"}));
}

TEST_F(Bagextract, ExistingFilesAreKeptUnlessForced)
{
	ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
	WriteFile(out + "/autoexec.cfg", "the user's own");
	ASSERT_EQ(mkdir((out + "/maps").c_str(), 0777), 0);
	WriteFile(archive, BuildPack({{"autoexec.cfg", "from the archive"}, {"maps", "x"}}));

	Outcome kept = Extract({"-C", out, archive});
	EXPECT_EQ(kept.output, "Skipped autoexec.cfg: already exists (-f replaces it)\n"
	                       "Skipped maps: a directory is in the way\n"
	                       "Extracted 0 files, 0 bytes, into " +
	                           out + "\nNot everything asked for was extracted: 2 problems.\n");
	EXPECT_EQ(kept.status, 1);
	EXPECT_EQ(ReadFile(out + "/autoexec.cfg"), "the user's own");

	// -f replaces a file, but a directory in the way stays and is reported.
	Outcome forced = Extract({"-f", "-C", out, archive});
	EXPECT_EQ(forced.output.rfind(
	              Written("autoexec.cfg", 16) + "Skipped maps: a directory is in the way\n", 0),
	          0u)
	    << forced.output;
	EXPECT_EQ(forced.status, 1);
	EXPECT_EQ(ReadFile(out + "/autoexec.cfg"), "from the archive");
	EXPECT_EQ(Tree(),
	          (std::set<std::string>{"test.pak", "out/", "out/autoexec.cfg", "out/maps/"}));
}

TEST_F(Bagextract, MembersWithDataOutsideTheArchiveWriteNothing)
{
	// 12-byte header, 4 data bytes, 5 entries: the file is 336 bytes long.
	std::string data = "good";
	const struct {
		const char *name;
		std::int32_t position, length;
	} entries[] = {
	    {"good.cfg", 12, 4},
	    {"negative_position", -1, 4},
	    {"negative_length", 12, -1},
	    {"past_the_end", 12, 325},               // one byte beyond the file
	    {"overflowing", 0x7fffffff, 0x7fffffff}, // position + length wraps in 32 bits
	};
	std::string directory;
	for (const auto &entry : entries)
		directory += PackEntryBytes(entry.name, entry.position, entry.length);
	WriteFile(archive, PackHeaderBytes(16, static_cast<std::int32_t>(directory.size())) + data +
	                       directory);

	Outcome outcome = Extract({"-C", out, archive});
	EXPECT_EQ(outcome.output,
	          Written("good.cfg", 4) +
	              "Skipped negative_position: data outside the archive (offset -1, length 4, "
	              "file 336 bytes)\n"
	              "Skipped negative_length: data outside the archive (offset 12, length -1, "
	              "file 336 bytes)\n"
	              "Skipped past_the_end: data outside the archive (offset 12, length 325, file "
	              "336 bytes)\n"
	              "Skipped overflowing: data outside the archive (offset 2147483647, length "
	              "2147483647, file 336 bytes)\n"
	              "Extracted 1 files, 4 bytes, into " +
	              out + "\nNot everything asked for was extracted: 4 problems.\n");
	EXPECT_EQ(outcome.status, 1);
	EXPECT_EQ(Tree(), (std::set<std::string>{"test.pak", "out/", "out/good.cfg"}));

	// The last byte of the file is still inside.
	WriteFile(archive, PackHeaderBytes(16, 64) + data + PackEntryBytes("all", 0, 80));
	Outcome whole = Extract({"-C", out, archive});
	EXPECT_EQ(whole.status, 0) << whole.output;
	EXPECT_EQ(ReadFile(out + "/all").size(), 80u);
}

TEST_F(Bagextract, PatternsSelectAndOneMatchingNothingIsReported)
{
	WriteFile(archive, BuildPack({{"maps/e1m1.bsp", "1"},
	                              {"maps/sub/e1m2.bsp", "22"},
	                              {"sound/a.wav", "333"},
	                              {"autoexec.cfg", "4444"},
	                              {"progs/server.cfg", "55555"}}));
	struct Case {
		std::vector<std::string> patterns;
		std::vector<std::string> written; // member names, in directory order
		std::string unmatched;            // the report, when a pattern matched nothing
	};
	const Case cases[] = {
	    // '*' crosses '/': the subtree comes out whole.
	    {{"maps/*"}, {"maps/e1m1.bsp", "maps/sub/e1m2.bsp"}, ""},
	    {{"*.cfg"}, {"autoexec.cfg", "progs/server.cfg"}, ""},
	    {{"sound/?.wav", "autoexec.cfg"}, {"sound/a.wav", "autoexec.cfg"}, ""},
	    {{"[ap]*"}, {"autoexec.cfg", "progs/server.cfg"}, ""},
	    {{"*.bsp", "*.mdl"},
	     {"maps/e1m1.bsp", "maps/sub/e1m2.bsp"},
	     "No member matches *.mdl\n"},
	    {{"maps"}, {}, "No member matches maps\n"}, // a directory name is not a pattern for it
	};
	for (const Case &c : cases) {
		RemoveTree(out);
		std::vector<std::string> arguments{"-C", out, archive};
		arguments.insert(arguments.end(), c.patterns.begin(), c.patterns.end());
		Outcome outcome = Extract(arguments);
		std::string expected;
		std::size_t bytes = 0;
		for (const std::string &name : c.written) {
			std::string content = ReadFile(out + "/" + name);
			expected += Written(name, static_cast<int>(content.size()));
			bytes += content.size();
		}
		expected += c.unmatched + "Extracted " + std::to_string(c.written.size()) +
		            " files, " + std::to_string(bytes) + " bytes, into " + out + "\n";
		if (!c.unmatched.empty())
			expected += "Not everything asked for was extracted: 1 problem.\n";
		EXPECT_EQ(outcome.output, expected) << c.patterns[0];
		EXPECT_EQ(outcome.status, c.unmatched.empty() ? 0 : 1) << c.patterns[0];
		std::size_t files = 0;
		for (const auto &entry : std::filesystem::recursive_directory_iterator(out))
			files += entry.is_regular_file() ? 1 : 0;
		EXPECT_EQ(files, c.written.size()) << c.patterns[0];
	}
}

TEST_F(Bagextract, TheFirstOfTwoEqualNamesIsKept)
{
	WriteFile(archive, BuildPack({{"a.cfg", "first"}, {"b.cfg", "b"}, {"a.cfg", "second"}}));
	Outcome outcome = Extract({"-C", out, archive});
	EXPECT_EQ(outcome.output, Written("a.cfg", 5) + Written("b.cfg", 1) +
	                              "Skipped a.cfg: same name as an earlier member (only the "
	                              "first is extracted)\nExtracted 2 files, 6 bytes, into " +
	                              out +
	                              "\nNot everything asked for was extracted: 1 problem.\n");
	EXPECT_EQ(outcome.status, 1);
	EXPECT_EQ(ReadFile(out + "/a.cfg"), "first");
	// Even with -f, the later one never replaces the earlier.
	EXPECT_EQ(Extract({"-f", "-C", out, archive}).status, 1);
	EXPECT_EQ(ReadFile(out + "/a.cfg"), "first");
}

TEST_F(Bagextract, ArchiveErrorsEndBeforeAnythingIsWritten)
{
	struct Case {
		std::string bytes;
		std::string message;
	};
	const Case cases[] = {
	    {"PACK!", archive + " is not a packfile."},
	    {PackHeaderBytes(12, -64),
	     "Invalid packfile " + archive + " (dirlen: -64, dirofs: 12)"},
	    {PackHeaderBytes(12, 128) + PackEntryBytes("kept", 12, 1),
	     "Damaged packfile " + archive +
	         ": directory at 12, 128 bytes, runs past the end of the file (76 bytes)"},
	    {PackHeaderBytes(12, 0), archive + " has no files."},
	};
	for (const Case &c : cases) {
		WriteFile(archive, c.bytes);
		Outcome outcome = Extract({"-C", out, archive});
		EXPECT_EQ(outcome.output, "*** ERROR: ***\n" + c.message + "\n\n");
		EXPECT_EQ(outcome.status, 1);
	}
	Outcome missing = Extract({"-C", out, root + "/none.pak"});
	EXPECT_EQ(missing.output, "*** ERROR: ***\nUnable to open file " + root +
	                              "/none.pak: No such file or directory\n\n");
	EXPECT_EQ(missing.status, 1);
	EXPECT_EQ(Tree(), (std::set<std::string>{"test.pak"})) << "the directory is not created";

	WriteFile(archive, BuildPack({{"a", "x"}}));
	WriteFile(root + "/file", "");
	Outcome blocked = Extract({"-C", root + "/file", archive});
	EXPECT_EQ(blocked.output,
	          "*** ERROR: ***\nUnable to create directory " + root + "/file: File exists\n\n");
	EXPECT_EQ(blocked.status, 1);
}

TEST_F(Bagextract, UsageHelpAndVersion)
{
	for (const std::vector<std::string> &arguments :
	     {std::vector<std::string>{}, {"-f"}, {"-C", out}, {"-C"}, {"-x", archive}, {"--"}}) {
		Outcome outcome = Extract(arguments);
		EXPECT_EQ(outcome.output, USAGE);
		EXPECT_EQ(outcome.status, 1);
	}
	for (const std::vector<std::string> &arguments :
	     {std::vector<std::string>{"-h"}, {"--help"}, {"-f", "-h", archive}}) {
		Outcome outcome = Extract(arguments);
		EXPECT_EQ(outcome.output, USAGE);
		EXPECT_EQ(outcome.status, 0);
	}
	Outcome version = Extract({"--version"});
	EXPECT_EQ(version.output, std::string("bagextract ") + ZQ_VERSION + "\n");
	EXPECT_EQ(version.status, 0);

	// After "--" an archive may start with '-'.
	WriteFile(root + "/-odd.pak", BuildPack({{"a", "x"}}));
	ASSERT_EQ(chdir(root.c_str()), 0);
	Outcome odd = Extract({"-C", out, "--", "-odd.pak"});
	EXPECT_EQ(odd.status, 0) << odd.output;
}

TEST_F(Bagextract, NamesAreHarmlessOnATerminalAndExactInAPipe)
{
	// A refused name with escape sequences and an accepted one holding a
	// lone C1 control byte (not valid UTF-8).
	WriteFile(archive, BuildPack({{"\x1b]0;owned\x07", "x"},
	                              {"\x9b"
	                               "31m.cfg",
	                               "y"}}));
	Outcome piped = Extract({"-C", out, archive});
	EXPECT_EQ(piped.output.rfind("Skipped \x1b]0;owned\x07: unsafe name (control character "
	                             "in name)\n",
	                             0),
	          0u);
	EXPECT_NE(piped.output.find(Written("\x9b"
	                                    "31m.cfg",
	                                    1)),
	          std::string::npos);

	RemoveTree(out);
	Child child = StartOnTerminal(BAGEXTRACT_PATH, {"-C", out, archive}, "C.UTF-8");
	Outcome terminal = FinishProgram(child);
	EXPECT_EQ(terminal.output, "Skipped ?]0;owned?: unsafe name (control character in name)\n" +
	                               Written("?31m.cfg", 1) +
	                               "Extracted 1 files, 1 bytes, into " + out +
	                               "\nNot everything asked for was extracted: 1 problem.\n");
	EXPECT_EQ(ReadFile(out + "/\x9b"
	                         "31m.cfg"),
	          "y")
	    << "the file keeps its real name";
}
