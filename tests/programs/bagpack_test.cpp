#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "error_stream.h"
#include "pack_writer.h"
#include "process.h"
#include "temp_dir.h"
#include "util.h"

namespace
{

// Follows the "bagpack: <problem>" line on standard error after a usage error. The text is
// compared whole, so a change in the program's wording must be made here too.
const std::string USAGE = "Usage: bagpack [options] <pakfile> <directory>\n"
                          "Run 'bagpack --help' for the options.\n";

// What a run printed on each stream, and its exit status.
struct Streams {
	std::string output;
	std::string errors;
	int status;
};

// Keeps the two streams apart, so a test can tell a message on standard error from the same text
// on standard output. `terminal` picks the stream that is a terminal during the run, and `program`
// lets a shell be started in place of bagpack.
Streams Pack(const std::vector<std::string> &arguments, TerminalSide terminal = TerminalSide::NONE,
             const std::string &program = BAGPACK_PATH)
{
	std::string errors;
	Outcome outcome = RunSplit(program, arguments, &errors, terminal);
	return {outcome.output, errors, outcome.status};
}

// What stands at the archive's path before a refused run.
const std::string OLD_ARCHIVE = BuildPack({{"old.cfg", "the old archive"}});

class Bagpack : public ::testing::Test
{
      protected:
	std::string root = MakeTempDir();
	std::string tree = root + "/tree";
	std::string archive = root + "/new.pak";
	void SetUp() override
	{
		ASSERT_EQ(mkdir(tree.c_str(), 0777), 0);
	}
	void TearDown() override
	{
		RemoveTree(root);
	}
	// Writes the files (relative names) below `base`, making directories.
	static void MakeTree(const std::string &base,
	                     const std::map<std::string, std::string> &files)
	{
		for (const auto &[name, data] : files) {
			std::filesystem::create_directories(
			    std::filesystem::path(base + "/" + name).parent_path());
			WriteFile(base + "/" + name, data);
		}
	}
	// Every regular file below `base` with its bytes.
	static std::map<std::string, std::string> Files(const std::string &base)
	{
		std::map<std::string, std::string> files;
		for (const auto &entry : std::filesystem::recursive_directory_iterator(base))
			if (entry.is_regular_file())
				files[entry.path().string().substr(base.size() + 1)] =
				    ReadFile(entry.path().string());
		return files;
	}
	std::string Summary(const std::string &path)
	{
		std::string listing = RunProgram(BAGSCAN_PATH, {path}).output;
		return listing.substr(0, listing.find('\n') + 1);
	}
	// The fatal error after the tree's problems, told one per line.
	std::string NotWritten(int problems)
	{
		return "*** ERROR: ***\nNo archive written: " + std::to_string(problems) +
		       (problems == 1 ? " problem" : " problems") + " in " + tree + ".\n\n";
	}
	// Packing the tree with `options` (after -f, the archive and the tree)
	// makes the archive of `members`, and says how many -x left out.
	void ExpectLeftOut(const std::vector<std::string> &options,
	                   const std::vector<PackMember> &members, int left_out)
	{
		std::vector<std::string> arguments = options;
		arguments.insert(arguments.begin(), {"-f", archive, tree});
		Streams run = Pack(arguments);
		EXPECT_EQ(run.errors, "") << options[1];
		EXPECT_EQ(run.status, 0) << options[1];
		EXPECT_TRUE(ReadFile(archive) == BuildPack(members)) << options[1];
		std::string summary = Summary(archive);
		EXPECT_EQ(run.output, summary.substr(0, summary.size() - 2) + "; " +
		                          std::to_string(left_out) + " left out by -x.\n")
		    << options[1];
	}
	// Even with -f, the run is refused and the old archive kept.
	void ExpectRefused(const std::string &message, const std::string &old = OLD_ARCHIVE)
	{
		WriteFile(archive, old);
		Streams run = Pack({"-f", archive, tree});
		EXPECT_EQ(run.output, "");
		EXPECT_EQ(run.errors, message.rfind("Cannot pack ", 0) == 0
		                          ? message + "\n" + NotWritten(1)
		                          : "*** ERROR: ***\n" + message + "\n\n");
		EXPECT_EQ(run.status, 1);
		EXPECT_TRUE(ReadFile(archive) == old) << message;
		EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root),
		                        std::filesystem::directory_iterator()),
		          2)
		    << "nothing but the tree and the old archive";
	}
};

// Repeatable filler, so a failure can be reproduced. The product is 64 bits wide and the cast
// keeps bits 13 to 20 of the sum: with seed 1, index 0 gives 0x00 and index 1 gives 0xbb. Bytes of
// many values, zero and newline among them, show up handling that treats data as text.
std::string Binary(std::size_t size, unsigned seed)
{
	std::string bytes(size, '\0');
	for (std::size_t i = 0; i < size; i++)
		bytes[i] = static_cast<char>((i * 2654435761U + seed) >> 13);
	return bytes;
}

} // namespace

