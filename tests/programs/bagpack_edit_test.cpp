// bagpack -u and -d: an edited archive is byte for byte the one plain
// packing makes of the merged members, and a refused edit leaves the
// archive as it was with nothing beside it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "error_stream.h"
#include "pack_writer.h"
#include "process.h"
#include "temp_dir.h"

namespace
{

// Runs bagpack as a program of its own and compares its two output streams, its exit status and
// the files on disk with what each test expects. The expected bytes come mostly from bagpack too:
// the old members and the changes are merged in memory, laid out as a plain tree, packed without
// -u or -d and read back. The tests thus check that editing and plain packing agree, not the
// format by itself. The fixture gives a test its own temporary directory, whose listing afterwards
// also shows whether an edit left a stray file.
struct Streams {
	std::string output;
	std::string errors;
	int status;
};

// RunSplit puts standard error into errors, so outcome.output is standard output alone and a test
// can require either stream to be empty.
Streams Pack(const std::vector<std::string> &arguments)
{
	std::string errors;
	Outcome outcome = RunSplit(BAGPACK_PATH, arguments, &errors);
	return {outcome.output, errors, outcome.status};
}

using Files = std::map<std::string, std::string>;

// An old archive in an order of its own, as other tools write them.
const std::vector<PackMember> MOD = {{"maps/e1m2.bsp", "second map"},
                                     {"maps/e1m1.bsp", "first map"},
                                     {"sound/door.wav", "creak"},
                                     {"autoexec.cfg", "exec server.cfg\n"},
                                     {"sound/misc/bell.wav", "ding"}};

// The map does two jobs: a name in changes overwrites the old member of that name, and iteration
// follows the byte order of the names, whatever order the old archive had. MOD lists e1m2 before
// e1m1, for instance, and comes out the other way round.
Files Merged(const std::vector<PackMember> &old, const Files &changes)
{
	Files merged;
	for (const PackMember &member : old)
		merged[member.name] = member.data;
	for (const auto &[name, data] : changes)
		merged[name] = data;
	return merged;
}

// googletest builds a new fixture object for each test, so no test sees another's root.
class BagpackEdit : public ::testing::Test
{
      protected:
	// Has to stay the first member: archive and tree are built from it, and members are
	// initialized in the order of their declaration.
	std::string root = MakeTempDir();
	std::string archive = root + "/mod.pak";
	std::string tree = root + "/tree";
	void TearDown() override
	{
		RemoveTree(root);
	}
	// Makes base itself even when files is empty, so that a case without tree files still has the
	// directory "tree" that Entries() is expected to list.
	static void MakeTree(const std::string &base, const Files &files)
	{
		std::filesystem::create_directories(base);
		for (const auto &[name, data] : files) {
			std::filesystem::create_directories(
			    std::filesystem::path(base + "/" + name).parent_path());
			WriteFile(base + "/" + name, data);
		}
	}
	// What plain packing makes of the files, and its summary's start.
	std::string PlainPack(const Files &files, std::string *summary)
	{
		std::string base = root + "/plain";
		// Takes away what an earlier call may have left, as a leftover file would be packed as one
		// more member.
		RemoveTree(base);
		MakeTree(base, files);
		Streams run = Pack({root + "/plain.pak", base});
		EXPECT_EQ(run.status, 0) << run.errors;
		std::string bytes = ReadFile(root + "/plain.pak");
		*summary = run.output.substr(0, run.output.size() - 2);
		// The archive has to go for two reasons: the next call runs without -f, which refuses an
		// existing file, and Entries() would list it beside the edited archive.
		for (const std::string &path : {root + "/plain.pak"})
			(void)unlink(path.c_str());
		RemoveTree(base);
		return bytes;
	}
	// Lists the names directly in root, without descending. They are sorted because a directory
	// iterator gives them in no fixed order.
	std::vector<std::string> Entries()
	{
		std::vector<std::string> names;
		for (const auto &entry : std::filesystem::directory_iterator(root))
			names.push_back(entry.path().filename().string());
		std::sort(names.begin(), names.end());
		return names;
	}
};

} // namespace

