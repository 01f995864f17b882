/*
 * Runs the bagextract program on archives built for each test and checks both output streams, the
 * exit status and the files left behind. A test writes `archive`, with BuildPack or from hand-made
 * header and entry bytes where offsets matter, passes arguments to Extract, and compares Tree()
 * with the exact set of paths it expects. Runs within a test share `out`, so a test removes it
 * where files from an earlier run would count as existing. Towards the end, runs with -t are
 * compared with real extractions from the same starting state, by taking their summary lines
 * apart.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "error_stream.h"
#include "pack_writer.h"
#include "process.h"
#include "temp_dir.h"

namespace
{

const std::string USAGE = "Usage: bagextract [options] <pakfile> [<pattern> ...]\n"
                          "Run 'bagextract --help' for the options.\n";

// The line printed for one member: the name padded to 56 columns, the longest name an entry holds,
// then the length right-aligned in ten. "ok.cfg" with 4 gives the name, 50 + 9 spaces and the 4.
// Padding counts bytes, not characters.
std::string Written(const std::string &name, int length)
{
	char line[256];
	(void)std::snprintf(line, sizeof(line), "%-56s%10d\n", name.c_str(), length);
	return line;
}

// What a run printed on each stream, and its exit status.
struct Streams {
	std::string output;
	std::string errors;
	int status;
};

class Bagextract : public ::testing::Test
{
      protected:
	// Members are initialised in the order they are declared, so `root` has to stay ahead of the
	// two paths made from it. `out` is only a name here: a test makes the directory itself, or
	// checks that the program does.
	std::string root = MakeTempDir();
	std::string archive = root + "/test.pak";
	std::string out = root + "/out";
	void TearDown() override
	{
		RemoveTree(root);
	}
	// Nothing of the fixture is passed along, so a test names the archive and the -C directory
	// itself. Without -C the program works on the current directory. `terminal` picks the stream
	// that is a terminal; by default neither is.
	static Streams Extract(const std::vector<std::string> &arguments,
	                       TerminalSide terminal = TerminalSide::NONE)
	{
		std::string errors;
		Outcome outcome = RunSplit(BAGEXTRACT_PATH, arguments, &errors, terminal);
		return {outcome.output, errors, outcome.status};
	}
	// Every path below the test's directory (PathsBelow).
	std::set<std::string> Tree()
	{
		// Directories end in '/' and a link reads "name -> target", so comparing the whole set
		// catches a stray file, a left-over temporary or a link turned into a file, as well as
		// something missing.
		return PathsBelow(root);
	}
};

// Three members in two directories, for the option and mode tests.
const std::vector<PackMember> SAMPLE = {
    {"maps/e1m1.bsp", "1"}, {"autoexec.cfg", "exec server.cfg\n"}, {"maps/sub/e1m2.bsp", "22"}};

} // namespace

TEST_F(Bagextract, WritesEveryMemberAndSumsUp)
{
	// The i / 251 term shifts the pattern as it goes, so it does not repeat every 256 bytes and a
	// block written to the wrong place would show.
	std::string big(100000, '\0');
	for (std::size_t i = 0; i < big.size(); i++)
		big[i] = static_cast<char>(i * 13 + i / 251);
	WriteFile(archive, BuildPack({{"maps/e1m1.bsp", big},
	                              {"autoexec.cfg", "exec server.cfg\n"},
	                              {"sound/doors/creak.wav", ""},
	                              {std::string(56, 'n'), "full name field"}}));
	Streams run = Extract({"-C", out + "/deep", archive});
	// Lines come in directory order, and the sum is 100000 + 16 + 0 + 15 = 100031. The empty
	// member counts as a file. Neither `out` nor "deep" existed, so the program made both levels.
	EXPECT_EQ(run.output, Written("maps/e1m1.bsp", 100000) + Written("autoexec.cfg", 16) +
	                          Written("sound/doors/creak.wav", 0) +
	                          Written(std::string(56, 'n'), 15) +
	                          "Extracted 4 files, 100031 bytes, into " + out + "/deep\n");
	EXPECT_EQ(run.errors, "");
	EXPECT_EQ(run.status, 0);
	// Comparing inside EXPECT_TRUE keeps a failure from printing 100000 bytes twice.
	EXPECT_TRUE(ReadFile(out + "/deep/maps/e1m1.bsp") == big);
	EXPECT_EQ(ReadFile(out + "/deep/autoexec.cfg"), "exec server.cfg\n");
	EXPECT_EQ(Tree(), (std::set<std::string>{"test.pak", "out/", "out/deep/", "out/deep/maps/",
	                                         "out/deep/maps/e1m1.bsp", "out/deep/autoexec.cfg",
	                                         "out/deep/sound/", "out/deep/sound/doors/",
	                                         "out/deep/sound/doors/creak.wav",
	                                         "out/deep/" + std::string(56, 'n')}))
	    << "no temporary file is left";

	// Without -C the members go into the current directory; one is "1 file".
	ASSERT_EQ(mkdir(out.c_str(), 0777) == 0 || errno == EEXIST, true);
	// A child takes its current directory from this process, so the test moves into `out` for one
	// run and back again. The archive's path still holds there because it starts from `root`.
	std::string previous = std::filesystem::current_path().string();
	ASSERT_EQ(chdir(out.c_str()), 0);
	Streams here = Extract({archive, "autoexec.cfg"});
	ASSERT_EQ(chdir(previous.c_str()), 0);
	EXPECT_EQ(here.output,
	          Written("autoexec.cfg", 16) + "Extracted 1 file, 16 bytes, into .\n");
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
	// The names that climb with ".." would end up in `root`, which Tree() lists: out/../escape and
	// out/maps/../../escape are both root/escape. Each name gets one reason, so "..\escape" is
	// told for its backslash and not for its dots.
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
	// A good member stands before the bad names and another after them, which shows that a refusal
	// neither undoes earlier work nor stops the run.
	std::vector<PackMember> members{{"first.cfg", "1"}};
	std::string skipped;
	for (const Case &c : cases) {
		members.push_back({c.name, "evil"});
		skipped += "Skipped " + c.name + ": unsafe name (" + c.reason + ")\n";
	}
	members.push_back({"maps/last.bsp", "22"});
	WriteFile(archive, BuildPack(members));

	Streams run = Extract({"-C", out, archive});
	EXPECT_EQ(run.output, Written("first.cfg", 1) + Written("maps/last.bsp", 2) +
	                          "Extracted 2 files, 3 bytes, into " + out + "\n");
	// One problem for each of the ten cases. The lines come in archive order, as `skipped` was
	// built.
	EXPECT_EQ(run.errors, skipped + "Not everything asked for was extracted: 10 problems.\n");
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(Tree(), (std::set<std::string>{"test.pak", "out/", "out/first.cfg", "out/maps/",
	                                         "out/maps/last.bsp"}));
}

TEST_F(Bagextract, NoLinkOnTheWayIsFollowed)
{
	ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
	ASSERT_EQ(mkdir((root + "/elsewhere").c_str(), 0777), 0);
	WriteFile(root + "/elsewhere/target.cfg", "not yours");
	// Three kinds of link are set: an absolute one in place of a member's first directory, a
	// relative one a level further down, and one at a member's own name. The relative target is
	// read from out/sound, so "../../elsewhere" is the same directory as the first.
	ASSERT_EQ(symlink((root + "/elsewhere").c_str(), (out + "/maps").c_str()), 0);
	ASSERT_EQ(mkdir((out + "/sound").c_str(), 0777), 0);
	ASSERT_EQ(symlink("../../elsewhere", (out + "/sound/doors").c_str()), 0);
	ASSERT_EQ(symlink((root + "/elsewhere/target.cfg").c_str(), (out + "/link.cfg").c_str()),
	          0);
	WriteFile(archive, BuildPack({{"maps/e1m1.bsp", "evil"},
	                              {"sound/doors/creak.wav", "evil"},
	                              {"link.cfg", "evil"},
	                              {"ok.cfg", "fine"}}));

	Streams run = Extract({"-C", out, archive});
	EXPECT_EQ(run.output,
	          Written("ok.cfg", 4) + "Extracted 1 file, 4 bytes, into " + out + "\n");
	// The message names the path up to the link, "sound/doors" and not "sound", which is a real
	// directory. A link at the member's own name counts as an existing file, whatever it points
	// to.
	EXPECT_EQ(run.errors, "Skipped maps/e1m1.bsp: maps is a symbolic link, not followed\n"
	                      "Skipped sound/doors/creak.wav: sound/doors is a symbolic link, "
	                      "not followed\n"
	                      "Skipped link.cfg: already exists (-f replaces it)\n"
	                      "Not everything asked for was extracted: 3 problems.\n");
	EXPECT_EQ(run.status, 1);

	// With -f a link in the member's own place is replaced, never written through.
	Streams forced = Extract({"-f", "-C", out, archive, "*.cfg"});
	EXPECT_EQ(forced.output, Written("link.cfg", 4) + Written("ok.cfg", 4) +
	                             "Extracted 2 files, 8 bytes, into " + out + "\n");
	EXPECT_EQ(forced.status, 0);
	// The two reads tell replacing from writing through: the new bytes are at the link's name, and
	// the file it pointed to still has its own.
	EXPECT_EQ(ReadFile(out + "/link.cfg"), "evil");
	EXPECT_EQ(ReadFile(root + "/elsewhere/target.cfg"), "not yours");
	// The links to directories are still links, and nothing was added below "elsewhere".
	EXPECT_EQ(Tree(), (std::set<std::string>{
	                      "test.pak", "out/", "out/maps -> " + root + "/elsewhere",
	                      "out/sound/", "out/sound/doors -> ../../elsewhere", "out/link.cfg",
	                      "out/ok.cfg", "elsewhere/", "elsewhere/target.cfg"}));
}

TEST_F(Bagextract, ExistingFilesAreKeptUnlessForced)
{
	ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
	WriteFile(out + "/autoexec.cfg", "the user's own");
	// A directory where the archive has a plain member "maps". Unlike a file, it is not something
	// -f can replace.
	ASSERT_EQ(mkdir((out + "/maps").c_str(), 0777), 0);
	WriteFile(archive,
	          BuildPack({{"autoexec.cfg", "from the archive"}, {"maps", "x"}, {"z", "z"}}));

	// The third member comes out although the two before it were refused.
	Streams kept = Extract({"-C", out, archive});
	EXPECT_EQ(kept.output, Written("z", 1) + "Extracted 1 file, 1 byte, into " + out + "\n");
	EXPECT_EQ(kept.errors, "Skipped autoexec.cfg: already exists (-f replaces it)\n"
	                       "Skipped maps: a directory is in the way\n"
	                       "Not everything asked for was extracted: 2 problems.\n");
	EXPECT_EQ(kept.status, 1);
	EXPECT_EQ(ReadFile(out + "/autoexec.cfg"), "the user's own");

	// -f replaces a file, but a directory in the way stays and is reported;
	// the member's temporary file goes at once, not only at exit.
	Streams forced = Extract({"-f", "-C", out, archive});
	EXPECT_EQ(forced.output, Written("autoexec.cfg", 16) + Written("z", 1) +
	                             "Extracted 2 files, 17 bytes, into " + out + "\n");
	EXPECT_EQ(forced.errors, "Skipped maps: a directory is in the way\n"
	                         "Not everything asked for was extracted: 1 problem.\n");
	EXPECT_EQ(forced.status, 1);
	EXPECT_EQ(ReadFile(out + "/autoexec.cfg"), "from the archive");
	// "maps/" is still a directory and no other name has appeared beside it, so the temporary file
	// for the refused member is gone.
	EXPECT_EQ(Tree(), (std::set<std::string>{"test.pak", "out/", "out/autoexec.cfg",
	                                         "out/maps/", "out/z"}));
}

TEST_F(Bagextract, KeepExistingLeavesFilesAloneWithoutAProblem)
{
	ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
	WriteFile(out + "/autoexec.cfg", "the user's own");
	WriteFile(archive, BuildPack(SAMPLE));

	Streams kept = Extract({"-k", "-C", out, archive});
	// The "Kept" line goes to standard output at the member's place in the order, and the file
	// counts neither as extracted nor as a problem: 1 + 2 = 3 bytes from two members, and status
	// 0.
	EXPECT_EQ(kept.output, Written("maps/e1m1.bsp", 1) + "Kept autoexec.cfg: already exists\n" +
	                           Written("maps/sub/e1m2.bsp", 2) +
	                           "Extracted 2 files, 3 bytes, into " + out +
	                           " (1 existing file kept)\n");
	EXPECT_EQ(kept.errors, "");
	EXPECT_EQ(kept.status, 0);
	EXPECT_EQ(ReadFile(out + "/autoexec.cfg"), "the user's own");

	// Streams again, quietly: everything is there and nothing is a problem.
	Streams again = Extract({"--keep-existing", "-q", "-C", out, archive});
	// -q drops the lines for single members, the "Kept" ones too, but leaves the summary.
	EXPECT_EQ(again.output,
	          "Extracted 0 files, 0 bytes, into " + out + " (3 existing files kept)\n");
	EXPECT_EQ(again.errors, "");
	EXPECT_EQ(again.status, 0);
	EXPECT_EQ(ReadFile(out + "/autoexec.cfg"), "the user's own");

	// A directory in a member's place is not a file kept: it is a problem,
	// also when an earlier member of the archive made it.
	WriteFile(archive, BuildPack({{"maps/e1m1.bsp", "1"}, {"maps", "x"}}));
	// With `out` gone, the directory "maps" can only come from the first member of this very run.
	RemoveTree(out);
	Streams clash = Extract({"-k", "-C", out, archive});
	EXPECT_EQ(clash.output,
	          Written("maps/e1m1.bsp", 1) + "Extracted 1 file, 1 byte, into " + out + "\n");
	EXPECT_EQ(clash.errors, "Skipped maps: a directory is in the way\n"
	                        "Not everything asked for was extracted: 1 problem.\n");
	EXPECT_EQ(clash.status, 1);
}

TEST_F(Bagextract, MembersWithDataOutsideTheArchiveWriteNothing)
{
	// 12-byte header, 4 data bytes, 5 entries: the file is 336 bytes long.
	std::string data = "good";
	// The file is 12 + 4 + 5 * 64 = 336 bytes long. "past_the_end" would end at 12 + 325 = 337.
	// For "overflowing", the 32-bit sum would be -2 and seem to lie inside, so the end has to be
	// worked out in a wider type.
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
	const std::string problems =
	    "negative_position: data outside the archive (offset -1, length 4, file 336 bytes)\n"
	    "negative_length: data outside the archive (offset 12, length -1, file 336 bytes)\n"
	    "past_the_end: data outside the archive (offset 12, length 325, file 336 bytes)\n"
	    "overflowing: data outside the archive (offset 2147483647, length 2147483647, file "
	    "336 bytes)\n";
	std::string skipped;
	// `at` is the start of a line and moves to just behind its newline. This needs the text to end
	// in a newline: without one, find gives npos, npos + 1 is 0, and the loop would begin again
	// from the top.
	for (std::size_t at = 0; at < problems.size(); at = problems.find('\n', at) + 1)
		skipped += "Skipped " + problems.substr(at, problems.find('\n', at) + 1 - at);

	Streams run = Extract({"-C", out, archive});
	EXPECT_EQ(run.output,
	          Written("good.cfg", 4) + "Extracted 1 file, 4 bytes, into " + out + "\n");
	EXPECT_EQ(run.errors, skipped + "Not everything asked for was extracted: 4 problems.\n");
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(Tree(), (std::set<std::string>{"test.pak", "out/", "out/good.cfg"}));

	// A test run finds the same, and so does a run to standard output.
	Streams tested = Extract({"-t", archive});
	// The count of 5 takes in the refused members; only the one that can be written adds to the
	// bytes.
	EXPECT_EQ(tested.output,
	          Written("good.cfg", 4) +
	              "Tested 5 members: 1 can be extracted, 4 bytes; 4 problems.\n");
	std::string would;
	// "Skipped " is eight characters long, so 8 is added to the start of each line and taken off
	// its length before the new beginning goes in front.
	for (std::size_t at = 0; at < skipped.size(); at = skipped.find('\n', at) + 1)
		would +=
		    "Would skip " + skipped.substr(at + 8, skipped.find('\n', at) + 1 - at - 8);
	EXPECT_EQ(tested.errors, would);
	EXPECT_EQ(tested.status, 1);
	Streams printed = Extract({"-p", archive});
	// Only member data goes to standard output with -p. The summary moves to the error stream,
	// where it comes before the closing line about problems.
	EXPECT_EQ(printed.output, "good");
	EXPECT_EQ(printed.errors, skipped +
	                              "Extracted 1 file, 4 bytes, to standard output\n"
	                              "Not everything asked for was extracted: 4 problems.\n");
	EXPECT_EQ(printed.status, 1);

	// The last byte of the file is still inside.
	WriteFile(archive, PackHeaderBytes(16, 64) + data + PackEntryBytes("all", 0, 80));
	// The file is 12 + 4 + 64 = 80 bytes, and the member runs from 0 to 80, over the header and
	// the directory too. An end equal to the file's length is accepted; only going beyond it is
	// refused.
	Streams whole = Extract({"-C", out, archive});
	EXPECT_EQ(whole.status, 0) << whole.errors;
	EXPECT_EQ(ReadFile(out + "/all").size(), 80u);
}

TEST_F(Bagextract, PatternsSelectAndOneMatchingNothingIsReported)
{
	WriteFile(archive, BuildPack({{"maps/e1m1.bsp", "1"},
	                              {"maps/sub/e1m2.bsp", "22"},
	                              {"sound/a.wav", "333"},
	                              {"autoexec.cfg", "4444"},
	                              {"progs/server.cfg", "55555"},
	                              {"mapsx/other.bsp", "666666"}}));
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
	     {"maps/e1m1.bsp", "maps/sub/e1m2.bsp", "mapsx/other.bsp"},
	     "No member matches *.mdl\n"},
	    // A directory's name takes what is below it, with or without '/',
	    // and only a whole component: not mapsx.
	    {{"maps"}, {"maps/e1m1.bsp", "maps/sub/e1m2.bsp"}, ""},
	    {{"maps/"}, {"maps/e1m1.bsp", "maps/sub/e1m2.bsp"}, ""},
	    {{"maps//"}, {"maps/e1m1.bsp", "maps/sub/e1m2.bsp"}, ""},
	    {{"maps/sub"}, {"maps/sub/e1m2.bsp"}, ""},
	    {{"*/sub"}, {"maps/sub/e1m2.bsp"}, ""},
	    {{"sub"}, {}, "No member matches sub\n"}, // the top of the name, not any part
	    {{"ma"}, {}, "No member matches ma\n"},
	};
	for (const Case &c : cases) {
		// Files from the case before would be reported as existing, and would be counted below.
		RemoveTree(out);
		std::vector<std::string> arguments{"-C", out, archive};
		arguments.insert(arguments.end(), c.patterns.begin(), c.patterns.end());
		Streams run = Extract(arguments);
		std::string expected;
		std::size_t bytes = 0;
		for (const std::string &name : c.written) {
			// The lengths come from the files as written. Each member's content is as many digits
			// as its own digit says, "333" being three bytes, so a mix-up between two members
			// changes the sum.
			std::string content = ReadFile(out + "/" + name);
			expected += Written(name, static_cast<int>(content.size()));
			bytes += content.size();
		}
		// "bytes" can stay fixed because no case adds up to one byte: "maps/sub" gives 2, and the
		// cases that select nothing give 0.
		expected += "Extracted " + std::to_string(c.written.size()) +
		            (c.written.size() == 1 ? " file, " : " files, ") +
		            std::to_string(bytes) + " bytes, into " + out + "\n";
		EXPECT_EQ(run.output, expected) << c.patterns[0];
		EXPECT_EQ(run.errors,
		          c.unmatched +
		              (c.unmatched.empty()
		                   ? ""
		                   : "Not everything asked for was extracted: 1 problem.\n"))
		    << c.patterns[0];
		EXPECT_EQ(run.status, c.unmatched.empty() ? 0 : 1) << c.patterns[0];
		// Counting the plain files catches a member that was written without being asked for. The
		// iterator throws on a directory that does not exist, so it is used only when something
		// was to be written.
		std::size_t files = 0;
		if (!c.written.empty())
			for (const auto &entry : std::filesystem::recursive_directory_iterator(out))
				files += entry.is_regular_file() ? 1 : 0;
		EXPECT_EQ(files, c.written.size()) << c.patterns[0];
		EXPECT_EQ(std::filesystem::exists(out), !c.written.empty())
		    << "the directory is made only for a member: " << c.patterns[0];
	}
}