TEST_F(Bagpack, PacksInNameOrderAndPrintsTheSummary)
{
	MakeTree(tree, {{"b.cfg", "bb"}, {"a/z.bsp", "zzz"}, {"a.cfg", "a"}, {"A", ""}});
	Outcome outcome = RunProgram(BAGPACK_PATH, {archive, tree});
	EXPECT_EQ(outcome.status, 0) << outcome.output;
	// Byte order: "A" < "a.cfg" < "a/z.bsp" ('.' is 0x2e, '/' is 0x2f) < "b.cfg".
	EXPECT_EQ(ReadFile(archive),
	          BuildPack({{"A", ""}, {"a.cfg", "a"}, {"a/z.bsp", "zzz"}, {"b.cfg", "bb"}}));
	// bagpack must print the very line that bagscan derives from the finished file, so the two
	// programs cannot drift apart in how they count or word it.
	EXPECT_EQ(outcome.output, Summary(archive));
	// 274 is a 12-byte header, 0 + 1 + 3 + 2 = 6 bytes of data and 4 directory entries of 64
	// bytes. The checksum after the prefix is left to the comparison with bagscan above.
	EXPECT_EQ(
	    outcome.output.rfind("PAK file " + archive + ": 274 bytes, 4 files, header crc ", 0),
	    0u)
	    << outcome.output;
}

TEST_F(Bagpack, EachFileComesFromItsOwnDirectory)
{
	// Directories of names of one length, holding files of one name: the
	// directory kept open for the members in it is the right one.
	MakeTree(tree, {{"a/x", "1"}, {"b/x", "22"}, {"b/y", "3"}, {"c/x", "4444"}, {"x", "5"}});
	Outcome outcome = RunProgram(BAGPACK_PATH, {archive, tree});
	EXPECT_EQ(outcome.status, 0) << outcome.output;
	EXPECT_EQ(
	    ReadFile(archive),
	    BuildPack({{"a/x", "1"}, {"b/x", "22"}, {"b/y", "3"}, {"c/x", "4444"}, {"x", "5"}}));
}

TEST_F(Bagpack, ListsThatFillTheirRoomExactlyArePackedWhole)
{
	// The tree's list holds 64 members at first, then twice as many; the
	// directory goes out 1024 entries at a time.
	for (int count : {64, 1024, 1025}) {
		RemoveTree(tree);
		std::map<std::string, std::string> files;
		std::vector<PackMember> members;
		for (int i = 0; i < count; i++) {
			char name[16];
			(void)std::snprintf(name, sizeof(name), "m%04d", i);
			files[name] = std::to_string(i);
			members.push_back({name, std::to_string(i)});
		}
		MakeTree(tree, files);
		Outcome outcome = RunProgram(BAGPACK_PATH, {"-f", archive, tree});
		EXPECT_EQ(outcome.status, 0) << count;
		EXPECT_TRUE(ReadFile(archive) == BuildPack(members)) << count;
	}
}

TEST_F(Bagpack, RoundTripsEveryByteAndTheSameTreeGivesTheSameArchive)
{
	// The names sit at the edges of what is accepted: bytes outside ASCII, a leading dot, nested
	// directories, and 28 + 1 + 27 = 56 bytes, the longest name allowed. The empty file checks
	// that a member without data still gets an entry.
	std::map<std::string, std::string> files = {
	    {"maps/e1m1.bsp", Binary(300000, 1)},
	    {"maps/sub/deeper/x.bsp", Binary(70000, 2)},
	    {"empty.cfg", ""},
	    {"caf\xc3\xa9.wav", Binary(5, 3)},
	    {".hidden", "dot files are files too"},
	    {std::string(28, 'd') + "/" + std::string(27, 'f'), "a 56-byte name"},
	};
	MakeTree(tree, files);
	Outcome packed = RunProgram(BAGPACK_PATH, {archive, tree});
	ASSERT_EQ(packed.status, 0) << packed.output;
	// Nothing here makes the "out" directory, so the extraction has to create it.
	Outcome extracted = RunProgram(BAGEXTRACT_PATH, {"-C", root + "/out", archive});
	EXPECT_EQ(extracted.status, 0) << extracted.output;
	EXPECT_TRUE(Files(root + "/out") == files) << "every name and byte comes back";

	// The same files made in another order, under another path, pack to
	// the same bytes; so does packing again what was extracted.
	std::map<std::string, std::string> reversed(files.rbegin(), files.rend());
	MakeTree(root + "/again", reversed);
	ASSERT_EQ(RunProgram(BAGPACK_PATH, {root + "/second.pak", root + "/again"}).status, 0);
	ASSERT_EQ(RunProgram(BAGPACK_PATH, {root + "/third.pak", root + "/out"}).status, 0);
	std::string first = ReadFile(archive);
	EXPECT_TRUE(ReadFile(root + "/second.pak") == first);
	EXPECT_TRUE(ReadFile(root + "/third.pak") == first);
	// Header, the data of the five files that are not empty, then 6 entries of 64 bytes: 370438 in
	// all. The exact size rules out padding between members, which comparing the archives with
	// each other would not reveal.
	EXPECT_EQ(first.size(), 12 + 300000 + 70000 + 5 + 23 + 14 + 6 * 64u);
}