TEST_F(BagpackEdit, UpdateGivesTheBytesPlainPackingGivesTheMergedTree)
{
	// The numbers in counts can be checked by hand: added and replaced together are the tree files
	// that get past -x, and replaced and kept together are the five members of MOD, or none for a
	// new archive.
	const struct {
		const char *what;
		// When false, no file stands at the archive's path and -u has to make one.
		bool exists;
		Files tree;
		std::vector<std::string> options;
		Files merged_changes; // what the tree brings past -x
		const char *counts;
	} cases[] = {
	    {"one map replaced",
	     true,
	     {{"maps/e1m1.bsp", "new first map"}},
	     {},
	     {{"maps/e1m1.bsp", "new first map"}},
	     "; 0 added, 1 replaced, 4 kept"},
	    {"added before, between and after",
	     true,
	     {{"a.cfg", "a"}, {"maps/e1m1a.bsp", "m"}, {"zz/last", "z"}},
	     {},
	     {{"a.cfg", "a"}, {"maps/e1m1a.bsp", "m"}, {"zz/last", "z"}},
	     "; 3 added, 0 replaced, 5 kept"},
	    {"everything replaced, emptied",
	     true,
	     {{"maps/e1m2.bsp", ""},
	      {"maps/e1m1.bsp", "1"},
	      {"sound/door.wav", "2"},
	      {"autoexec.cfg", "3"},
	      {"sound/misc/bell.wav", "4"}},
	     {},
	     {{"maps/e1m2.bsp", ""},
	      {"maps/e1m1.bsp", "1"},
	      {"sound/door.wav", "2"},
	      {"autoexec.cfg", "3"},
	      {"sound/misc/bell.wav", "4"}},
	     "; 0 added, 5 replaced, 0 kept"},
	    {"-x leaves tree files out",
	     true,
	     {{"maps/e1m1.bsp", "new"}, {"maps/e1m1.bak", "old"}},
	     {"-x", "*.BAK", "--ignore-case"},
	     {{"maps/e1m1.bsp", "new"}},
	     "; 1 left out by -x; 0 added, 1 replaced, 4 kept"},
	    {"a new archive",
	     false,
	     {{"maps/e1m1.bsp", "m"}, {"b", "b"}},
	     {},
	     {{"maps/e1m1.bsp", "m"}, {"b", "b"}},
	     "; 2 added, 0 replaced, 0 kept"},
	};
	// Each case starts from a fresh tree and archive, since the run before has changed the
	// archive.
	for (const auto &c : cases) {
		RemoveTree(tree);
		(void)unlink(archive.c_str());
		MakeTree(tree, c.tree);
		if (c.exists)
			WriteFile(archive, BuildPack(MOD));
		std::string summary;
		// Has to run before the edit's result is compared, and cleans up after itself, so that the
		// listing at the end of the loop shows what the edit left and nothing of this run.
		std::string plain = PlainPack(
		    Merged(c.exists ? MOD : std::vector<PackMember>{}, c.merged_changes), &summary);
		std::vector<std::string> arguments = c.options;
		arguments.insert(arguments.end(), {"-u", archive, tree});
		Streams run = Pack(arguments);
		EXPECT_EQ(run.errors, "") << c.what;
		EXPECT_EQ(run.status, 0) << c.what;
		// Compared inside EXPECT_TRUE, so a failure prints the label and not two binary archives.
		EXPECT_TRUE(ReadFile(archive) == plain) << c.what;
		// The plain summary names another path, so just the part from its first colon on is used.
		// That holds as long as the path of the temporary directory has no colon in it.
		std::string expected = summary.substr(summary.find(':')) + c.counts + ".\n";
		if (c.options.empty())
			EXPECT_EQ(run.output, "PAK file " + archive + expected) << c.what;
		else
			EXPECT_EQ(run.output.substr(run.output.find("; ")),
			          std::string(c.counts) + ".\n")
			    << c.what;
		// A temporary file left beside the archive would show up here as a third name.
		EXPECT_EQ(Entries(), (std::vector<std::string>{"mod.pak", "tree"})) << c.what;
	}
}

