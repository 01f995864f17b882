// bagwhich: which source of the folders supplies a name, in both orders,
// and what it says of folders and archives it cannot read.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "directory_fixture.h"
#include "error_stream.h"
#include "pack_writer.h"
#include "process.h"
#include "temp_dir.h"
#include "util.h"

namespace
{

// Keeps the two streams apart, because bagwhich prints answers to standard output and problems to
// standard error, and the tests check which text goes where.
struct Streams {
	std::string output;
	std::string errors;
	int status;
};

// One run and all it should print.
struct Case {
	// Printed with a failed check, to tell which case of a table went wrong.
	const char *what;
	std::vector<std::string> arguments; // after the folders
	std::string output;
	std::string errors;
	int status;
};

// Adds helpers to DirectoryTest that build game folders and run bagwhich on them. SetUp moves into
// the fixture's directory, and File, Pack and the program then work with relative paths, so an
// expected source reads "id1/pak0.pak" whatever the temporary directory is called.
class Bagwhich : public DirectoryTest
{
      protected:
	// The current directory belongs to the whole process and is inherited by the programs it
	// starts. If the change fails, ASSERT makes GoogleTest skip the test body, so no files are
	// written somewhere else.
	void SetUp() override
	{
		// The folders are named relative to the fixture's directory, as a
		// user in the game's folder names them.
		ASSERT_EQ(chdir(root.c_str()), 0);
	}
	static void File(const std::string &path, const std::string &bytes)
	{
		// The paths used here have a folder in front, so parent_path() is not empty. Folders that
		// exist already are no error.
		std::filesystem::create_directories(std::filesystem::path(path).parent_path());
		WriteFile(path, bytes);
	}
	// Collects a member for each name, in the given order and with repeats kept. A member's data
	// is the archive's path and its own name, such as "id1/pak0.pak:progs.dat", so archives that
	// share a name still differ in content.
	static void Pack(const std::string &path, const std::vector<std::string> &names)
	{
		std::vector<PackMember> members;
		members.reserve(names.size());
		for (const std::string &name : names)
			members.push_back({name, path + ":" + name});
		File(path, BuildPack(members));
	}
	// `terminal` picks the stream that is connected to a terminal, none by default, since names
	// are printed differently there.
	static Streams Which(const std::vector<std::string> &arguments,
	                     TerminalSide terminal = TerminalSide::NONE)
	{
		std::string errors;
		Outcome outcome = RunSplit(BAGWHICH_PATH, arguments, &errors, terminal);
		return {outcome.output, errors, outcome.status};
	}
	// Runs `before`, which holds the folders and options common to a table, followed by the case's
	// own arguments. The checks are EXPECTs, so after a wrong output the errors and the status are
	// still compared, and the caller goes on to its next case.
	static void Check(const std::vector<std::string> &before, const Case &c)
	{
		std::vector<std::string> arguments = before;
		arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
		Streams run = Which(arguments);
		EXPECT_EQ(run.output, c.output) << c.what;
		EXPECT_EQ(run.errors, c.errors) << c.what;
		EXPECT_EQ(run.status, c.status) << c.what;
	}
	// The base folder and a mod above it, as a game numbers their archives.
	void MakeNumberedFolders()
	{
		// maps/e1m1.bsp exists loose in both folders and also in pak0.pak and pak3.pak of id1, so
		// a lookup shows which of these count as sources and in what order.
		File("id1/maps/e1m1.bsp", "loose base map");
		File("id1/loose.cfg", "only loose");
		Pack("id1/pak0.pak", {"maps/e1m1.bsp", "progs.dat", "gfx/palette.lmp"});
		// progs.dat is in pak0.pak too, so the higher number can be seen to win.
		Pack("id1/pak1.pak", {"progs.dat", "maps/e2m1.bsp"});
		// After the gap: a loose file, no archive.
		Pack("id1/pak3.pak", {"maps/e1m1.bsp"});
		Pack("id1/sub/pak0.pak", {"progs.dat"});
		File("mod/maps/e1m1.bsp", "the mod's map");
		// Maps/E2M1.bsp differs from the maps/e2m1.bsp of id1 in letter case alone, which makes
		// them two names in numbered order.
		Pack("mod/pak0.pak", {"progs.dat", "Maps/E2M1.bsp"});
	}
};

} // namespace