TEST_F(Bagpack, RefusesWithNothingWrittenAndTheOldArchiveKept)
{
	ExpectRefused(tree + " holds no files to pack.");

	std::filesystem::create_directories(tree + "/empty/dirs/only");
	ExpectRefused(tree + " holds no files to pack.");

	std::string long_name = std::string(30, 'd') + "/" + std::string(26, 'f');
	MakeTree(tree, {{"ok.cfg", "fine"}, {long_name, "57 bytes"}});
	ExpectRefused("Cannot pack " + tree + "/" + long_name +
	              ": name longer than 56 bytes (it has 57)");
	RemoveTree(tree + "/" + std::string(30, 'd'));

	WriteFile(tree + "/back\\slash", "");
	ExpectRefused("Cannot pack " + tree + "/back\\slash: backslash in name");
	(void)unlink((tree + "/back\\slash").c_str());

	WriteFile(tree + "/new\nline", "");
	ExpectRefused("Cannot pack " + tree + "/new\nline: control character in name");
	(void)unlink((tree + "/new\nline").c_str());

	ASSERT_EQ(symlink("ok.cfg", (tree + "/link.cfg").c_str()), 0);
	ExpectRefused(
	    "Cannot pack " + tree +
	    "/link.cfg: a symbolic link; links are not followed (replace it with a copy)");
	(void)unlink((tree + "/link.cfg").c_str());

	ASSERT_EQ(mkfifo((tree + "/fifo").c_str(), 0666), 0);
	ExpectRefused("Cannot pack " + tree + "/fifo: not a regular file or directory");
	(void)unlink((tree + "/fifo").c_str());

	// Two sparse files that together pass 2^31 - 1 bytes: refused from the
	// sizes, before any byte is read.
	for (const char *name : {"/big1", "/big2"}) {
		int file = open((tree + name).c_str(), O_WRONLY | O_CREAT, 0666);
		ASSERT_EQ(ftruncate(file, 1L << 30), 0);
		(void)close(file);
	}
	ExpectRefused("The files of " + tree +
	              " make more than the 2147483647 bytes a PACK archive can hold.");
}

TEST_F(Bagpack, ReplacesOnlyAnArchiveAndOnlyWithForce)
{
	// Arguments in the wrong order, as in a repack typed in haste: the
	// archive is never replaced without -f.
	MakeTree(tree, {{"a.cfg", "a"}});
	WriteFile(archive, OLD_ARCHIVE);
	Streams swapped = Pack({archive, tree});
	EXPECT_EQ(swapped.output, "");
	EXPECT_EQ(swapped.errors, "*** ERROR: ***\n" + archive +
	                              " already exists; it is left as it is (-f replaces it)\n\n");
	EXPECT_EQ(swapped.status, 1);
	EXPECT_TRUE(ReadFile(archive) == OLD_ARCHIVE);
	EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root),
	                        std::filesystem::directory_iterator()),
	          2)
	    << "no temporary file is left";
	// An empty file or a link there is no archive to lose, but a file all
	// the same: kept without -f, replaced with it.
	for (const std::string kind : {"empty", "link", "dangling link"}) {
		(void)unlink(archive.c_str());
		// The dangling link is the subtle case: a check that follows links would find nothing at
		// that path and take the name for free.
		if (kind == "empty")
			WriteFile(archive, "");
		else
			ASSERT_EQ(symlink(kind == "link" ? (tree + "/a.cfg").c_str() : "none",
			                  archive.c_str()),
			          0);
		Streams kept = Pack({archive, tree});
		EXPECT_EQ(kept.status, 1) << kind;
		EXPECT_NE(kept.errors.find("already exists"), std::string::npos) << kind;
		Streams forced = Pack({"--force", archive, tree});
		EXPECT_EQ(forced.status, 0) << kind << forced.errors;
		EXPECT_TRUE(ReadFile(archive) == BuildPack({{"a.cfg", "a"}})) << kind;
		// The forced run must put a new file in place of the link. Writing through the link would
		// put the archive's bytes into "a.cfg", a file of the tree being packed.
		EXPECT_EQ(ReadFile(tree + "/a.cfg"), "a") << "a link's target is kept: " << kind;
	}

	// Even with -f a typo must not cost a file, nor turn a device or pipe
	// into a file.
	ExpectRefused(archive + " exists and is not a PACK archive; it is left as it is (remove it "
	                        "first to use the name)",
	              "notes, not an archive");
	(void)unlink(archive.c_str());
	ASSERT_EQ(mkfifo(archive.c_str(), 0666), 0);
	// "--" merely ends the options, so this pair is one run with force and one without. Both give
	// the same message: the kind of file decides before the question of force comes up.
	for (const char *force : {"-f", "--"}) {
		Streams fifo = Pack({force, archive, tree});
		EXPECT_EQ(fifo.errors,
		          "*** ERROR: ***\n" + archive +
		              " exists and is not a regular file; it is left as it is\n\n");
	}
	(void)unlink(archive.c_str());

	// A second name of a tree file is not the archive: packing it into
	// itself is refused, never left out without a word.
	ASSERT_EQ(link((tree + "/a.cfg").c_str(), archive.c_str()), 0);
	// Written through the second name, so "a.cfg" now holds these bytes as well, as the last check
	// of this test relies on. Without a real archive there, -f would be refused for another reason
	// and the hard link would not be reached.
	WriteFile(archive, OLD_ARCHIVE);
	Streams linked = Pack({"-f", archive, tree});
	EXPECT_EQ(linked.errors, "Cannot pack " + tree +
	                             "/a.cfg: the same file as the archive (a hard link to it)\n" +
	                             NotWritten(1));
	EXPECT_TRUE(ReadFile(tree + "/a.cfg") == OLD_ARCHIVE);
}