TEST_F(BagpackEdit, DeleteTakesBagextractsPatternsAndKeepsTheRestByteForByte)
{
	// A pattern naming a directory takes what is below it, with or without a final slash, and
	// "*.wav" reaches sound/misc/bell.wav two directories down. In the last case -x works against
	// the pattern: "sound" matches both sound files, but "misc" keeps bell.wav, so one is deleted
	// and four are kept.
	const struct {
		std::vector<std::string> arguments; // before the archive, then patterns
		std::vector<std::string> patterns;
		std::vector<std::string> gone;
	} cases[] = {
	    {{}, {"sound"}, {"sound/door.wav", "sound/misc/bell.wav"}},
	    {{}, {"sound/"}, {"sound/door.wav", "sound/misc/bell.wav"}},
	    {{},
	     {"*.wav", "autoexec.cfg"},
	     {"sound/door.wav", "sound/misc/bell.wav", "autoexec.cfg"}},
	    {{}, {"maps/e1m?.bsp"}, {"maps/e1m1.bsp", "maps/e1m2.bsp"}},
	    {{"--ignore-case"}, {"MAPS/E1M1.BSP"}, {"maps/e1m1.bsp"}},
	    {{"-x", "misc"}, {"sound"}, {"sound/door.wav"}},
	};
	for (const auto &c : cases) {
		WriteFile(archive, BuildPack(MOD));
		// With no changes this just turns MOD into a map, from which the deleted names can be
		// erased.
		Files rest = Merged(MOD, {});
		for (const std::string &name : c.gone)
			rest.erase(name);
		std::string summary;
		std::string plain = PlainPack(rest, &summary);
		std::vector<std::string> arguments = c.arguments;
		arguments.insert(arguments.end(), {"-d", archive});
		arguments.insert(arguments.end(), c.patterns.begin(), c.patterns.end());
		Streams run = Pack(arguments);
		// The first pattern labels the failures, so each case needs at least one.
		std::string what = c.patterns[0];
		EXPECT_EQ(run.errors, "") << what;
		EXPECT_EQ(run.status, 0) << what;
		EXPECT_TRUE(ReadFile(archive) == plain) << what;
		EXPECT_EQ(run.output, "PAK file " + archive + summary.substr(summary.find(':')) +
		                          "; " + std::to_string(c.gone.size()) + " deleted, " +
		                          std::to_string(rest.size()) + " kept.\n")
		    << what;
	}
}