TEST_F(Bagextract, TheFirstOfTwoEqualNamesIsKept)
{
	WriteFile(archive, BuildPack({{"a.cfg", "first"}, {"b.cfg", "b"}, {"a.cfg", "second"}}));
	Streams run = Extract({"-C", out, archive});
	// The sum is 5 + 1: the second a.cfg adds nothing to the files or the bytes, and is told as a
	// problem.
	EXPECT_EQ(run.output, Written("a.cfg", 5) + Written("b.cfg", 1) +
	                          "Extracted 2 files, 6 bytes, into " + out + "\n");
	EXPECT_EQ(run.errors, "Skipped a.cfg: same name as an earlier member (only the first is "
	                      "extracted)\nNot everything asked for was extracted: 1 problem.\n");
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(ReadFile(out + "/a.cfg"), "first");
	// Even with -f, the later one never replaces the earlier.
	EXPECT_EQ(Extract({"-f", "-C", out, archive}).status, 1);
	// With -f the first a.cfg replaced the file of the run before, so "second" here would mean
	// that the later member had replaced it in turn.
	EXPECT_EQ(ReadFile(out + "/a.cfg"), "first");
	// Standard output gets what extraction writes: the first only.
	Streams printed = Extract({"-p", archive, "a.cfg"});
	EXPECT_EQ(printed.output, "first");
	EXPECT_EQ(printed.status, 1);
}