TEST_F(Bagpack, TheArchiveInsideTheTreeIsLeftOut)
{
	MakeTree(tree, {{"a.cfg", "a"}});
	std::string inside = tree + "/self.pak";
	ASSERT_EQ(RunProgram(BAGPACK_PATH, {inside, tree}).status, 0);
	// The first run found no "self.pak" in the tree; this one does. Packing it would add a second
	// member, so equality with the one-member archive proves that it was skipped.
	Outcome again = RunProgram(BAGPACK_PATH, {"-f", inside, tree});
	EXPECT_EQ(again.status, 0);
	EXPECT_EQ(ReadFile(inside), BuildPack({{"a.cfg", "a"}}));
	// A relative spelling of the same place is the archive too.
	ASSERT_EQ(chdir(tree.c_str()), 0);
	// Neither "self.pak" nor "." shares text with the absolute paths used before, so comparing
	// path strings with those could not recognize the file.
	EXPECT_EQ(RunProgram(BAGPACK_PATH, {"-f", "self.pak", "."}).status, 0);
	EXPECT_EQ(ReadFile(inside), BuildPack({{"a.cfg", "a"}}));
}

TEST_F(Bagpack, ExcludeLeavesOutByPathOrNameAndDoesNotEnter)
{
	MakeTree(tree, {{"maps/e1m1.bsp", "1"},
	                {"maps/e1m1.bsp~", "backup"},
	                {".git/HEAD", "ref"},
	                {"progs/.git", "a file named .git"},
	                {"scratch/tmp/x", "scratch"},
	                {"scratch/keep.cfg", "kept"},
	                {"autoexec.cfg", "exec"}});
	// Links that would stop the pack, inside what is left out.
	ASSERT_EQ(symlink("/etc", (tree + "/.git/link").c_str()), 0);
	ASSERT_EQ(symlink("autoexec.cfg", (tree + "/config.lnk").c_str()), 0);
	struct Case {
		std::vector<std::string> options;
		std::vector<PackMember> members; // what the archive holds
		int left_out;
	};
	const std::vector<PackMember> all_but_git = {{"autoexec.cfg", "exec"},
	                                             {"maps/e1m1.bsp", "1"},
	                                             {"maps/e1m1.bsp~", "backup"},
	                                             {"scratch/keep.cfg", "kept"},
	                                             {"scratch/tmp/x", "scratch"}};
	const Case cases[] = {
	    // A name anywhere: a directory and a file alike.
	    {{"-x", ".git", "-x", "*.lnk"}, all_but_git, 3},
	    {{"--exclude=.git/", "--exclude", "config.lnk"}, all_but_git, 3}, // '/' ignored
	    {{"-x.git", "-x*.lnk", "-x", "*~"},
	     {{"autoexec.cfg", "exec"},
	      {"maps/e1m1.bsp", "1"},
	      {"scratch/keep.cfg", "kept"},
	      {"scratch/tmp/x", "scratch"}},
	     4},
	    // A path below the tree, whole: '*' crosses '/'.
	    {{"-x", ".git", "-x", "*.lnk", "-x", "scratch/tmp"},
	     {{"autoexec.cfg", "exec"},
	      {"maps/e1m1.bsp", "1"},
	      {"maps/e1m1.bsp~", "backup"},
	      {"scratch/keep.cfg", "kept"}},
	     4},
	    {{"-x", ".git", "-x", "*.lnk", "-x", "s*/*.cfg", "-x", "maps/*"},
	     {{"autoexec.cfg", "exec"}, {"scratch/tmp/x", "scratch"}},
	     6},
	    // "tmp" is a name; "cratch/tmp" is neither a name nor the path.
	    {{"-x", ".git", "-x", "*.lnk", "-x", "cratch/tmp", "-x", "none"}, all_but_git, 3},
	};
	for (const Case &c : cases)
		ExpectLeftOut(c.options, c.members, c.left_out);

	// What is not left out still stops the pack.
	Streams stopped = Pack({"-f", archive, tree, "-x", ".git"});
	EXPECT_EQ(stopped.errors, "Cannot pack " + tree +
	                              "/config.lnk: a symbolic link; links are not followed "
	                              "(replace it with a copy)\n" +
	                              NotWritten(1));
	EXPECT_EQ(stopped.status, 1);
	// Leaving out everything leaves nothing to pack.
	Streams nothing = Pack({"-f", archive, tree, "-x", "*"});
	EXPECT_EQ(nothing.errors, "*** ERROR: ***\n" + tree + " holds no files to pack.\n\n");
}