// An edit is done whole or not at all: in the first case "sound" does match, yet nothing is
// deleted because two other patterns match nothing. For the clash of maps and maps/x, comparing
// neighbours in sorted order is not enough: '-' and '.' sort before '/', so maps-old/a and
// maps.txt stand between the two.
TEST_F(BagpackEdit, RefusedEditsLeaveTheArchiveAndNothingBehind)
{
	const std::string good = BuildPack(MOD);
	// The hand-made archives have a 12-byte header, four bytes of data at 12 to 15 and the
	// directory at 16, with 64 bytes an entry: 192 for three, 128 for two. In the first, a holds
	// bytes 12 to 15 and b holds 14 and 15, so they overlap, while c at 13 has length 0. In the
	// second, x holds byte 15, which is also the last of y's.
	const struct {
		const char *what;
		std::string old;
		Files tree;
		std::vector<std::string> arguments; // {archive} is the archive's path
		std::string errors;
	} cases[] = {
	    {"a pattern matching nothing",
	     good,
	     {},
	     {"-d", "{archive}", "sound", "music", "x*"},
	     "No member matches music\nNo member matches x*\n*** ERROR: ***\nNo archive written: "
	     "2 patterns matched no member; {archive} is left as it is\n\n"},
	    {"every member deleted",
	     good,
	     {},
	     {"-d", "{archive}", "*"},
	     "*** ERROR: ***\nDeleting every member leaves no archive; {archive} is left as it is "
	     "(remove it instead)\n\n"},
	    {"a member named twice",
	     BuildPack({{"a", "1"}, {"b", "2"}, {"a", "3"}}),
	     {},
	     {"-d", "{archive}", "b"},
	     "*** ERROR: ***\nCannot edit {archive}: member a is named twice; it is left as it "
	     "is\n\n"},
	    {"an unsafe name",
	     BuildPack({{"ok", "1"}, {"../up", "2"}}),
	     {},
	     {"-d", "{archive}", "ok"},
	     "*** ERROR: ***\nCannot edit {archive}: member ../up has an unsafe name (empty, . or "
	     ".. "
	     "component); it is left as it is\n\n"},
	    {"data outside",
	     BuildPack({{"ok", "1"}}) + PackEntryBytes("far", 1000, 5),
	     {},
	     {"-d", "{archive}", "ok"},
	     ""},
	    {"a file where the tree brings a directory",
	     good,
	     {{"autoexec.cfg/x", "x"}},
	     {"-u", "{archive}", "{tree}"},
	     "*** ERROR: ***\nMembers autoexec.cfg and autoexec.cfg/x cannot both be files: the "
	     "first would be a directory above the second; {archive} is left as it is\n\n"},
	    {"a directory where the tree brings a file",
	     good,
	     {{"sound/misc", "x"}},
	     {"-u", "{archive}", "{tree}"},
	     "*** ERROR: ***\nMembers sound/misc and sound/misc/bell.wav cannot both be files: "
	     "the first would be a directory above the second; {archive} is left as it is\n\n"},
	    // "maps-old" sorts between "maps" and "maps/x", in a directory of
	    // its own.
	    {"a file with names between it and the tree's directory of its name",
	     BuildPack({{"maps", "1"}, {"maps-old/a", "2"}, {"maps.txt", "3"}}),
	     {{"maps/x", "x"}},
	     {"-u", "{archive}", "{tree}"},
	     "*** ERROR: ***\nMembers maps and maps/x cannot both be files: the first would be a "
	     "directory above the second; {archive} is left as it is\n\n"},
	    // An empty member inside another's data shares no byte.
	    {"data shared by two members",
	     PackHeaderBytes(16, 192) + "abcd" + PackEntryBytes("a", 12, 4) +
	         PackEntryBytes("c", 13, 0) + PackEntryBytes("b", 14, 2),
	     {},
	     {"-d", "{archive}", "c"},
	     "*** ERROR: ***\nCannot edit {archive}: member b has data that overlaps a's; it is "
	     "left as it is\n\n"},
	    {"data inside another member's, listed before it",
	     PackHeaderBytes(16, 128) + "abcd" + PackEntryBytes("x", 15, 1) +
	         PackEntryBytes("y", 12, 4),
	     {{"z", "z"}},
	     {"-u", "{archive}", "{tree}"},
	     "*** ERROR: ***\nCannot edit {archive}: member x has data that overlaps y's; it is "
	     "left as it is\n\n"},
	    {"not an archive",
	     "not a pack at all",
	     {},
	     {"-d", "{archive}", "a"},
	     "*** ERROR: ***\n{archive} is not a packfile. It is left as it is.\n\n"},
	};
	for (const auto &c : cases) {
		RemoveTree(tree);
		MakeTree(tree, c.tree);
		std::string old = c.old;
		if (std::string(c.what) == "data outside") {
			// The directory of "ok" made to hold a second entry past the end.
			old = BuildPack({{"ok", "1"}});
			// With one byte of data after the header the directory starts at 13, so substr(13) is
			// the entry of ok. Adding far makes it 128 bytes and the whole file 141, well short of
			// offset 1000.
			std::string entries = old.substr(13) + PackEntryBytes("far", 1000, 5);
			old = PackHeaderBytes(13, 128) + "1" + entries;
		}
		WriteFile(archive, old);
		std::vector<std::string> arguments;
		// An argument is replaced only when it is the placeholder as a whole, unlike in the
		// expected text below, where the path may stand in mid-sentence.
		for (const std::string &argument : c.arguments)
			arguments.push_back(argument == "{archive}" ? archive
			                    : argument == "{tree}"  ? tree
			                                            : argument);
		Streams run = Pack(arguments);
		std::string expected = c.errors;
		// Filled in ahead of the loop below, so that the placeholder in this text is replaced as
		// well.
		if (expected.empty())
			expected =
			    "*** ERROR: ***\nCannot edit {archive}: member far has data outside "
			    "the archive; it is left as it is\n\n";
		// Searches from the start each time and ends when no placeholder is left, so the path
		// itself must not contain one. The 9 is the length of "{archive}".
		for (std::size_t at; (at = expected.find("{archive}")) != std::string::npos;)
			expected.replace(at, 9, archive);
		EXPECT_EQ(run.errors, expected) << c.what;
		EXPECT_EQ(run.output, "") << c.what;
		EXPECT_EQ(run.status, 1) << c.what;
		// Compared with the local old, the bytes really written, which for the case rebuilt above
		// are not those of the table.
		EXPECT_TRUE(ReadFile(archive) == old) << c.what;
		EXPECT_EQ(Entries(), (std::vector<std::string>{"mod.pak", "tree"})) << c.what;
	}
}

TEST_F(BagpackEdit, OnlyAnArchiveFileItselfIsEditedAndItsModeStays)
{
	WriteFile(archive, BuildPack(MOD));
	// 0640 differs from the 0644 a newly made file gets under the common umask 022, so a lost mode
	// would show.
	ASSERT_EQ(chmod(archive.c_str(), 0640), 0);
	Streams run = Pack({"-d", archive, "sound"});
	EXPECT_EQ(run.status, 0) << run.errors;
	struct stat info;
	ASSERT_EQ(stat(archive.c_str(), &info), 0);
	// The mask drops the file type bits, which st_mode also holds.
	EXPECT_EQ(info.st_mode & 07777, 0640U);

	std::string link = root + "/link.pak";
	ASSERT_EQ(symlink(archive.c_str(), link.c_str()), 0);
	// Read after the first deletion: the two maps and autoexec.cfg are left. "maps" would
	// therefore match, and the refusal below comes from the link and not from the pattern.
	std::string before = ReadFile(archive);
	run = Pack({"-d", link, "maps"});
	EXPECT_EQ(run.errors, "*** ERROR: ***\n" + link +
	                          " is a symbolic link; -u and -d edit only an archive file "
	                          "itself\n\n");
	EXPECT_EQ(run.status, 1);
	EXPECT_TRUE(ReadFile(archive) == before);
	run = Pack({"-d", root, "maps"});
	EXPECT_EQ(run.errors,
	          "*** ERROR: ***\n" + root + " is not a regular file; it is left as it is\n\n");
	// Unlike -u, which makes a missing archive, -d needs one to delete from.
	run = Pack({"-d", root + "/missing.pak", "maps"});
	EXPECT_EQ(run.errors, "*** ERROR: ***\nUnable to open " + root +
	                          "/missing.pak: No such file or directory\n\n");
	EXPECT_EQ(run.status, 1);
}