TEST_F(Bagwhich, NumberedOrderArchivesAboveLooseFilesLaterFoldersAboveEarlier)
{
	MakeNumberedFolders();
	// In "id1:mod" the later folder lies on top, and inside a folder the archives lie above the
	// loose files. With -a, maps/e1m1.bsp comes from mod's loose file, then id1/pak0.pak, then
	// id1's loose file; id1/pak3.pak is absent because there is no pak2.pak before it. pak0.pak
	// itself is not found, as an archive that is loaded does not count as a loose file. Names
	// without a source go to standard error and turn the status to 1.
	const Case cases[] = {
	    {"a later folder's loose file beats an earlier folder's archive",
	     {"maps/e1m1.bsp"},
	     "maps/e1m1.bsp\tmod/maps/e1m1.bsp\n",
	     "",
	     0},
	    {"the highest archive",
	     {"progs.dat", "gfx/palette.lmp", "maps/e2m1.bsp"},
	     "progs.dat\tmod/pak0.pak\ngfx/palette.lmp\tid1/pak0.pak\nmaps/e2m1.bsp\tid1/"
	     "pak1.pak\n",
	     "",
	     0},
	    {"every source, the one loaded first on top",
	     {"-a", "maps/e1m1.bsp", "progs.dat"},
	     "maps/e1m1.bsp\tmod/maps/e1m1.bsp\nmaps/e1m1.bsp\tid1/pak0.pak\n"
	     "maps/e1m1.bsp\tid1/maps/e1m1.bsp\n"
	     "progs.dat\tmod/pak0.pak\nprogs.dat\tid1/pak1.pak\nprogs.dat\tid1/pak0.pak\n",
	     "",
	     0},
	    {"archives after a gap and in subfolders are loose files",
	     {"-a", "pak3.pak", "sub/pak0.pak", "pak0.pak"},
	     "pak3.pak\tid1/pak3.pak\nsub/pak0.pak\tid1/sub/pak0.pak\n",
	     "pak0.pak: not found\n",
	     1},
	    {"names match byte for byte; the rest is still answered",
	     {"MAPS/E2M1.BSP", "Maps/E2M1.bsp", "nothing"},
	     "Maps/E2M1.bsp\tmod/pak0.pak\n",
	     "MAPS/E2M1.BSP: not found\nnothing: not found\n",
	     1},
	    {"a name that leaves the folder is looked up in archives only",
	     {"../id1/loose.cfg", "/etc/passwd", "loose.cfg"},
	     "loose.cfg\tid1/loose.cfg\n",
	     "../id1/loose.cfg: not found\n/etc/passwd: not found\n",
	     1},
	};
	// Joined to mod, the ../id1/loose.cfg of the last case would reach a real file, so its "not
	// found" shows that such a name is not tried as a loose file.
	for (const Case &c : cases)
		Check({"id1:mod"}, c);
	// A folder given with a slash is joined as it is without.
	Check({"id1/:mod/"}, {"slash", {"progs.dat"}, "progs.dat\tmod/pak0.pak\n", "", 0});
}

TEST_F(Bagwhich, ListsEveryNameOnceInByteOrderAndTheShadowedOnes)
{
	MakeNumberedFolders();
	// Byte order puts capitals first, so Maps/E2M1.bsp comes before gfx/palette.lmp. The loaded
	// pak0.pak and pak1.pak do not appear as names, whereas pak3.pak and sub/pak0.pak do.
	// --shadowed drops names with a single source, which is why neither spelling of e2m1.bsp is in
	// its output.
	const Case cases[] = {
	    {"every name once",
	     {},
	     "Maps/E2M1.bsp\tmod/pak0.pak\n"
	     "gfx/palette.lmp\tid1/pak0.pak\n"
	     "loose.cfg\tid1/loose.cfg\n"
	     "maps/e1m1.bsp\tmod/maps/e1m1.bsp\n"
	     "maps/e2m1.bsp\tid1/pak1.pak\n"
	     "pak3.pak\tid1/pak3.pak\n"
	     "progs.dat\tmod/pak0.pak\n"
	     "sub/pak0.pak\tid1/sub/pak0.pak\n",
	     "",
	     0},
	    {"only the names several sources hold, with all of them",
	     {"--shadowed"},
	     "maps/e1m1.bsp\tmod/maps/e1m1.bsp\nmaps/e1m1.bsp\tid1/pak0.pak\n"
	     "maps/e1m1.bsp\tid1/maps/e1m1.bsp\n"
	     "progs.dat\tmod/pak0.pak\nprogs.dat\tid1/pak1.pak\nprogs.dat\tid1/pak0.pak\n",
	     "",
	     0},
	    {"the same as JSON",
	     {"--shadowed", "--json"},
	     "[\n  {\"name\": \"maps/e1m1.bsp\", \"sources\": [\"mod/maps/e1m1.bsp\", "
	     "\"id1/pak0.pak\", \"id1/maps/e1m1.bsp\"]},\n"
	     "  {\"name\": \"progs.dat\", \"sources\": [\"mod/pak0.pak\", \"id1/pak1.pak\", "
	     "\"id1/pak0.pak\"]}\n]\n",
	     "",
	     0},
	};
	for (const Case &c : cases)
		Check({"id1:mod"}, c);
	// A folder of nothing supplies nothing, which is no problem.
	ASSERT_EQ(mkdir("empty", 0755), 0);
	// An empty result is still a complete JSON array, whereas the plain listing prints nothing.
	Check({"empty"}, {"empty", {"--json"}, "[]\n", "", 0});
	Check({"empty"}, {"empty", {}, "", "", 0});
}

