#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "pack_writer.h"
#include "process.h"
#include "temp_dir.h"
#include "util.h"

namespace
{

const std::string USAGE = "Usage:  bagpack <pakfile> <directory>\n"
                          "        bagpack  -h  to display this help message.\n\n";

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
	void ExpectRefused(const std::string &message, const std::string &old = OLD_ARCHIVE)
	{
		WriteFile(archive, old);
		Outcome outcome = RunProgram(BAGPACK_PATH, {archive, tree});
		EXPECT_EQ(outcome.output, "*** ERROR: ***\n" + message + "\n\n");
		EXPECT_EQ(outcome.status, 1);
		EXPECT_TRUE(ReadFile(archive) == old) << message;
		EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root),
		                        std::filesystem::directory_iterator()),
		          2)
		    << "nothing but the tree and the old archive";
	}
};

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
	EXPECT_EQ(outcome.output, Summary(archive));
	EXPECT_EQ(
	    outcome.output.rfind("PAK file " + archive + ": 274 bytes, 4 files, header crc ", 0),
	    0u)
	    << outcome.output;
}

TEST_F(Bagpack, RoundTripsEveryByteAndTheSameTreeGivesTheSameArchive)
{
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
	EXPECT_EQ(first.size(), 12 + 300000 + 70000 + 5 + 23 + 14 + 6 * 64u);
}

TEST_F(Bagpack, RefusesWithNothingWrittenAndTheOldArchiveKept)
{
	ExpectRefused(tree + " holds no files to pack.");

	std::filesystem::create_directories(tree + "/empty/dirs/only");
	ExpectRefused(tree + " holds no files to pack.");

	std::string long_name = std::string(30, 'd') + "/" + std::string(26, 'f');
	MakeTree(tree, {{"ok.cfg", "fine"}, {long_name, "57 bytes"}});
	ExpectRefused("Cannot pack " + tree + "/" + long_name + ": name longer than 56 bytes");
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

TEST_F(Bagpack, ReplacesOnlyAnArchive)
{
	// A typo must not cost a file, nor turn a device or pipe into a file.
	MakeTree(tree, {{"a.cfg", "a"}});
	ExpectRefused(archive + " exists and is not a PACK archive; it is left as it is (remove it "
	                        "first to use the name)",
	              "notes, not an archive");
	(void)unlink(archive.c_str());
	ASSERT_EQ(mkfifo(archive.c_str(), 0666), 0);
	Outcome fifo = RunProgram(BAGPACK_PATH, {archive, tree});
	EXPECT_EQ(fifo.output, "*** ERROR: ***\n" + archive +
	                           " exists and is not a regular file; it is left as it is\n\n");
	(void)unlink(archive.c_str());

	// A second name of a tree file is not the archive: packing it into
	// itself is refused, never left out without a word.
	ASSERT_EQ(link((tree + "/a.cfg").c_str(), archive.c_str()), 0);
	WriteFile(archive, OLD_ARCHIVE);
	Outcome linked = RunProgram(BAGPACK_PATH, {archive, tree});
	EXPECT_EQ(linked.output,
	          "*** ERROR: ***\nCannot pack " + tree +
	              "/a.cfg: the same file as the archive (a hard link to it)\n\n");
	EXPECT_TRUE(ReadFile(tree + "/a.cfg") == OLD_ARCHIVE);
	(void)unlink(archive.c_str());

	// A symbolic link in the archive's place is replaced, its target kept
	// and packed.
	WriteFile(tree + "/a.cfg", "a");
	ASSERT_EQ(symlink((tree + "/a.cfg").c_str(), archive.c_str()), 0);
	EXPECT_EQ(RunProgram(BAGPACK_PATH, {archive, tree}).status, 0);
	EXPECT_TRUE(ReadFile(archive) == BuildPack({{"a.cfg", "a"}}));
	EXPECT_EQ(ReadFile(tree + "/a.cfg"), "a");
}

TEST_F(Bagpack, TheArchiveInsideTheTreeIsLeftOut)
{
	MakeTree(tree, {{"a.cfg", "a"}});
	std::string inside = tree + "/self.pak";
	ASSERT_EQ(RunProgram(BAGPACK_PATH, {inside, tree}).status, 0);
	Outcome again = RunProgram(BAGPACK_PATH, {inside, tree});
	EXPECT_EQ(again.status, 0);
	EXPECT_EQ(ReadFile(inside), BuildPack({{"a.cfg", "a"}}));
	// A relative spelling of the same place is the archive too.
	ASSERT_EQ(chdir(tree.c_str()), 0);
	EXPECT_EQ(RunProgram(BAGPACK_PATH, {"self.pak", "."}).status, 0);
	EXPECT_EQ(ReadFile(inside), BuildPack({{"a.cfg", "a"}}));
}

TEST_F(Bagpack, UsageHelpVersionAndBadPaths)
{
	for (const std::vector<std::string> &arguments :
	     {std::vector<std::string>{}, {archive}, {archive, tree, "extra"}}) {
		Outcome outcome = RunProgram(BAGPACK_PATH, arguments);
		EXPECT_EQ(outcome.output, USAGE);
		EXPECT_EQ(outcome.status, 1);
	}
	for (const char *help : {"-h", "--help"}) {
		Outcome outcome = RunProgram(BAGPACK_PATH, {help});
		EXPECT_EQ(outcome.output, USAGE);
		EXPECT_EQ(outcome.status, 0);
	}
	Outcome version = RunProgram(BAGPACK_PATH, {"--version"});
	EXPECT_EQ(version.output, std::string("bagpack ") + ZQ_VERSION + "\n");

	Outcome missing = RunProgram(BAGPACK_PATH, {archive, root + "/none"});
	EXPECT_EQ(missing.output, "*** ERROR: ***\nUnable to open directory " + root +
	                              "/none: No such file or directory\n\n");
	EXPECT_EQ(missing.status, 1);
	MakeTree(tree, {{"a", "x"}});
	Outcome onto_directory = RunProgram(BAGPACK_PATH, {tree, tree});
	EXPECT_EQ(onto_directory.output,
	          "*** ERROR: ***\n" + tree + " is a directory, not an archive file\n\n");
	Outcome nowhere = RunProgram(BAGPACK_PATH, {root + "/none/new.pak", tree});
	EXPECT_EQ(nowhere.output, "*** ERROR: ***\nUnable to open directory " + root +
	                              "/none: No such file or directory\n\n");
	EXPECT_EQ(nowhere.status, 1);
}

TEST_F(Bagpack, RefusedNamesAreHarmlessOnATerminal)
{
	WriteFile(tree + "/\x1b[2Jx", "");
	Child child = StartOnTerminal(BAGPACK_PATH, {archive, tree}, "C.UTF-8");
	Outcome terminal = FinishProgram(child);
	EXPECT_EQ(terminal.output,
	          "*** ERROR: ***\nCannot pack " + tree + "/?[2Jx: control character in name\n\n");
	EXPECT_EQ(terminal.status, 1);
}