TEST_F(BagpackEdit, UsageErrors)
{
	const std::string usage = "Usage: bagpack [options] <pakfile> <directory>\n"
	                          "Run 'bagpack --help' for the options.\n";
	// None of the files named here is made by the test, so the errors have to come from the
	// arguments alone, before bagpack tries to open anything.
	const struct {
		std::vector<std::string> arguments;
		const char *message;
	} cases[] = {
	    {{"-u", "-", "tree"}, "-u edits an archive file; - is none"},
	    {{"-d", "-", "maps"}, "-d edits an archive file; - is none"},
	    {{"-d", "a.pak"}, "-d takes <pakfile> and at least one <pattern>"},
	    {{"-u", "-d", "a.pak", "x"}, "-u and -d cannot be given together"},
	    {{"-d", "a.pak", ""}, "-d takes patterns, not an empty one"},
	    {{"-u", "a.pak"}, "<pakfile> and <directory> expected, not 1 argument"},
	};
	for (const auto &c : cases) {
		Streams run = Pack(c.arguments);
		EXPECT_EQ(run.errors, std::string("bagpack: ") + c.message + "\n" + usage)
		    << c.message;
		EXPECT_EQ(run.status, 1) << c.message;
	}
}

// In name order the old members are autoexec.cfg, e1m1, e1m2, e1m3, door.wav, bell.wav and zz.cfg.
// The tree puts e1m1a and a new e1m2 after e1m1, and a new bell.wav after door.wav. What is kept
// falls into three runs: autoexec.cfg with e1m1, e1m3 with door.wav, and zz.cfg alone, five
// members in all.
TEST_F(BagpackEdit, MembersSideBySideInTheOldArchiveAreCopiedRightAroundTheNewOnes)
{
	// An archive plain packing made keeps its members in the new order, one
	// after another: runs of them end where a file of the tree comes in.
	Files old = Merged(MOD, {{"maps/e1m3.bsp", std::string(300000, '3')},
	                         {"zz.cfg", std::string(70000, 'z')}});
	std::string summary;
	WriteFile(archive, PlainPack(old, &summary));
	const Files changes = {{"maps/e1m2.bsp", "replaced"},
	                       {"maps/e1m1a.bsp", "between"},
	                       {"sound/misc/bell.wav", std::string(200000, 'b')}};
	MakeTree(tree, changes);
	// Merged() takes a list of members, and old is already a map, so the changes are laid over it
	// here by hand.
	Files merged = old;
	for (const auto &[name, data] : changes)
		merged[name] = data;
	std::string plain = PlainPack(merged, &summary);
	Streams run = Pack({"-u", archive, tree});
	EXPECT_EQ(run.status, 0) << run.errors;
	EXPECT_EQ(run.output.substr(run.output.find("; ")), "; 1 added, 2 replaced, 5 kept.\n");
	EXPECT_TRUE(ReadFile(archive) == plain);
}

TEST_F(BagpackEdit, AnArchiveInsideTheTreeIsNoMemberOfItself)
{
	// Comes first because it also makes the directory the archive is then written into.
	MakeTree(tree, {{"maps/e1m1.bsp", "new first map"}});
	std::string inside = tree + "/mod.pak";
	WriteFile(inside, BuildPack(MOD));
	std::string summary;
	// The expected tree has no mod.pak in it. Were the archive taken as a member, the bytes would
	// differ and the summary would count one added instead of none.
	std::string plain = PlainPack(Merged(MOD, {{"maps/e1m1.bsp", "new first map"}}), &summary);
	Streams run = Pack({"-u", inside, tree});
	EXPECT_EQ(run.errors, "");
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.output, "PAK file " + inside + summary.substr(summary.find(':')) +
	                          "; 0 added, 1 replaced, 4 kept.\n");
	EXPECT_TRUE(ReadFile(inside) == plain);
}