TEST_F(Bagwhich, SortedOrderEveryArchiveByNameIgnoringCaseLooseFilesAbove)
{
	// Archive names are compared character by character with case ignored, not by number:
	// other.pak, pak10.pak, pak2.pak, zzz.pak, since '1' sorts before '2'. The last of them lies
	// on top, so a.cfg is taken from zzz.pak.
	Pack("base/pak2.pak", {"a.cfg", "b.cfg", "c.cfg", "d.cfg"});
	Pack("base/PAK10.PAK", {"a.cfg", "b.cfg", "c.cfg"});
	Pack("base/other.Pak", {"A.CFG", "b.cfg"});
	Pack("base/zzz.pak", {"a.cfg"});
	File("base/b.cfg", "loose");
	File("base/notes.txt", "loose");
	// An archive in a subfolder is not opened: d.cfg is found in pak2.pak alone, and
	// maps/inner.pak is listed as a loose file.
	Pack("base/maps/inner.pak", {"d.cfg"});
	Pack("mod/x.pak", {"notes.txt"});
	// A name that was asked for is printed as it was asked, here A.Cfg, while the listing takes
	// the spelling of the winning source. b.cfg has its loose file ahead of three archives, yet
	// notes.txt comes from mod/x.pak, because the order of the folders counts before the kind of
	// source.
	const Case cases[] = {
	    {"pak10 before pak2, zzz last, loose files above all",
	     {"-a", "a.cfg", "b.cfg", "c.cfg", "d.cfg"},
	     "a.cfg\tbase/zzz.pak\na.cfg\tbase/pak2.pak\na.cfg\tbase/PAK10.PAK\n"
	     "a.cfg\tbase/other.Pak\n"
	     "b.cfg\tbase/b.cfg\nb.cfg\tbase/pak2.pak\nb.cfg\tbase/PAK10.PAK\n"
	     "b.cfg\tbase/other.Pak\n"
	     "c.cfg\tbase/pak2.pak\nc.cfg\tbase/PAK10.PAK\n"
	     "d.cfg\tbase/pak2.pak\n",
	     "",
	     0},
	    {"members match ignoring case", {"A.Cfg"}, "A.Cfg\tbase/zzz.pak\n", "", 0},
	    {"a later folder's archive beats an earlier folder's loose file",
	     {"notes.txt"},
	     "notes.txt\tmod/x.pak\n",
	     "",
	     0},
	    {"listing: a name once, spelled as its source spells it",
	     {},
	     "a.cfg\tbase/zzz.pak\nb.cfg\tbase/b.cfg\nc.cfg\tbase/pak2.pak\n"
	     "d.cfg\tbase/pak2.pak\nmaps/inner.pak\tbase/maps/inner.pak\n"
	     "notes.txt\tmod/x.pak\n",
	     "",
	     0},
	};
	for (const Case &c : cases)
		Check({"--order", "sorted", "base:mod"}, c);
	// The same folders numbered: no pak0.pak, so no archive at all.
	Check({"base:mod"}, {"numbered",
	                     {"a.cfg", "notes.txt"},
	                     "notes.txt\tbase/notes.txt\n",
	                     "a.cfg: not found\n",
	                     1});
}