TEST_F(Bagextract, ArchiveErrorsEndBeforeAnythingIsWritten)
{
	struct Case {
		std::string bytes;
		std::string message;
	};
	// The last case is a well-formed archive with an empty directory. It is refused like the
	// damaged ones, since there is nothing to take out.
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
		// "-C" stands for plain extraction, which has no option of its own. It needs a directory
		// after it, so its arguments are put together separately below.
		for (const char *mode : {"-C", "-l", "-t", "-p"}) {
			std::vector<std::string> arguments{mode, archive};
			if (std::string(mode) == "-C")
				arguments = {"-C", out, archive};
			Streams run = Extract(arguments);
			EXPECT_EQ(run.output, "") << mode;
			// These errors end the run with a banner and no usage lines, the same in each mode:
			// the archive is judged before the mode matters.
			EXPECT_EQ(run.errors, "*** ERROR: ***\n" + c.message + "\n\n") << mode;
			EXPECT_EQ(run.status, 1);
		}
	}
	Streams missing = Extract({"-C", out, root + "/none.pak"});
	EXPECT_EQ(missing.errors, "*** ERROR: ***\nUnable to open file " + root +
	                              "/none.pak: No such file or directory\n\n");
	EXPECT_EQ(missing.status, 1);
	EXPECT_EQ(Tree(), (std::set<std::string>{"test.pak"})) << "the directory is not created";

	WriteFile(archive, BuildPack({{"a", "x"}}));
	// A plain file where the target directory should be: making the directory fails with "File
	// exists", and no member is tried.
	WriteFile(root + "/file", "");
	Streams blocked = Extract({"-C", root + "/file", archive});
	EXPECT_EQ(blocked.output, "");
	EXPECT_EQ(blocked.errors,
	          "*** ERROR: ***\nUnable to create directory " + root + "/file: File exists\n\n");
	EXPECT_EQ(blocked.status, 1);
}

TEST_F(Bagextract, OptionsMayBeBundledLongAndAnywhere)
{
	WriteFile(archive, BuildPack(SAMPLE));
	// Ways of writing one request. In a bundle the option that takes a value comes last: "-qC"
	// uses the next argument, and "-qC" with text behind it uses that text. Options may also stand
	// after the archive and between patterns.
	const std::vector<std::string> spellings[] = {
	    {"-q", "-C", out, archive, "maps"},
	    {"-qC", out, archive, "maps"},
	    {"-qC" + out, archive, "maps"},
	    {"--quiet", "--directory=" + out, archive, "maps"},
	    {"--directory", out, archive, "--quiet", "maps"},
	    {archive, "-C", out, "maps", "-q"},       // as GNU tar takes them
	    {"--dir", out, "--qui", archive, "maps"}, // long names may be shortened
	};
	for (const std::vector<std::string> &arguments : spellings) {
		// Each spelling has to write the files itself. Left-over ones would be reported as
		// existing and change both streams.
		RemoveTree(out);
		Streams run = Extract(arguments);
		EXPECT_EQ(run.output, "Extracted 2 files, 3 bytes, into " + out + "\n")
		    << arguments[0];
		EXPECT_EQ(run.errors, "") << arguments[0];
		EXPECT_EQ(run.status, 0) << arguments[0];
		EXPECT_EQ(ReadFile(out + "/maps/sub/e1m2.bsp"), "22") << arguments[0];
	}

	// After "--" everything is an argument: an archive or a pattern may
	// start with '-'.
	WriteFile(root + "/-odd.pak", BuildPack({{"-q", "x"}}));
	// The archive's name has to begin with '-' for this check, and a path from `root` begins with
	// '/'. Moving there lets it be named by its bare file name.
	ASSERT_EQ(chdir(root.c_str()), 0);
	Streams odd = Extract({"-C", out, "--", "-odd.pak", "-q"});
	// The member's own line shows that the last "-q" was taken as a pattern, as the option would
	// have hidden that line.
	EXPECT_EQ(odd.output, Written("-q", 1) + "Extracted 1 file, 1 byte, into " + out + "\n");
	EXPECT_EQ(odd.status, 0) << odd.errors;
}

TEST_F(Bagextract, UsageErrorsNameTheProblemAndTouchNothing)
{
	WriteFile(archive, BuildPack(SAMPLE));
	struct Case {
		std::vector<std::string> arguments;
		std::string problem;
	};
	// An option is named as the user gave it where it is unknown or lacks a value, and a bundle is
	// told by its bad letter: "-fv" gives -v. An empty value is told under the short name, so
	// "--directory=" is reported as -C.
	const Case cases[] = {
	    {{}, "no <pakfile> given"},
	    {{"-f", "-C", out}, "no <pakfile> given"},
	    {{"-y", archive}, "unknown option -y"},
	    {{"-x", "", archive}, "-x takes a pattern, not an empty one"},
	    {{archive, "--exclude"}, "option --exclude needs a value"},
	    {{"-fv", archive}, "unknown option -v"},
	    {{"--verbose", archive}, "unknown option --verbose"},
	    {{"--force=yes", archive}, "option --force takes no value"},
	    {{archive, "-C"}, "option -C needs a value"},
	    {{archive, "-qC"}, "option -C needs a value"},
	    {{archive, "--directory"}, "option --directory needs a value"},
	    {{"-C", "", archive}, "-C takes a directory, not an empty name"},
	    {{"--directory=", archive}, "-C takes a directory, not an empty name"},
	    {{"-k", "-f", "-C", out, archive},
	     "-k keeps existing files and -f replaces them: not both"},
	    {{"-l", "-t", archive}, "-l, -t and -p go one at a time"},
	    {{"-p", "--list", archive}, "-l, -t and -p go one at a time"},
	    {{"-t", "-p", archive}, "-l, -t and -p go one at a time"},
	};
	for (const Case &c : cases) {
		Streams run = Extract(c.arguments);
		EXPECT_EQ(run.output, "") << c.problem;
		// One problem is told, followed by the usage lines. All of it goes to the error stream, so
		// a script reading standard output gets nothing.
		EXPECT_EQ(run.errors, "bagextract: " + c.problem + "\n" + USAGE) << c.problem;
		EXPECT_EQ(run.status, 1) << c.problem;
	}
	EXPECT_EQ(Tree(), (std::set<std::string>{"test.pak"})) << "nothing is written";
}

TEST_F(Bagextract, ATargetTooLongForAPathIsToldSo)
{
	// With its slash it takes the whole of a path the kernel accepts, and
	// the zero byte would not fit.
	WriteFile(archive, BuildPack(SAMPLE));
	// 4095 characters and a slash make 4096, the longest path Linux takes when the zero byte is
	// counted in.
	const std::string target(4095, 'a');
	Streams run = Extract({"-C", target, archive});
	// The message shows the first 64 characters and dots, not the whole name.
	EXPECT_EQ(run.errors,
	          "*** ERROR: ***\nDirectory name too long: " + target.substr(0, 64) + "...\n\n");
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(Tree(), (std::set<std::string>{"test.pak"})) << "nothing is written";
}

TEST_F(Bagextract, HelpAndVersion)
{
	// Help needs no archive and comes before any work: -f and an archive beside it change nothing.
	// "--he" is enough because no other long option begins so.
	for (const std::vector<std::string> &arguments :
	     {std::vector<std::string>{"-h"}, {"--help"}, {"-f", "--help", archive}, {"--he"}}) {
		Streams run = Extract(arguments);
		// Searching backwards from position 0 can match only at the start, so this checks how the
		// text begins.
		EXPECT_EQ(
		    run.output.rfind("Usage: bagextract [options] <pakfile> [<pattern> ...]\n", 0),
		    0u);
		EXPECT_EQ(run.errors, "");
		EXPECT_EQ(run.status, 0);
		// One line for each option, long name and short.
		for (const char *option :
		     {"  -C, --directory <dir>  ", "  -f, --force  ", "  -k, --keep-existing  ",
		      "  -l, --list  ", "  -t, --test  ", "  -p, --stdout  ", "  -q, --quiet  ",
		      "  -x, --exclude <pattern>\n", "      --allow-overlap  ", "  -h, --help  ",
		      "      --version  "})
			EXPECT_NE(run.output.find(option), std::string::npos) << option;
	}
	Streams version = Extract({"--version"});
	EXPECT_EQ(version.output, std::string("bagextract ") + ZQ_VERSION + "\n");
	EXPECT_EQ(version.status, 0);
	// Output that cannot be written is a failure.
	if (access("/dev/full", W_OK) == 0) {
		for (const char *option : {"--version", "--help"})
			EXPECT_EQ(RunProgramToFile(BAGEXTRACT_PATH, {option}, "", "/dev/full"), 1);
	}
}