TEST_F(Bagpack, IgnoreCaseLeavesOutWhateverTheAsciiCase)
{
	MakeTree(tree, {{"README.BAK", "r"},
	                {"maps/E1M1.BSP", "1"},
	                {"Old/x.cfg", "x"},
	                {"old.cfg", "o"},
	                {"caf\xc3\x89.cfg", "c"}});
	struct Case {
		std::vector<std::string> options;
		std::vector<PackMember> members; // what the archive holds
		int left_out;
	};
	const Case cases[] = {
	    // Without it, case counts.
	    {{"-x", "*.bak", "-x", "old"},
	     {{"Old/x.cfg", "x"},
	      {"README.BAK", "r"},
	      {"caf\xc3\x89.cfg", "c"},
	      {"maps/E1M1.BSP", "1"},
	      {"old.cfg", "o"}},
	     0},
	    // With it, from anywhere on the line: an own name, a directory, a path.
	    {{"--ignore-case", "-x", "*.bak", "-x", "old"},
	     {{"caf\xc3\x89.cfg", "c"}, {"maps/E1M1.BSP", "1"}, {"old.cfg", "o"}},
	     2},
	    {{"-x", "MAPS/*", "--ignore-case"},
	     {{"Old/x.cfg", "x"}, {"README.BAK", "r"}, {"caf\xc3\x89.cfg", "c"}, {"old.cfg", "o"}},
	     1},
	    // Only A to Z fold: an accented letter's bytes stay as they are.
	    {{"--ignore-case", "-x", "CAF\xc3\xa9.CFG"},
	     {{"Old/x.cfg", "x"},
	      {"README.BAK", "r"},
	      {"caf\xc3\x89.cfg", "c"},
	      {"maps/E1M1.BSP", "1"},
	      {"old.cfg", "o"}},
	     0},
	    {{"--ignore-case", "-x", "CAF\xc3\x89.CFG"},
	     {{"Old/x.cfg", "x"}, {"README.BAK", "r"}, {"maps/E1M1.BSP", "1"}, {"old.cfg", "o"}},
	     1},
	};
	for (const Case &c : cases)
		ExpectLeftOut(c.options, c.members, c.left_out);
}