TEST_F(Bagwhich, DamagedArchivesAndUnreadableFoldersAreNamedAndTheRestAnswered)
{
	Pack("base/pak0.pak", {"a.cfg"});
	File("base/pak1.pak", "not an archive");
	// The file has 12 + 64 = 76 bytes, but its directory would need 12 + 128 = 140. The archive is
	// refused as a whole, so lost.cfg is not found although its entry is there.
	File("base/pak2.pak", PackHeaderBytes(12, 128) + PackEntryBytes("lost.cfg", 1, 2));
	// This archive is still opened after two that could not be read: a bad archive keeps its
	// number and leaves no gap. twice.cfg stands in it three times and c.cfg twice, yet one
	// message is expected for either.
	Pack("base/pak3.pak", {"b.cfg", "twice.cfg", "twice.cfg", "twice.cfg", "c.cfg", "c.cfg"});
	// When names are asked for, a repeat is reported for those names alone, so the first case does
	// not mention c.cfg; the full listing reports both. Problems come in the order of the folders,
	// with the names not found last.
	const Case cases[] = {
	    {"asked names",
	     {"a.cfg", "b.cfg", "twice.cfg", "lost.cfg"},
	     "a.cfg\tbase/pak0.pak\nb.cfg\tbase/pak3.pak\ntwice.cfg\tbase/pak3.pak\n",
	     "base/pak1.pak is not a packfile.\n"
	     "Damaged packfile base/pak2.pak: directory at 12, 128 bytes, runs past the end of "
	     "the file (76 bytes)\n"
	     "base/pak3.pak: twice.cfg is named more than once; which copy a game loads is not "
	     "defined\n"
	     "Unable to open folder none: No such file or directory\n"
	     "lost.cfg: not found\n",
	     1},
	    {"every name, each repeat told once",
	     {},
	     "a.cfg\tbase/pak0.pak\nb.cfg\tbase/pak3.pak\nc.cfg\tbase/pak3.pak\n"
	     "twice.cfg\tbase/pak3.pak\n",
	     "base/pak1.pak is not a packfile.\n"
	     "Damaged packfile base/pak2.pak: directory at 12, 128 bytes, runs past the end of "
	     "the file (76 bytes)\n"
	     "base/pak3.pak: twice.cfg is named more than once; which copy a game loads is not "
	     "defined\n"
	     "base/pak3.pak: c.cfg is named more than once; which copy a game loads is not "
	     "defined\n"
	     "Unable to open folder none: No such file or directory\n",
	     1},
	};
	for (const Case &c : cases)
		Check({"base:none"}, c);
	// A subfolder that cannot be read is named; the rest of the walk goes on.
	if (geteuid() != 0) {
		File("base/locked/x.cfg", "x");
		// Mode 0 denies listing to an ordinary user; root is left out above because permission
		// bits do not hold it back. The message about this folder is expected before those about
		// the archives.
		ASSERT_EQ(chmod("base/locked", 0), 0);
		Check({"base"}, {"locked",
		                 {"--json"},
		                 "[\n  {\"name\": \"a.cfg\", \"source\": \"base/pak0.pak\"},\n"
		                 "  {\"name\": \"b.cfg\", \"source\": \"base/pak3.pak\"},\n"
		                 "  {\"name\": \"c.cfg\", \"source\": \"base/pak3.pak\"},\n"
		                 "  {\"name\": \"twice.cfg\", \"source\": \"base/pak3.pak\"}\n]\n",
		                 "Unable to read folder base/locked: Permission denied\n"
		                 "base/pak1.pak is not a packfile.\n"
		                 "Damaged packfile base/pak2.pak: directory at 12, 128 bytes, runs "
		                 "past the end of the file (76 bytes)\n"
		                 "base/pak3.pak: twice.cfg is named more than once; which copy a "
		                 "game loads is not defined\n"
		                 "base/pak3.pak: c.cfg is named more than once; which copy a game "
		                 "loads is not defined\n",
		                 1});
		// Without permissions this user could not empty the folder, and the tree could not be
		// removed. Check does not end the test on a mismatch, so this line is reached then too.
		ASSERT_EQ(chmod("base/locked", 0755), 0);
	}
}