TEST_F(Bagextract, ListPrintsTheSelectedNamesOnly)
{
	WriteFile(archive, BuildPack({{"maps/e1m1.bsp", "1"},
	                              {"with space.cfg", "2"},
	                              {"../escape", "3"},
	                              {"maps/sub/e1m2.bsp", "4"},
	                              {"maps/e1m1.bsp", "5"}}));
	// Names as they stand in the archive, in its order, refused ones and
	// repeats included: a list is not an extraction.
	Streams all = Extract({"-l", archive});
	// Here "../escape" and the second maps/e1m1.bsp come without a word on the error stream, and
	// the status is 0.
	EXPECT_EQ(all.output, "maps/e1m1.bsp\nwith space.cfg\n../escape\nmaps/sub/e1m2.bsp\n"
	                      "maps/e1m1.bsp\n");
	EXPECT_EQ(all.errors, "");
	EXPECT_EQ(all.status, 0);

	// "/" is no directory of a member: it selects nothing, not "/abs".
	WriteFile(archive, BuildPack({{"maps/sub/e1m2.bsp", "4"}, {"/abs", "5"}}));
	// With --list the -C directory is accepted and left alone. Patterns without a match still fail
	// the run, but the names that were found are printed all the same.
	Streams some = Extract({"--list", "-C", out, archive, "maps/sub", "*.mdl", "/"});
	EXPECT_EQ(some.output, "maps/sub/e1m2.bsp\n");
	EXPECT_EQ(some.errors, "No member matches *.mdl\nNo member matches /\n");
	EXPECT_EQ(some.status, 1);
	EXPECT_EQ(Tree(), (std::set<std::string>{"test.pak"})) << "nothing is written";
}

TEST_F(Bagextract, TestChecksEveryMemberAndWritesNothing)
{
	WriteFile(archive, BuildPack(SAMPLE));
	Streams good = Extract({"-t", "-C", out, archive});
	// 1 + 16 + 2 = 19 bytes. The lines are those extraction prints, so only the summary tells the
	// two runs apart.
	EXPECT_EQ(good.output,
	          Written("maps/e1m1.bsp", 1) + Written("autoexec.cfg", 16) +
	              Written("maps/sub/e1m2.bsp", 2) +
	              "Tested 3 members: 3 can be extracted, 19 bytes; no problems.\n");
	EXPECT_EQ(good.errors, "");
	EXPECT_EQ(good.status, 0);

	// The checks of extraction: names, repeats, patterns, and the file
	// already in the member's place.
	WriteFile(archive, BuildPack({{"a.cfg", "1"}, {"/abs", "2"}, {"a.cfg", "3"}}));
	// mkdir succeeds only if the name is free, which also shows that the test run above did not
	// make the directory it was given.
	ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
	WriteFile(out + "/a.cfg", "the user's own");
	Streams bad = Extract({"--test", "-q", "-C", out, archive, "*", "*.mdl"});
	// Four problems from three members: the three members and the pattern that matched nothing.
	EXPECT_EQ(bad.output, "Tested 3 members: 0 can be extracted, 0 bytes; 4 problems.\n");
	EXPECT_EQ(bad.errors, "Would skip a.cfg: already exists (-f replaces it)\n"
	                      "Would skip /abs: unsafe name (absolute name)\n"
	                      "Would skip a.cfg: same name as an earlier member (only the first "
	                      "is extracted)\n"
	                      "No member matches *.mdl\n");
	EXPECT_EQ(bad.status, 1);
	// Without -C the members are checked against the current directory and not `out`, so the first
	// a.cfg can be extracted. The count takes in only the members the pattern selects, here both
	// of that name.
	Streams one = Extract({"-t", archive, "a.cfg"});
	EXPECT_EQ(one.output.substr(one.output.find("Tested")),
	          "Tested 2 members: 1 can be extracted, 1 byte; 1 problem.\n");
	EXPECT_EQ(Tree(), (std::set<std::string>{"test.pak", "out/", "out/a.cfg"}));
	EXPECT_EQ(ReadFile(out + "/a.cfg"), "the user's own");
}

// Both streams into one file, as "2>&1" gives them: each line where the
// run came to it.
TEST_F(Bagextract, TestLinesKeepTheirOrderInOneFile)
{
	WriteFile(
	    archive,
	    BuildPack(
	        {{"/abs", "2"}, {"a.cfg", "1"}, {"c/../d", "4"}, {"b.cfg", "22"}, {"e.cfg", "3"}}));
	ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
	WriteFile(out + "/a.cfg", "the user's own");
	// The word after the script becomes $0, so "sh" fills that place and the program's arguments
	// start at "-t". `2>&1` sends both streams to one place.
	Outcome run =
	    RunProgram("/bin/sh", {"-c", ShellCommandFor(BAGEXTRACT_PATH) + " \"$@\" 2>&1", "sh",
	                           "-t", "-k", "-C", out, archive, "*", "zzz"});
	// C stdio holds back standard output when it is not a terminal, so "Would keep" and the member
	// lines would come after the errors unless they are written out before the next error line.
	// The bytes are 2 + 1; the kept file is no problem, but the two names and "zzz" are.
	EXPECT_EQ(run.output, "Would skip /abs: unsafe name (absolute name)\n"
	                      "Would keep a.cfg: already exists\n"
	                      "Would skip c/../d: unsafe name (empty, . or .. component)\n" +
	                          Written("b.cfg", 2) + Written("e.cfg", 1) +
	                          "No member matches zzz\n"
	                          "Tested 5 members: 2 can be extracted, 3 bytes (1 existing "
	                          "file kept); 3 problems.\n");
	EXPECT_EQ(run.status, 1);
}

// Members of one directory share the paths above them, not what lies at
// their own names.
TEST_F(Bagextract, TestLooksAtEachMembersOwnPath)
{
	// d/e/f lies below a directory that is there, d/g at a file, d/g/x below that file and d/h
	// beside it. What is found out about "d" may serve all four, but the trouble at d/g must not
	// carry over to d/h.
	WriteFile(archive, BuildPack({{"d/e/f", "1"}, {"d/g", "2"}, {"d/g/x", "3"}, {"d/h", "4"}}));
	ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
	ASSERT_EQ(mkdir((out + "/d").c_str(), 0777), 0);
	ASSERT_EQ(mkdir((out + "/d/e").c_str(), 0777), 0);
	WriteFile(out + "/d/g", "the user's own");
	Streams tested = Extract({"-t", "-C", out, archive});
	EXPECT_EQ(tested.output,
	          Written("d/e/f", 1) + Written("d/h", 1) +
	              "Tested 4 members: 2 can be extracted, 2 bytes; 2 problems.\n");
	// The same file gives two messages: it is in the way of d/g, and it cannot serve as the
	// directory of d/g/x.
	EXPECT_EQ(tested.errors, "Would skip d/g: already exists (-f replaces it)\n"
	                         "Would skip d/g/x: cannot use directory d/g: Not a directory\n");
	EXPECT_EQ(tested.status, 1);
}

TEST_F(Bagextract, StdoutGetsTheBytesAndNothingElse)
{
	// 300000 bytes take several reads of 128 KiB, and the i / 509 term keeps the pattern from
	// repeating every 256 bytes, so lost or swapped blocks would show.
	std::string binary(300000, '\0');
	for (std::size_t i = 0; i < binary.size(); i++)
		binary[i] = static_cast<char>(i * 7 + i / 509);
	WriteFile(archive, BuildPack({{"b.bin", binary}, {"a.cfg", "line\n\x1b[2J\ttab"}}));
	Streams both = Extract({"-p", archive});
	// The bytes follow each other with nothing between the members. Comparing inside EXPECT_TRUE
	// keeps a failure from printing them all.
	EXPECT_TRUE(both.output == binary + "line\n\x1b[2J\ttab") << "exact, in archive order";
	EXPECT_EQ(both.errors, "Extracted 2 files, 300013 bytes, to standard output\n");
	EXPECT_EQ(both.status, 0);

	// Quiet, the bytes are all there is; problems are still told.
	Streams one = Extract({"--stdout", "-q", archive, "a.cfg"});
	EXPECT_EQ(one.output, "line\n\x1b[2J\ttab");
	EXPECT_EQ(one.errors, "");
	EXPECT_EQ(one.status, 0);
	Streams quiet_problem = Extract({"-qp", archive, "a.cfg", "*.mdl"});
	EXPECT_EQ(quiet_problem.output, "line\n\x1b[2J\ttab");
	// -q takes away the summary and the closing count of problems, but not the problem itself, nor
	// the status.
	EXPECT_EQ(quiet_problem.errors, "No member matches *.mdl\n");
	EXPECT_EQ(quiet_problem.status, 1);

	Streams none = Extract({"-p", archive, "*.mdl"});
	EXPECT_EQ(none.output, "");
	// Nothing goes out, but the summary is still given, with zeroes.
	EXPECT_EQ(none.errors, "No member matches *.mdl\n"
	                       "Extracted 0 files, 0 bytes, to standard output\n"
	                       "Not everything asked for was extracted: 1 problem.\n");
	EXPECT_EQ(none.status, 1);
	EXPECT_EQ(Tree(), (std::set<std::string>{"test.pak"})) << "no file is written";

	// A failed write to standard output ends the run.
	if (access("/dev/full", W_OK) == 0) {
		// /dev/full opens for writing and fails each write, as a full disk would.
		EXPECT_EQ(RunProgramToFile(BAGEXTRACT_PATH, {"-p", archive}, "", "/dev/full"), 1);
	}
}