TEST_F(Bagpack, OptionsMayBeBundledLongAndAnywhere)
{
	MakeTree(tree, {{"a.cfg", "a"}, {"b.bak", "b"}});
	WriteFile(archive, OLD_ARCHIVE);
	// The spellings cover separate, bundled and attached values, options before, between and after
	// the paths, and long names cut short to "--fo" and "--ex". All must mean the same: force, and
	// leave out "*.bak".
	const std::vector<std::string> spellings[] = {
	    {"-f", "-x", "*.bak", archive, tree},
	    {"-fx", "*.bak", archive, tree},
	    {"-fx*.bak", archive, tree},
	    {archive, tree, "--force", "--exclude=*.bak"},
	    {archive, "--exclude", "*.bak", tree, "-f"},
	    {"--fo", "--ex", "*.bak", archive, tree},
	    {"-f", "-x", "*.bak", "--", archive, tree},
	};
	for (const std::vector<std::string> &arguments : spellings) {
		// The old archive is put back before each run. A spelling whose force is lost is then
		// refused, and one that does nothing cannot pass on the result of the spelling before it.
		WriteFile(archive, OLD_ARCHIVE);
		Streams run = Pack(arguments);
		EXPECT_EQ(run.status, 0) << arguments[1] << run.errors;
		EXPECT_TRUE(ReadFile(archive) == BuildPack({{"a.cfg", "a"}})) << arguments[1];
	}
	// After "--" a name may start with '-'.
	ASSERT_EQ(chdir(root.c_str()), 0);
	// The name is given bare, because a full path would start with '/' and prove nothing. Without
	// "--" its leading '-' would make it a group of short options.
	Streams odd = Pack({"--", "-odd.pak", "tree"});
	EXPECT_EQ(odd.status, 0) << odd.errors;
	EXPECT_TRUE(ReadFile(root + "/-odd.pak") == BuildPack({{"a.cfg", "a"}, {"b.bak", "b"}}));
}

TEST_F(Bagpack, UsageErrorsNameTheProblemAndTouchNothing)
{
	MakeTree(tree, {{"a", "x"}});
	struct Case {
		std::vector<std::string> arguments;
		std::string problem;
	};
	// No case gets as far as packing. In "-fC" the valid f is accepted and the message names C
	// alone, and the two cases without a value put the option last, since any word after it would
	// be taken as the pattern.
	const Case cases[] = {
	    {{}, "<pakfile> and <directory> expected, not 0 arguments"},
	    {{archive}, "<pakfile> and <directory> expected, not 1 argument"},
	    {{archive, tree, "extra"}, "<pakfile> and <directory> expected, not 3 arguments"},
	    {{"-v", archive, tree}, "unknown option -v"},
	    {{"-fC", archive, tree}, "unknown option -C"},
	    {{"--verbose", archive, tree}, "unknown option --verbose"},
	    {{"--force=1", archive, tree}, "option --force takes no value"},
	    {{archive, tree, "-x"}, "option -x needs a value"},
	    {{archive, tree, "--exclude"}, "option --exclude needs a value"},
	    {{"-x", "", archive, tree}, "-x takes a pattern, not an empty one"},
	};
	for (const Case &c : cases) {
		Streams run = Pack(c.arguments);
		EXPECT_EQ(run.output, "") << c.problem;
		EXPECT_EQ(run.errors, "bagpack: " + c.problem + "\n" + USAGE) << c.problem;
		EXPECT_EQ(run.status, 1) << c.problem;
		// SetUp makes no archive, so a file here could come only from a run that went on after its
		// usage error.
		EXPECT_FALSE(std::filesystem::exists(archive)) << c.problem;
	}
}

TEST_F(Bagpack, HelpVersionAndBadPaths)
{
	for (const char *help : {"-h", "--help"}) {
		// One path alone is a usage error, as another test shows; here it must not matter, so help
		// wins over the count of arguments.
		Streams run = Pack({archive, help});
		EXPECT_EQ(run.output.rfind("Usage: bagpack [options] <pakfile> <directory>\n", 0),
		          0u);
		for (const char *option : {"  -f, --force  ", "  -x, --exclude <pattern>  ",
		                           "  -h, --help  ", "      --version  "})
			EXPECT_NE(run.output.find(option), std::string::npos) << option;
		EXPECT_EQ(run.errors, "");
		EXPECT_EQ(run.status, 0);
	}
	Outcome version = RunProgram(BAGPACK_PATH, {"--version"});
	EXPECT_EQ(version.output, std::string("bagpack ") + ZQ_VERSION + "\n");
	EXPECT_EQ(version.status, 0);
	// Output that cannot be written is a failure.
	if (access("/dev/full", W_OK) == 0) {
		// /dev/full can be opened, but each write to it fails for lack of space. The failure may
		// surface only when buffered output is flushed, so the program has to check that step
		// before it reports success.
		for (const char *option : {"--version", "--help"})
			EXPECT_EQ(RunProgramToFile(BAGPACK_PATH, {option}, "", "/dev/full"), 1);
	}

	Streams missing = Pack({archive, root + "/none"});
	EXPECT_EQ(missing.errors, "*** ERROR: ***\nUnable to open directory " + root +
	                              "/none: No such file or directory\n\n");
	EXPECT_EQ(missing.status, 1);
	MakeTree(tree, {{"a", "x"}});
	// The same directory is given as archive and as tree. Force does not help: a directory is
	// refused for what it is.
	Streams onto_directory = Pack({"-f", tree, tree});
	EXPECT_EQ(onto_directory.errors,
	          "*** ERROR: ***\n" + tree + " is a directory, not an archive file\n\n");
	// The tree is sound here, so the missing parent of the archive is the sole reason to fail, and
	// the message names that directory and not the archive.
	Streams nowhere = Pack({root + "/none/new.pak", tree});
	EXPECT_EQ(nowhere.output, "");
	EXPECT_EQ(nowhere.errors, "*** ERROR: ***\nUnable to open the archive's directory " + root +
	                              "/none: No such file or directory\n\n");
	EXPECT_EQ(nowhere.status, 1);
}