TEST_F(Bagwhich, HostileNamesAreHarmlessOnATerminalAndEscapedInJson)
{
	// The listing is sorted by bytes, so the expected order below is names 0, 3, 2, 1: 0x1b comes
	// first, then 'b', 'c' and 't'.
	const std::string names[] = {"\x1b]0;owned\x07", "tab\there", "caf\xc3\xa9.wav",
	                             "bad\xff.cfg"};
	File("base/pak0.pak",
	     BuildPack({{names[0], "1"}, {names[1], "2"}, {names[2], "3"}, {names[3], "4"}}));
	Streams piped = Which({"base"});
	EXPECT_EQ(piped.output, names[0] + "\tbase/pak0.pak\n" + names[3] + "\tbase/pak0.pak\n" +
	                            names[2] + "\tbase/pak0.pak\n" + names[1] + "\tbase/pak0.pak\n")
	    << "a pipe gets the exact bytes";
	// The tab between name and source is bagwhich's own and stays, while the tab inside a name
	// becomes a question mark, so a line on the terminal has a single tab.
	Streams terminal = Which({"base"}, TerminalSide::OUTPUT);
	EXPECT_EQ(terminal.output, "?]0;owned?\tbase/pak0.pak\nbad?.cfg\tbase/pak0.pak\n"
	                           "caf\xc3\xa9.wav\tbase/pak0.pak\ntab?here\tbase/pak0.pak\n");
	// 0xff is not valid UTF-8, so the name is given with U+FFFD, which loses the byte, and
	// name_hex adds the exact bytes: 62 61 64 is "bad", ff the odd one, 2e 63 66 67 ".cfg". A name
	// without a source gets null here and a line on standard error as well.
	Streams json = Which({"--json", "base", names[0], names[3], "\x1b[2J"});
	EXPECT_EQ(json.output,
	          "[\n  {\"name\": \"\\u001b]0;owned\\u0007\", \"source\": \"base/pak0.pak\"},\n"
	          "  {\"name\": \"bad\\ufffd.cfg\", \"name_hex\": \"626164ff2e636667\", "
	          "\"source\": \"base/pak0.pak\"},\n"
	          "  {\"name\": \"\\u001b[2J\", \"source\": null}\n]\n");
	EXPECT_EQ(json.errors, "\x1b[2J: not found\n") << "exact to a file";
	// Now standard error is the stream on the terminal. Together with the run above this shows
	// that the stream written to decides how a name is printed.
	Streams error_terminal = Which({"base", "\x1b[2J"}, TerminalSide::ERRORS);
	EXPECT_EQ(error_terminal.errors, "?[2J: not found\n");
	EXPECT_EQ(error_terminal.status, 1);
}

TEST_F(Bagwhich, HelpVersionAndUsageErrors)
{
	Streams help = Which({"--help"});
	// A prefix test: the help that follows the usage line is not fixed here.
	EXPECT_EQ(help.output.rfind("Usage: bagwhich [options] <folders> [<name> ...]\n", 0), 0u);
	EXPECT_EQ(help.status, 0);
	Streams version = Which({"--version"});
	EXPECT_EQ(version.output, std::string("bagwhich ") + ZQ_VERSION + "\n");
	// `errors` holds the first line alone; the loop below adds the two usage lines that follow
	// each of these mistakes. A name or folder of PATH_SIZE bytes is already beyond the limit of
	// 4095.
	const Case cases[] = {
	    {"no folders", {}, "", "bagwhich: no <folders> given\n", 1},
	    {"an empty folder", {"a::b"}, "", "bagwhich: an empty folder in <folders>\n", 1},
	    {"a bad order",
	     {"--order", "random", "a"},
	     "",
	     "bagwhich: --order takes numbered or sorted, not \"random\"\n",
	     1},
	    {"--shadowed with names",
	     {"--shadowed", "a", "x"},
	     "",
	     "bagwhich: --shadowed lists the folders' names, and takes no <name>\n",
	     1},
	    {"an unknown option", {"-z", "a"}, "", "bagwhich: unknown option -z\n", 1},
	    {"a name no path can have",
	     {"--order", "sorted", "a", std::string(PATH_SIZE, 'n')},
	     "",
	     "bagwhich: a <name> is longer than 4095 bytes\n",
	     1},
	    {"a folder no path can have",
	     {std::string(PATH_SIZE, 'f') + ":b"},
	     "",
	     "bagwhich: a folder's path is longer than 4095 bytes\n",
	     1},
	};
	for (const Case &c : cases) {
		// The table is const, so the usage lines are added to a copy.
		Case full = c;
		full.errors += "Usage: bagwhich [options] <folders> [<name> ...]\n"
		               "Run 'bagwhich --help' for the options.\n";
		// Nothing is put in front, as the folder argument is part of the case or left out on
		// purpose.
		Check({}, full);
	}
}