TEST_F(Bagextract, LinesThatCannotBeWrittenFailTheRun)
{
	if (access("/dev/full", W_OK) != 0)
		GTEST_SKIP() << "no /dev/full";
	// Runs without a problem, whose lines go to a full disk: the run fails
	// however early the error is met.
	WriteFile(archive, BuildPack({{"a.cfg", "x"}, {"maps/b.bsp", "y"}}));
	// -f lets the second run write over the files of the first, so that the failed output is the
	// only reason to fail. With -q only the summary is left to write, and that is enough.
	const std::vector<std::string> cases[] = {
	    {"-f", "-C", out, archive},
	    {"-f", "-q", "-C", out, archive},
	    {"-l", archive},
	    {"-t", archive},
	};
	for (const auto &arguments : cases)
		EXPECT_EQ(RunProgramToFile(BAGEXTRACT_PATH, arguments, "", "/dev/full"), 1)
		    << arguments[0] << " " << arguments[1];
	EXPECT_EQ(ReadFile(out + "/maps/b.bsp"), "y") << "the members are written all the same";
}

TEST_F(Bagextract, StdoutOnATerminalIsHarmlessAndKeepsCharactersWhole)
{
	// A UTF-8 character across the end of the first 128 KiB read, escape
	// sequences, a lone continuation byte, and a character cut by the end
	// of its member.
	std::string text(131071, 'x');
	text += "\xc3\xa9 \x1b]0;owned\x07 caf\xc3\xa9\n\tend \x80";
	WriteFile(archive, BuildPack({{"text.txt", text}, {"cut.txt", "\xe2\x82"}}));
	Streams run = Extract({"-p", archive}, TerminalSide::OUTPUT);
	std::string shown(131071, 'x');
	// Newline and tab pass, as do whole characters; the escape and bell bytes become '?'. The last
	// three '?' are the lone 0x80 and the two bytes of cut.txt, which begin a three-byte character
	// that does not come.
	shown += "\xc3\xa9 ?]0;owned? caf\xc3\xa9\n\tend ???";
	EXPECT_TRUE(run.output == shown) << run.output.substr(131060);
	// The count is of the members' bytes, not of what was shown, so the two bytes of cut.txt are
	// in it.
	EXPECT_EQ(run.errors, "Extracted 2 files, " + std::to_string(text.size() + 2) +
	                          " bytes, to standard output\n");
	EXPECT_EQ(run.status, 0);

	// A zero byte is one unprintable character, and the reading goes on.
	WriteFile(archive, BuildPack({{"zero.bin", std::string("a\0b\n", 4)}}));
	Streams zero = Extract({"-p", archive}, TerminalSide::OUTPUT);
	// The length 4 is given to std::string because a plain literal would end at its zero byte. The
	// newline behind that byte shows that printing did not stop there.
	EXPECT_EQ(zero.output, "a?b\n");
	EXPECT_EQ(zero.status, 0);
}

TEST_F(Bagextract, NamesAreHarmlessOnATerminalAndExactInAPipe)
{
	// A refused name with escape sequences and an accepted one holding a
	// lone C1 control byte (not valid UTF-8).
	WriteFile(archive, BuildPack({{"\x1b]0;owned\x07", "x"},
	                              {"\x9b"
	                               "31m.cfg",
	                               "y"}}));
	Streams piped = Extract({"-C", out, archive});
	EXPECT_EQ(piped.errors, "Skipped \x1b]0;owned\x07: unsafe name (control character in "
	                        "name)\nNot everything asked for was extracted: 1 problem.\n");
	// The literal is split after \x9b because a hex escape takes in all the hex digits that
	// follow, and the "31" would become part of it.
	EXPECT_EQ(piped.output, Written("\x9b"
	                                "31m.cfg",
	                                1) +
	                            "Extracted 1 file, 1 byte, into " + out + "\n");

	// Each stream by its own kind: a terminal shows '?', a pipe the bytes.
	RemoveTree(out);
	Streams on_output = Extract({"-C", out, archive}, TerminalSide::OUTPUT);
	EXPECT_EQ(on_output.output,
	          Written("?31m.cfg", 1) + "Extracted 1 file, 1 byte, into " + out + "\n");
	// Only the stream that is a terminal is changed; the error stream is still a pipe and has the
	// exact bytes of the run before.
	EXPECT_EQ(on_output.errors, piped.errors);
	EXPECT_EQ(ReadFile(out + "/\x9b"
	                         "31m.cfg"),
	          "y")
	    << "the file keeps its real name";
	RemoveTree(out);
	Streams on_errors = Extract({"-C", out, archive}, TerminalSide::ERRORS);
	EXPECT_EQ(on_errors.output, piped.output);
	EXPECT_EQ(on_errors.errors, "Skipped ?]0;owned?: unsafe name (control character in "
	                            "name)\nNot everything asked for was extracted: 1 problem.\n");

	// -l: names exact to a pipe, terminal-safe on a terminal.
	EXPECT_EQ(Extract({"-l", archive}).output, "\x1b]0;owned\x07\n\x9b"
	                                           "31m.cfg\n");
	EXPECT_EQ(Extract({"-l", archive}, TerminalSide::OUTPUT).output, "?]0;owned?\n?31m.cfg\n");
}

TEST_F(Bagextract, CommandLineTextIsHarmlessOnATerminal)
{
	// The directory, a pattern and an option from the command line, each
	// echoed on the stream that is a terminal.
	WriteFile(archive, BuildPack({{"a.cfg", "x"}}));
	// The directory's name holds an escape byte and a tab. The tab becomes '?' in a message,
	// although it passes when a member's data is shown: in a name it would look like spaces.
	std::string odd = out + "\x1b[7mX\t";
	std::string pattern = "\x1b]0;title\x07";
	Streams piped = Extract({"-C", odd, archive, "a.cfg", pattern});
	EXPECT_EQ(piped.output,
	          Written("a.cfg", 1) + "Extracted 1 file, 1 byte, into " + odd + "\n");
	EXPECT_EQ(piped.errors, "No member matches " + pattern +
	                            "\nNot everything asked for was extracted: 1 problem.\n");
	EXPECT_EQ(ReadFile(odd + "/a.cfg"), "x") << "the directory has the name it was given";

	// -f, because a.cfg is there from the run before.
	Streams shown = Extract({"-f", "-C", odd, archive, "a.cfg"}, TerminalSide::OUTPUT);
	EXPECT_EQ(shown.output,
	          Written("a.cfg", 1) + "Extracted 1 file, 1 byte, into " + out + "?[7mX?\n");
	// No member is selected here, so the error stream holds the pattern's message and the closing
	// count.
	Streams reported = Extract({"-f", "-C", odd, archive, pattern}, TerminalSide::ERRORS);
	EXPECT_EQ(reported.errors, "No member matches ?]0;title?\n"
	                           "Not everything asked for was extracted: 1 problem.\n");
	Streams option = Extract({"--\x1b[2J", archive}, TerminalSide::ERRORS);
	// An unknown option is echoed before any archive is opened, so this message too has to be made
	// fit for a terminal.
	EXPECT_EQ(option.errors, "bagextract: unknown option --?[2J\n" + USAGE);
	Streams fatal = Extract({"-C", odd, root + "/\x1b[2J.pak"}, TerminalSide::ERRORS);
	// The banner error is written another way than the lines for members and patterns, and has to
	// change the name as well.
	EXPECT_EQ(fatal.errors, "*** ERROR: ***\nUnable to open file " + root +
	                            "/?[2J.pak: No such file or directory\n\n");
}

TEST_F(Bagextract, InvisibleFormatCharactersInNamesShowOnATerminal)
{
	// A bidirectional mark the C library calls printable, and a tag
	// character that hides text unseen.
	WriteFile(archive, BuildPack({{"alm\u061Cx.cfg", "1"}, {"tag\U000E0041x.cfg", "2"}}));
	// There is one '?' for each byte and not for each character: U+061C takes two bytes in UTF-8
	// and U+E0041 takes four.
	EXPECT_EQ(Extract({"-l", archive}, TerminalSide::OUTPUT).output,
	          "alm??x.cfg\ntag????x.cfg\n");
	EXPECT_EQ(Extract({"-l", archive}).output, "alm\u061Cx.cfg\ntag\U000E0041x.cfg\n");
}