TEST_F(Bagpack, NamesAreHarmlessOnATerminalAndExactInAPipe)
{
	WriteFile(tree + "/\x1b[2Jx", "");
	const std::string message = "Cannot pack " + tree + "/";
	// The problem is on standard error: a terminal there shows '?', a
	// terminal on standard output changes nothing in it.
	Streams on_errors = Pack({archive, tree}, TerminalSide::ERRORS);
	EXPECT_EQ(on_errors.errors, message + "?[2Jx: control character in name\n" + NotWritten(1));
	EXPECT_EQ(on_errors.status, 1);
	Streams on_output = Pack({archive, tree}, TerminalSide::OUTPUT);
	EXPECT_EQ(on_output.output, "");
	EXPECT_EQ(on_output.errors,
	          message + "\x1b[2Jx: control character in name\n" + NotWritten(1));
	// Nor does a line feed in a name start a line of its own there, nor
	// the tree's own name steer the terminal.
	(void)unlink((tree + "/\x1b[2Jx").c_str());
	std::string odd_tree = root + "/t\x1b[2J";
	ASSERT_EQ(mkdir(odd_tree.c_str(), 0777), 0);
	WriteFile(odd_tree + "/new\nline", "");
	Streams odd_names = Pack({archive, odd_tree}, TerminalSide::ERRORS);
	EXPECT_EQ(odd_names.errors.substr(0, odd_names.errors.find('\n') + 1),
	          "Cannot pack " + root + "/t?[2J/new?line: control character in name\n");

	// The summary on standard output, by the same rule.
	WriteFile(tree + "/a", "x");
	std::string odd = root + "/\x1b]0;t\x07.pak";
	Streams shown = Pack({odd, tree}, TerminalSide::OUTPUT);
	EXPECT_EQ(shown.output.rfind("PAK file " + root + "/?]0;t?.pak: 77 bytes, 1 files", 0), 0u)
	    << shown.output;
	Streams exact = Pack({"-f", odd, tree, "-x", "\x1b"});
	EXPECT_EQ(exact.output.rfind("PAK file " + odd + ": 77 bytes, 1 files", 0), 0u);
	Streams option = Pack({"--\x1b[2J", odd, tree}, TerminalSide::ERRORS);
	EXPECT_EQ(option.errors, "bagpack: unknown option --?[2J\n" + USAGE);
}

TEST_F(Bagpack, EveryProblemOfTheTreeIsToldInOneRun)
{
	// The bad names lie at different depths, so the walk must go on past a problem and still enter
	// the directories below. "skip" is left out by the pattern, and the control character inside
	// it must not be counted.
	MakeTree(tree, {{"ok.cfg", "fine"}, {"sub/deeper/back\\slash", ""}, {"skip/bad\x01", ""}});
	ASSERT_EQ(symlink("ok.cfg", (tree + "/link.cfg").c_str()), 0);
	ASSERT_EQ(symlink("nowhere", (tree + "/sub/dangling").c_str()), 0);
	ASSERT_EQ(mkfifo((tree + "/sub/fifo").c_str(), 0666), 0);
	WriteFile(archive, OLD_ARCHIVE);
	Streams run = Pack({"-f", "-x", "skip", archive, tree});
	// The walk's order is the directory's: compare the lines as a set.
	std::multiset<std::string> lines;
	std::string errors = run.errors;
	// Splits the text in two: the lines for single entries, whose order may vary, and the closing
	// fatal error, which must come last and is compared exactly.
	std::size_t end = errors.find("*** ERROR: ***\n");
	ASSERT_NE(end, std::string::npos) << errors;
	// Each turn takes one line without its newline and moves just past it, stopping where the
	// fatal error begins. The multiset keeps duplicates, so a problem told twice fails the
	// comparison.
	for (std::size_t at = 0; at < end; at = errors.find('\n', at) + 1)
		lines.insert(errors.substr(at, errors.find('\n', at) - at));
	const std::string link =
	    ": a symbolic link; links are not followed (replace it with a copy)";
	EXPECT_EQ(lines, (std::multiset<std::string>{
	                     "Cannot pack " + tree + "/link.cfg" + link,
	                     "Cannot pack " + tree + "/sub/dangling" + link,
	                     "Cannot pack " + tree + "/sub/fifo: not a regular file or directory",
	                     "Cannot pack " + tree + "/sub/deeper/back\\slash: backslash in name",
	                 }));
	EXPECT_EQ(errors.substr(end), NotWritten(4));
	EXPECT_EQ(run.output, "");
	EXPECT_EQ(run.status, 1);
	EXPECT_TRUE(ReadFile(archive) == OLD_ARCHIVE);
}