TEST_F(Bagextract, MembersSharingDataAreProblemsUnlessAllowed)
{
	// 12-byte header, 10 data bytes, then the directory at 22. "shared"
	// and "inside" share bytes; "after" starts where "shared" ends; "empty"
	// lies inside but has no byte; the unsafe name is refused for its name
	// and takes no part.
	const struct {
		// As ranges without their ends: shared 12 to 18, after 18 to 22, inside 14 to 16, empty 15
		// to 15 and /abs 12 to 22. Ranges that only touch, like shared and after, do not overlap.
		const char *name;
		std::int32_t position, length;
	} entries[] = {
	    {"shared", 12, 6}, {"after", 18, 4}, {"inside", 14, 2},
	    {"empty", 15, 0},  {"/abs", 12, 10},
	};
	std::string directory;
	for (const auto &entry : entries)
		directory += PackEntryBytes(entry.name, entry.position, entry.length);
	WriteFile(archive, PackHeaderBytes(22, static_cast<std::int32_t>(directory.size())) +
	                       "0123456789" + directory);
	// Both members of a pair are refused, each naming the other; neither has a claim to the bytes.
	// If /abs took part, "after" would be listed here too, as its range lies within that of /abs.
	const std::string problems = "shared: its data overlaps inside's\n"
	                             "inside: its data overlaps shared's\n"
	                             "/abs: unsafe name (absolute name)\n";
	// Puts `start` in front of each line, so one list serves for extraction and for -t. The last
	// line has to end in a newline for the loop to end.
	auto each = [&](const std::string &start) {
		std::string lines;
		for (std::size_t at = 0; at < problems.size(); at = problems.find('\n', at) + 1)
			lines += start + problems.substr(at, problems.find('\n', at) + 1 - at);
		return lines;
	};

	Streams run = Extract({"-C", out, archive});
	EXPECT_EQ(run.output, Written("after", 4) + Written("empty", 0) +
	                          "Extracted 2 files, 4 bytes, into " + out + "\n");
	EXPECT_EQ(run.errors,
	          each("Skipped ") + "Not everything asked for was extracted: 3 problems.\n");
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(Tree(), (std::set<std::string>{"test.pak", "out/", "out/after", "out/empty"}));

	Streams tested = Extract({"-t", "-q", archive});
	EXPECT_EQ(tested.output, "Tested 5 members: 2 can be extracted, 4 bytes; 3 problems.\n");
	EXPECT_EQ(tested.errors, each("Would skip "));
	EXPECT_EQ(tested.status, 1);
	// Only "inside" is selected, yet it is refused for what it shares with "shared": overlaps are
	// looked for among the archive's members, not just among those asked for.
	Streams printed = Extract({"-p", archive, "inside"});
	EXPECT_EQ(printed.output, "");
	EXPECT_EQ(printed.errors, "Skipped inside: its data overlaps shared's\n"
	                          "Extracted 0 files, 0 bytes, to standard output\n"
	                          "Not everything asked for was extracted: 1 problem.\n");
	// A list names members; it judges none.
	Streams listed = Extract({"-l", archive});
	EXPECT_EQ(listed.output, "shared\nafter\ninside\nempty\n/abs\n");
	EXPECT_EQ(listed.status, 0);

	// Asked for, shared data is written for each member that holds it.
	Streams allowed = Extract({"--allow-overlap", "-C", out, archive, "shared", "inside"});
	// Both are written in full, 6 + 2 = 8 bytes, although the archive holds those bytes once.
	// "inside" starts two bytes after "shared" does, so it reads "23".
	EXPECT_EQ(allowed.output, Written("shared", 6) + Written("inside", 2) +
	                              "Extracted 2 files, 8 bytes, into " + out + "\n");
	EXPECT_EQ(allowed.status, 0) << allowed.errors;
	EXPECT_EQ(ReadFile(out + "/shared"), "012345");
	EXPECT_EQ(ReadFile(out + "/inside"), "23");
	Streams allowed_test = Extract({"-t", "--allow-overlap", "-q", archive});
	// 6 + 4 + 2 + 0 = 12 bytes. The option lifts the overlaps only; the unsafe name is still a
	// problem.
	EXPECT_EQ(allowed_test.output,
	          "Tested 5 members: 4 can be extracted, 12 bytes; 1 problem.\n");
}

TEST_F(Bagextract, ALaterMemberOfTheSameNameLeavesTheFirstItsData)
{
	// The second "a" is never written, so the bytes it shares with the
	// first are no reason to refuse the first.
	std::string directory = PackEntryBytes("a", 12, 4) + PackEntryBytes("a", 12, 4);
	// Both entries point at the four bytes from 12 to 16, where the directory begins.
	WriteFile(archive, PackHeaderBytes(16, static_cast<std::int32_t>(directory.size())) +
	                       "data" + directory);
	const std::string repeated = "a: same name as an earlier member (only the first is "
	                             "extracted)\n";
	Streams run = Extract({"-C", out, archive});
	EXPECT_EQ(run.output, Written("a", 4) + "Extracted 1 file, 4 bytes, into " + out + "\n");
	// The repeat is the only problem told. Had the overlap been looked for first, both members
	// would have been refused and nothing written.
	EXPECT_EQ(run.errors,
	          "Skipped " + repeated + "Not everything asked for was extracted: 1 problem.\n");
	EXPECT_EQ(ReadFile(out + "/a"), "data");
	Streams tested = Extract({"-t", "-q", archive});
	EXPECT_EQ(tested.output, "Tested 2 members: 1 can be extracted, 4 bytes; 1 problem.\n");
	EXPECT_EQ(tested.errors, "Would skip " + repeated);
}

namespace
{

// The closing numbers of a run: members written (or writable), bytes, files
// kept, problems.
// The whole number that follows the first `marker` in `text`, or `fallback`
// where there is none.
long long NumberAfter(const std::string &text, const std::string &marker, long long fallback)
{
	std::size_t at = text.find(marker);
	if (at == std::string::npos)
		return fallback;
	// strtoll stops at the first character that is no digit, so the words after the number do no
	// harm. It leaves `end` at `start` when there is no number at all: "; 3 problems" gives 3, and
	// "; no problems" gives the fallback.
	const char *start = text.c_str() + at + marker.size();
	char *end = nullptr;
	long long value = std::strtoll(start, &end, 10);
	return end == start ? fallback : value;
}

// What a run's summary says, in a form in which a test run and a real one can be compared. -1
// marks a number that was not found, apart from a true 0. Kept files and problems start at 0
// because the text leaves them out when there are none.
struct Closing {
	int files = -1;
	long long bytes = -1;
	int kept = 0;
	int problems = 0;
	bool operator==(const Closing &) const = default;
};

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of Closing.
// Without it a failed comparison would print raw bytes.
void PrintTo(const Closing &closing, std::ostream *out)
{
	*out << closing.files << " files, " << closing.bytes << " bytes, " << closing.kept
	     << " kept, " << closing.problems << " problems";
}

// Splits off the last line of standard output, the summary.
std::string LastLine(std::string *output)
{
	// The search starts before the final newline, which belongs to the last line. With "a\nbc\n",
	// `end` is 4, the newline at 1 is found, "bc\n" is returned and "a\n" stays in `output`.
	// Without an earlier newline the whole text is the last line.
	std::size_t end = output->empty() ? 0 : output->size() - 1;
	std::size_t start = output->rfind('\n', end == 0 ? 0 : end - 1);
	start = start == std::string::npos ? 0 : start + 1;
	std::string line = output->substr(start);
	output->erase(start);
	return line;
}

// The number in a note such as " (2 existing files kept)", or 0 without one. The last " (" is
// taken, and " kept)" has to follow it, so a bracket in the directory's name is not mistaken for
// the note.
int KeptIn(const std::string &line)
{
	std::size_t at = line.rfind(" (");
	int kept = 0;
	if (at != std::string::npos && line.find(" kept)", at) != std::string::npos)
		kept = static_cast<int>(NumberAfter(line.substr(at), " (", 0));
	return kept;
}

std::string Replaced(std::string text, const std::string &from, const std::string &to)
{
	// The search goes on behind the text put in, so a replacement that contains `from` is not
	// replaced again.
	for (std::size_t at = text.find(from); at != std::string::npos;
	     at = text.find(from, at + to.size()))
		text.replace(at, from.size(), to);
	return text;
}

} // namespace

// Runs each case twice from the same starting state, first with -t and then for real, and asks
// that the two tell the same: problems, numbers, member lines and status. The expected problems
// are written down once, for the extraction, and the test run is held against that.
TEST_F(Bagextract, TestSaysWhatExtractionWouldDo)
{
	// What lies below the test's directory before a run: a file, a
	// directory, or a symbolic link to `link`.
	struct Thing {
		char kind; // 'f', 'd' or 'l'
		std::string path;
		std::string link;
	};
	// `target` is where the members go, below the test's directory. It and `patterns` have
	// defaults because few cases set them, so they stay at the end.
	struct Case {
		const char *what;
		std::vector<Thing> present;
		std::vector<PackMember> members;
		std::vector<std::string> options;
		std::string problems; // extraction's, one "Skipped" line each
		std::string target = "out";
		std::vector<std::string> patterns{};
	};
	const std::vector<PackMember> FILE_THEN_BELOW = {{"a", "1"}, {"a/b", "22"}};
	const std::vector<PackMember> BELOW_THEN_FILE = {{"a/b", "22"}, {"a", "1"}};
	const std::vector<PackMember> PARENT_THEN_BELOW = {{"x/a", "1"}, {"x/a/b/c", "22"}};
	const std::string NOT_BELOW_A = "Skipped a/b: cannot use directory a: Not a directory\n";
	const std::string IN_THE_WAY = "Skipped a: a directory is in the way\n";
	const std::string EXISTS = "Skipped a: already exists (-f replaces it)\n";
	// Order decides between members: with "a" first, a/b finds a file where it needs a directory;
	// with a/b first, "a" finds a directory in its way. In the neighbours case, '-' and '.' sort
	// before '/', so a-b and a.b/c come between "a" and anything below it, and a check by the
	// beginning of a name alone would take them for its contents.
	const Case cases[] = {
	    // Members against members, into a target that does not exist yet.
	    {"a file, then a member below it", {}, FILE_THEN_BELOW, {}, NOT_BELOW_A},
	    {"a member below, then the file", {}, BELOW_THEN_FILE, {}, IN_THE_WAY},
	    {"the same with -f", {}, BELOW_THEN_FILE, {"-f"}, IN_THE_WAY},
	    {"the same with -k", {}, FILE_THEN_BELOW, {"-k"}, NOT_BELOW_A},
	    {"deeper",
	     {},
	     PARENT_THEN_BELOW,
	     {},
	     "Skipped x/a/b/c: cannot use directory x/a: Not a directory\n"},
	    {"deeper, the other way",
	     {},
	     {{"x/a/b/c", "22"}, {"x/a", "1"}},
	     {},
	     "Skipped x/a: a directory is in the way\n"},
	    {"a/b alone is selected", {}, FILE_THEN_BELOW, {}, "", "out", {"a/b"}},
	    {"neighbours that do not cross",
	     {},
	     {{"a", "1"}, {"a.b/c", "2"}, {"a-b", "3"}},
	     {},
	     ""},
	    // Members against the target's own state.
	    {"an existing file", {{'f', "out/a", ""}}, {{"a", "1"}}, {}, EXISTS},
	    {"an existing file, kept", {{'f', "out/a", ""}}, {{"a", "1"}}, {"-k"}, ""},
	    {"an existing file, replaced", {{'f', "out/a", ""}}, {{"a", "1"}}, {"-f"}, ""},
	    {"an existing file where a directory is needed",
	     {{'f', "out/a", ""}},
	     FILE_THEN_BELOW,
	     {"-f"},
	     NOT_BELOW_A},
	    {"an existing file, then a member below it",
	     {{'f', "out/a", ""}},
	     FILE_THEN_BELOW,
	     {},
	     EXISTS + NOT_BELOW_A},
	    {"a member below an existing file, which -f then replaces",
	     {{'f', "out/a", ""}},
	     BELOW_THEN_FILE,
	     {"-f"},
	     NOT_BELOW_A},
	    {"an existing directory", {{'d', "out/a", ""}}, FILE_THEN_BELOW, {"-f"}, IN_THE_WAY},
	    {"a link where a directory is needed",
	     {{'d', "elsewhere", ""}, {'l', "out/a", "../elsewhere"}},
	     {{"a/b", "1"}},
	     {"-f"},
	     "Skipped a/b: a is a symbolic link, not followed\n"},
	    {"a link in a member's place", {{'l', "out/a", "nowhere"}}, {{"a", "1"}}, {}, EXISTS},
	    {"a link in a member's place, replaced",
	     {{'l', "out/a", "nowhere"}},
	     {{"a", "1"}, {"b", "2"}},
	     {"-f"},
	     ""},
	    {"a link, kept", {{'l', "out/a", "nowhere"}}, {{"a", "1"}}, {"-k"}, ""},
	    {"a link as the target is followed",
	     {{'d', "elsewhere", ""}, {'l', "out", "elsewhere"}},
	     FILE_THEN_BELOW,
	     {},
	     NOT_BELOW_A},
	    // The directory to make is left again by "..": the members go into
	    // "out", whose file is in the way.
	    {"a target through a directory still to be made",
	     {{'f', "out/a", ""}},
	     {{"a", "1"}},
	     {},
	     EXISTS,
	     "out/gone/.."},
	    // Making the target leaves the directory its path passes through,
	    // which is then in a member's place.
	    {"a target whose making leaves a directory in a member's place",
	     {},
	     {{"d", "1"}},
	     {},
	     "Skipped d: a directory is in the way\n",
	     "out/d/.."},
	};
	for (const Case &c : cases) {
		WriteFile(archive, BuildPack(c.members));
		Streams runs[2];
		// Pass 0 is the -t run and pass 1 the extraction. Both trees are removed and set up again
		// each time, so neither run sees what the other left.
		for (int real = 0; real < 2; real++) {
			for (const char *made : {"out", "elsewhere"})
				RemoveTree(root + "/" + made);
			for (const Thing &thing : c.present) {
				std::string path = root + "/" + thing.path;
				// The parents are made on the way, so a case with something at out/a has an
				// existing target, while a case with nothing present starts without one. A
				// directory that a case lists itself has to come before anything below it, or its
				// mkdir fails.
				std::filesystem::create_directories(
				    std::filesystem::path(path).parent_path());
				if (thing.kind == 'f')
					WriteFile(path, "the user's own");
				else if (thing.kind == 'd')
					ASSERT_EQ(mkdir(path.c_str(), 0777), 0);
				else
					ASSERT_EQ(symlink(thing.link.c_str(), path.c_str()), 0);
			}
			std::vector<std::string> arguments = c.options;
			arguments.insert(arguments.end(), {"-C", root + "/" + c.target, archive});
			arguments.insert(arguments.end(), c.patterns.begin(), c.patterns.end());
			// -t goes in front of the case's own options; all else on the command line is the same
			// in both runs.
			if (real == 0)
				arguments.insert(arguments.begin(), "-t");
			runs[real] = Extract(arguments);
		}
		Streams &tested = runs[0];
		Streams &extracted = runs[1];
		// The summaries are worded differently, so they are cut off and compared as numbers. What
		// is left of the output can then be compared as text.
		std::string summary = LastLine(&extracted.output);
		std::string foreseen = LastLine(&tested.output);
		Closing done;
		// From "Extracted 2 files, 3 bytes, into ..." the first marker gives 2, and the first
		// comma gives 3.
		done.files = static_cast<int>(NumberAfter(summary, "Extracted ", -1));
		done.bytes = NumberAfter(summary, ", ", -1);
		done.kept = KeptIn(summary);
		std::string not_everything;
		// The closing line is there only when there were problems. Without it `not_everything`
		// stays empty and the count 0, and the comparisons below hold as they are.
		std::size_t tail =
		    extracted.errors.rfind("Not everything asked for was extracted: ");
		if (tail != std::string::npos) {
			not_everything = extracted.errors.substr(tail);
			done.problems =
			    static_cast<int>(NumberAfter(not_everything, "extracted: ", 0));
		}
		Closing told;
		// From "Tested 3 members: 2 can be extracted, 3 bytes; 1 problem." the markers give 2, 3
		// and 1. "no problems" has no number and falls back to 0. The note on kept files stands
		// before the semicolon, so only that part is searched for it.
		told.files = static_cast<int>(NumberAfter(foreseen, ": ", -1));
		told.bytes = NumberAfter(foreseen, "extracted, ", -1);
		told.kept = KeptIn(foreseen.substr(0, foreseen.find(';')));
		told.problems = static_cast<int>(NumberAfter(foreseen, "; ", 0));

		EXPECT_EQ(extracted.errors, c.problems + not_everything) << c.what;
		EXPECT_EQ(tested.status, extracted.status) << c.what;
		EXPECT_EQ(told, done) << c.what;
		// A test run says its problems in its summary and prints no closing line, so the
		// extraction's is added before the two are compared.
		EXPECT_EQ(Replaced(tested.errors, "Would skip ", "Skipped ") + not_everything,
		          extracted.errors)
		    << c.what;
		EXPECT_EQ(Replaced(tested.output, "Would keep ", "Kept "), extracted.output)
		    << c.what;
	}
}

TEST_F(Bagextract, TestEndsAsExtractionWhereTheTargetCannotBeMade)
{
	WriteFile(archive, BuildPack({{"a", "1"}}));
	WriteFile(root + "/file", "");
	ASSERT_EQ(symlink("nowhere", (root + "/dangling").c_str()), 0);
	// The error names the part of the path that failed and not the whole target: for file/below it
	// is the file. A link to nothing is not a directory to go through either, and is told as
	// missing.
	const struct {
		std::string target, error;
	} cases[] = {
	    {root + "/file", root + "/file: File exists"},
	    {root + "/file/below", root + "/file: File exists"},
	    {root + "/dangling/below", root + "/dangling: No such file or directory"},
	};
	for (const auto &c : cases) {
		// The test run goes first, and both must give the same text, which also shows that it did
		// not make or change anything on the way.
		Streams tested = Extract({"-t", "-C", c.target, archive});
		Streams extracted = Extract({"-C", c.target, archive});
		EXPECT_EQ(tested.output, "");
		EXPECT_EQ(tested.errors,
		          "*** ERROR: ***\nUnable to create directory " + c.error + "\n\n");
		EXPECT_EQ(extracted.errors, tested.errors);
		EXPECT_EQ(tested.status, 1);
		EXPECT_EQ(extracted.status, 1);
	}
	// Nothing selected, nothing to make: no error either way.
	Streams none = Extract({"-t", "-C", root + "/file", archive, "b"});
	// The target is the plain file that failed above. It is not looked at when no member is
	// selected, so only the pattern is reported.
	EXPECT_EQ(none.errors, "No member matches b\n");
}