TEST_F(Bagpack, ADashWritesTheArchiveToStandardOutput)
{
	MakeTree(tree, {{"b.cfg", "bb"}, {"a/z.bsp", "zzz"}, {"skip.txt", "no"}});
	const std::string expected = BuildPack({{"a/z.bsp", "zzz"}, {"b.cfg", "bb"}});
	ASSERT_EQ(RunProgram(BAGPACK_PATH, {archive, tree, "-x", "*.txt"}).status, 0);
	std::string summary = Summary(archive);
	std::string numbers = summary.substr(summary.find(": "));
	numbers.insert(numbers.size() - 2, "; 1 left out by -x");

	// A shell runs `script` with `out`, then bagpack packing the tree to "-".
	auto Shell = [&](const std::string &script, const std::string &out) {
		std::vector<std::string> words{"-c", script, "sh", out};
		std::vector<std::string> program = ProgramWords(BAGPACK_PATH);
		words.insert(words.end(), program.begin(), program.end());
		words.insert(words.end(), {"-", tree, "-x", "*.txt"});
		return words;
	};
	Streams piped = Pack({"-x", "*.txt", "-", tree});
	EXPECT_TRUE(piped.output == expected);
	EXPECT_EQ(piped.errors, "PAK file standard output" + numbers);
	EXPECT_EQ(piped.status, 0);

	// Into a file of the tree itself: that file is no member. (The shell
	// needs a current directory that exists.)
	ASSERT_EQ(chdir(root.c_str()), 0);
	Streams into_tree = Pack(Shell("out=$1; shift; exec \"$@\" > \"$out\"", tree + "/self.pak"),
	                         TerminalSide::NONE, "/bin/sh");
	EXPECT_EQ(into_tree.errors, "Left out " + tree +
	                                "/self.pak: it is standard output, where the archive goes\n"
	                                "PAK file standard output" +
	                                numbers);
	EXPECT_EQ(into_tree.status, 0);
	EXPECT_TRUE(ReadFile(tree + "/self.pak") == expected);
	// Added to a file, which the kernel's copy refuses: only where the
	// archive starts the file, as its offsets count from there. Anywhere
	// else it is refused before anything is written.
	ASSERT_EQ(unlink((tree + "/self.pak").c_str()), 0);
	WriteFile(root + "/appended", "");
	Streams appended = Pack(Shell("out=$1; shift; exec \"$@\" >> \"$out\"", root + "/appended"),
	                        TerminalSide::NONE, "/bin/sh");
	EXPECT_EQ(appended.status, 0) << appended.errors;
	EXPECT_TRUE(ReadFile(root + "/appended") == expected);
	const struct {
		std::string script;
		std::string before; // in the file at the start
		std::string after;  // in the file at the end
		int at;             // where the archive would have started
	} misplaced[] = {
	    {"out=$1; shift; exec \"$@\" >> \"$out\"", "before", "before", 6},
	    {"out=$1; shift; { printf x; exec \"$@\"; } > \"$out\"", "", "x", 1},
	};
	for (const auto &c : misplaced) {
		WriteFile(root + "/misplaced", c.before);
		Streams refused =
		    Pack(Shell(c.script, root + "/misplaced"), TerminalSide::NONE, "/bin/sh");
		EXPECT_EQ(refused.errors, "*** ERROR: ***\nStandard output is at byte " +
		                              std::to_string(c.at) +
		                              " of its file; the archive goes to a pipe or to the "
		                              "start of a file\n\n")
		    << c.script;
		EXPECT_EQ(refused.status, 1) << c.script;
		EXPECT_EQ(ReadFile(root + "/misplaced"), c.after) << c.script;
	}

	// Never onto a terminal, nor after a problem of the tree.
	Streams shown = Pack({"-", tree}, TerminalSide::OUTPUT);
	EXPECT_EQ(shown.output, "");
	EXPECT_EQ(shown.errors,
	          "*** ERROR: ***\nStandard output is a terminal; the archive goes to "
	          "a pipe or a file\n\n");
	EXPECT_EQ(shown.status, 1);
	ASSERT_EQ(symlink("b.cfg", (tree + "/link").c_str()), 0);
	Streams refused = Pack({"-", tree});
	EXPECT_EQ(refused.output, "");
	EXPECT_EQ(refused.status, 1);
}