TEST_F(Bagextract, ExcludeLeavesOutAsBagpackDoes)
{
	WriteFile(archive, BuildPack({{"maps/e1m1.bsp", "1"},
	                              {"maps/sub/e1m2.bsp", "22"},
	                              {"maps/sub/notes.txt", "333"},
	                              {"sub/readme.txt", "4444"},
	                              {"autoexec.cfg", "55555"}}));
	struct Case {
		std::vector<std::string> arguments; // options and patterns after the archive
		std::string listed;
	};
	// An exclusion without a slash is tried on each part of a name: "sub" takes out maps/sub and
	// the top-level sub. With a slash it counts from the top, so "maps/sub" leaves sub/readme.txt.
	// "m*t" has to match a name from its first byte to its last, and does so for
	// maps/sub/notes.txt.
	const Case cases[] = {
	    // The own name of a member, or of a directory above it.
	    {{"-x", "*.txt"}, "maps/e1m1.bsp\nmaps/sub/e1m2.bsp\nautoexec.cfg\n"},
	    {{"-x", "sub"}, "maps/e1m1.bsp\nautoexec.cfg\n"},
	    {{"-x", "sub/"}, "maps/e1m1.bsp\nautoexec.cfg\n"},
	    // A whole path from the top; '*' matches '/' too.
	    {{"-x", "maps/sub"}, "maps/e1m1.bsp\nsub/readme.txt\nautoexec.cfg\n"},
	    {{"--exclude=m*t"}, "maps/e1m1.bsp\nmaps/sub/e1m2.bsp\nsub/readme.txt\nautoexec.cfg\n"},
	    {{"-x", "ma"},
	     "maps/e1m1.bsp\nmaps/sub/e1m2.bsp\nmaps/sub/notes.txt\nsub/readme.txt\n"
	     "autoexec.cfg\n"},
	    // Repeatable; applied before the patterns that select.
	    {{"-x", "*.bsp", "-x", "autoexec.cfg"}, "maps/sub/notes.txt\nsub/readme.txt\n"},
	    {{"maps", "-x", "e1m2.bsp"}, "maps/e1m1.bsp\nmaps/sub/notes.txt\n"},
	};
	for (const Case &c : cases) {
		// Listing shows which members are selected without writing any, so the cases need no
		// clean-up between them.
		std::vector<std::string> arguments{"-l", archive};
		arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
		Streams run = Extract(arguments);
		EXPECT_EQ(run.output, c.listed) << c.arguments[1];
		EXPECT_EQ(run.status, 0) << c.arguments[1];
	}
	// Every mode leaves them out; a pattern that selects only what -x
	// leaves out matches nothing.
	Streams tested = Extract({"-t", "-q", "-x", "maps", archive});
	// What is left is sub/readme.txt and autoexec.cfg, 4 + 5 = 9 bytes.
	EXPECT_EQ(tested.output, "Tested 2 members: 2 can be extracted, 9 bytes; no problems.\n");
	Streams printed = Extract({"-qp", "-x", "*.txt", "-x", "e1m1.bsp", archive});
	// "22" of maps/sub/e1m2.bsp and "55555" of autoexec.cfg, one behind the other.
	EXPECT_EQ(printed.output, "2255555");
	Streams extracted = Extract({"-x", "sub", "-C", out, archive, "sub"});
	// The exclusion comes first and leaves no member below "sub" to match, since the pattern looks
	// from the top of the name. With nothing to write, the target is not made.
	EXPECT_EQ(extracted.errors, "No member matches sub\n"
	                            "Not everything asked for was extracted: 1 problem.\n");
	EXPECT_EQ(extracted.status, 1);
	EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(Bagextract, IgnoreCaseMatchesPatternsAndExcludesWhateverTheAsciiCase)
{
	// Two names differ from others in ASCII case only, and the last two also in the accented
	// letter: c3 a9 in the one and c3 89 in the other.
	WriteFile(archive, BuildPack({{"maps/e1m1.bsp", "1"},
	                              {"MAPS/E1M2.BSP", "22"},
	                              {"Sound/Door.WAV", "333"},
	                              {"caf\xc3\xa9.cfg", "4444"},
	                              {"CAF\xc3\x89.CFG", "55555"}}));
	struct Case {
		std::vector<std::string> arguments; // options and patterns after the archive
		std::string listed;
		std::string errors;
	};
	const std::string all = "maps/e1m1.bsp\nMAPS/E1M2.BSP\nSound/Door.WAV\ncaf\xc3\xa9.cfg\n"
	                        "CAF\xc3\x89.CFG\n";
	const Case cases[] = {
	    // Without it, case counts.
	    {{"MAPS/*"}, "MAPS/E1M2.BSP\n", ""},
	    {{"-x", "maps"},
	     "MAPS/E1M2.BSP\nSound/Door.WAV\ncaf\xc3\xa9.cfg\nCAF\xc3\x89.CFG\n",
	     ""},
	    {{"SOUND"}, "", "No member matches SOUND\n"},
	    // With it, from anywhere on the line: a pattern, a directory's name,
	    // a bracket range, and each way -x leaves out.
	    {{"--ignore-case", "MAPS/*"}, "maps/e1m1.bsp\nMAPS/E1M2.BSP\n", ""},
	    {{"Maps", "--ignore-case"}, "maps/e1m1.bsp\nMAPS/E1M2.BSP\n", ""},
	    {{"--ignore-case", "*/[c-e]*.wav"}, "Sound/Door.WAV\n", ""},
	    {{"--ignore-case", "-x", "MAPS"},
	     "Sound/Door.WAV\ncaf\xc3\xa9.cfg\nCAF\xc3\x89.CFG\n",
	     ""},
	    {{"-x", "*.bsp", "--ignore-case", "-x", "SOUND/"},
	     "caf\xc3\xa9.cfg\nCAF\xc3\x89.CFG\n",
	     ""},
	    {{"--ignore-case", "-x", "DOOR.wav", "-x", "e1m?.BSP"},
	     "caf\xc3\xa9.cfg\nCAF\xc3\x89.CFG\n",
	     ""},
	    // Only A to Z fold: the bytes of an accented letter stay as they are.
	    {{"--ignore-case", "CAF\xc3\xa9*"}, "caf\xc3\xa9.cfg\n", ""},
	    {{"--ignore-case", "*\xc3\x89.cfg"}, "CAF\xc3\x89.CFG\n", ""},
	    {{"--ignore-case", "*.txt"}, "", "No member matches *.txt\n"},
	    {{"--ignore-case"}, all, ""},
	};
	for (const Case &c : cases) {
		std::vector<std::string> arguments{"-l", archive};
		arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
		Streams run = Extract(arguments);
		EXPECT_EQ(run.output, c.listed) << c.arguments[0] << " " << c.arguments.back();
		EXPECT_EQ(run.errors, c.errors) << c.arguments[0] << " " << c.arguments.back();
		// The status follows from the messages: a pattern without a match is the only thing that
		// can go wrong in a listing here.
		EXPECT_EQ(run.status, c.errors.empty() ? 0 : 1) << c.arguments[0];
	}
	// Every mode selects the same members.
	Streams tested = Extract({"-tq", "--ignore-case", archive, "maps", "-x", "*2.bsp"});
	// "maps" selects two members in either case, and "*2.bsp" takes MAPS/E1M2.BSP out again, which
	// leaves the one byte of maps/e1m1.bsp.
	EXPECT_EQ(tested.output, "Tested 1 member: 1 can be extracted, 1 byte; no problems.\n");
	Streams printed = Extract({"-qp", "--ignore-case", archive, "SOUND"});
	EXPECT_EQ(printed.output, "333");
	Streams extracted = Extract({"--ignore-case", "-C", out, archive, "*.BSP"});
	// The names are printed as the archive has them. Ignoring case affects the matching and not
	// the paths, so "maps" and "MAPS" are separate directories.
	EXPECT_EQ(extracted.output, Written("maps/e1m1.bsp", 1) + Written("MAPS/E1M2.BSP", 2) +
	                                "Extracted 2 files, 3 bytes, into " + out + "\n");
	EXPECT_EQ(extracted.status, 0) << extracted.errors;
}

TEST_F(Bagextract, ADashReadsTheArchiveFromStandardInput)
{
	WriteFile(archive, BuildPack(SAMPLE));
	// Through a pipe, which is kept in a temporary file, and from a file
	// given with "<", read in place; every mode takes either.
	ASSERT_EQ(chdir(root.c_str()), 0);
	// Runs the program from a shell script that decides how the archive reaches standard input.
	// Besides the two ready scripts, a test can pass its own; those begin with "shift" to drop the
	// first argument, so that "$@" is the program and its arguments.
	auto through = [&](const std::string &how, const std::vector<std::string> &arguments,
	                   TerminalSide terminal = TerminalSide::NONE) {
		std::string errors;
		Outcome outcome =
		    RunFromShell(how, archive, BAGEXTRACT_PATH, arguments, &errors, terminal);
		return Streams{outcome.output, errors, outcome.status};
	};
	const std::string PIPE = PIPED_FILE;
	const std::string REDIRECT = REDIRECTED_FILE;
	for (const std::string &how : {PIPE, REDIRECT}) {
		Streams listed = through(how, {"-l", "-"});
		EXPECT_EQ(listed.output, "maps/e1m1.bsp\nautoexec.cfg\nmaps/sub/e1m2.bsp\n") << how;
		EXPECT_EQ(listed.status, 0) << how;
		Streams printed = through(how, {"-qp", "-", "autoexec.cfg"});
		EXPECT_EQ(printed.output, "exec server.cfg\n") << how;
		Streams tested = through(how, {"-tq", "-"});
		EXPECT_EQ(tested.output,
		          "Tested 3 members: 3 can be extracted, 19 bytes; no problems.\n")
		    << how;
		// The second way of passing the archive writes the same files, which would otherwise
		// already be there.
		RemoveTree(out);
		Streams extracted = through(how, {"-q", "-C", out, "-"});
		EXPECT_EQ(extracted.output, "Extracted 3 files, 19 bytes, into " + out + "\n")
		    << how;
		EXPECT_EQ(ReadFile(out + "/maps/sub/e1m2.bsp"), "22") << how;
	}

	// What is no archive is named as standard input; a terminal is refused.
	WriteFile(archive, "not an archive");
	Streams junk = through(PIPE, {"-l", "-"});
	// The message has no file name to give, so it says "standard input" where the path would
	// stand.
	EXPECT_EQ(junk.errors, "*** ERROR: ***\nstandard input is not a packfile.\n\n");
	EXPECT_EQ(junk.status, 1);
	// Endless input that is no archive is judged by its start, not kept whole.
	Streams endless = through("shift; yes 2>/dev/null | \"$@\"", {"-l", "-"});
	// `yes` writes without end, so a run that first stored all of its input would not come back.
	// The redirection hides what `yes` may say when the pipe closes on it.
	EXPECT_EQ(endless.errors, "*** ERROR: ***\nstandard input is not a packfile.\n\n");
	EXPECT_EQ(endless.status, 1);
	// `<&1` makes standard input a copy of standard output, which is the terminal in this run. The
	// program refuses it and does not wait for someone to type an archive.
	Streams terminal = through("shift; exec \"$@\" <&1", {"-l", "-"}, TerminalSide::OUTPUT);
	EXPECT_EQ(terminal.errors, "*** ERROR: ***\nStandard input is a terminal; send an archive "
	                           "through a pipe, or name its file instead of -\n\n");
	EXPECT_EQ(terminal.status, 1);
}

TEST_F(Bagextract, TestOpensTheDirectoryOnce)
{
	// More members than the descriptors a run may open: the directory is
	// looked at once, not once per member.
	std::vector<PackMember> members;
	// 64 members against a limit of 32 open descriptors: one left open for each member would run
	// out about halfway.
	members.reserve(64);
	for (int i = 0; i < 64; i++)
		members.push_back({std::to_string(i) + ".m", "x"});
	WriteFile(archive, BuildPack(members));
	ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
	// Both the soft and the hard limit are set to 32, so the program cannot simply raise it again.
	// The limit is set on the way to starting the program and not in the test itself, which needs
	// its own descriptors.
	Child child = StartPrepared(BAGEXTRACT_PATH, {"-tq", "-C", out, archive}, [] {
		rlimit limit{32, 32};
		(void)setrlimit(RLIMIT_NOFILE, &limit);
	});
	Outcome outcome = FinishProgram(child);
	// The directory exists, so each of the 64 names is really looked up in it; with a missing
	// target there would be nothing to open.
	EXPECT_EQ(outcome.output,
	          "Tested 64 members: 64 can be extracted, 64 bytes; no problems.\n");
	EXPECT_EQ(outcome.status, 0);
}
