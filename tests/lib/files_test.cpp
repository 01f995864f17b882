/*
 * Tests the file helpers on real files below a temporary directory: making directories, loading
 * and storing, copying, scanning by pattern, and renaming and removing. Results that come back as
 * values are checked in the test itself. Failures that end the program are provoked in a child
 * process, whose output and exit status are then compared, so the test goes on after them. The
 * child also takes changes of the working directory, which would otherwise last into later tests.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>

#include "process.h"
#include "temp_dir.h"
#include "util.h"

// The framework builds a new fixture for each test, so every test gets a `root` of its own and may
// reuse names such as "source".
class Files : public ::testing::Test
{
      protected:
	std::string root = MakeTempDir();
	void TearDown() override
	{
		RemoveTree(root);
	}
	std::string At(const std::string &name)
	{
		return root + "/" + name;
	}
};

TEST_F(Files, MakePathDirsCreatesEveryDirectoryBeforeTheLastSlash)
{
	std::string relative = "a/b/c.txt";
	// A relative path is resolved against the working directory, so the child moves into `root`
	// first.
	Outcome made = RunInChild([&] {
		if (chdir(root.c_str()) != 0)
			std::exit(2);
		MakePathDirs(relative.data());
		MakePathDirs(relative.data()); // existing directories are fine
	});
	EXPECT_EQ(made.status, 0) << made.output;
	EXPECT_EQ(Q_filetype(At("a/b").c_str()), FILETYPE_DIRECTORY);
	// What follows the last slash is taken as a file name and is not created.
	EXPECT_EQ(Q_filetype(At("a/b/c.txt").c_str()), FILETYPE_NONE);

	std::string absolute = At("x/y");
	MakePathDirs(absolute.data());
	EXPECT_EQ(Q_filetype(At("x").c_str()), FILETYPE_DIRECTORY);
	EXPECT_EQ(Q_filetype(At("x/y").c_str()), FILETYPE_NONE);

	// A regular file stands where a directory is needed, so the error names that file and not the
	// whole path.
	WriteFile(At("file"), "in the way");
	std::string blocked = At("file/sub/name");
	Outcome outcome = RunInChild([&] { MakePathDirs(blocked.data()); });
	EXPECT_EQ(outcome.output,
	          "*** ERROR: ***\nUnable to create directory " + At("file") + ": File exists\n\n");
	EXPECT_EQ(outcome.status, 1);
}

TEST_F(Files, LoadAndStoreRoundTrip)
{
	WriteFile(At("empty"), "");
	// Even an empty file yields a block, holding just the zero byte that ends it; the caller frees
	// it.
	void *block = nullptr;
	EXPECT_EQ(LoadFile(At("empty").c_str(), &block), 0);
	EXPECT_EQ(static_cast<char *>(block)[0], 0);
	std::free(block);

	// Multiples of 7 run through all 256 byte values, zero included, so a copy that stopped at a
	// zero byte would show.
	std::string data(20000, '\0');
	for (std::size_t i = 0; i < data.size(); i++)
		data[i] = static_cast<char>(i * 7);
	StoreFile(At("big").c_str(), data.data(), data.size());
	EXPECT_EQ(LoadFile(At("big").c_str(), &block), 20000);
	EXPECT_EQ(std::string(static_cast<char *>(block), 20000), data);
	EXPECT_EQ(static_cast<char *>(block)[20000], 0);
	std::free(block);
	EXPECT_EQ(Q_filesize(At("big").c_str()), 20000);
	EXPECT_EQ(Q_filesize(root.c_str()), -1) << "a directory has no file size";
	EXPECT_EQ(Q_filesize(At("none").c_str()), -1);
}

TEST_F(Files, LoadFileRefusesWhatNoBlockCanHold)
{
	// A sparse file as long as the largest int, which leaves no room for
	// the zero byte after it; and a pipe, which has no length to read.
	std::string sparse = At("sparse");
	WriteFile(sparse, "");
	ASSERT_EQ(truncate(sparse.c_str(), INT32_MAX), 0);
	const struct {
		const char *what;
		// Called inside the child, so that the pipe's descriptor belongs to the process whose
		// /proc/self/fd is opened.
		std::function<std::string()> path;
		// For the pipe, the text after "failed for " is left open.
		std::string said; // how the output starts
	} cases[] = {
	    {"a file of 2147483647 bytes", [&] { return sparse; },
	     "*** ERROR: ***\nLoadFile failed for 2147483647 bytes.\n\n"},
	    {"a pipe",
	     [] {
		     int ends[2];
		     if (pipe(ends) != 0)
			     std::exit(2);
		     (void)close(ends[1]);
		     return "/proc/self/fd/" + std::to_string(ends[0]);
	     },
	     "*** ERROR: ***\nLoadFile failed for "},
	};
	for (const auto &c : cases) {
		Outcome outcome = RunInChild([&] {
			void *block = nullptr;
			(void)LoadFile(c.path().c_str(), &block);
			// Reached only if LoadFile returns; the output would then not start with the expected
			// error.
			std::printf("loaded\n");
		});
		// Searching backwards from position 0 can match only at the start, so this tests a prefix.
		EXPECT_EQ(outcome.output.rfind(c.said, 0), 0u) << c.what << ": " << outcome.output;
		EXPECT_EQ(outcome.status, 1) << c.what;
	}
}

TEST_F(Files, CopiesCreateTheDestinationsDirectories)
{
	// 20000 bytes: chunks of 8192, 8192 and 3616.
	std::string data(20000, 'c');
	// The marks lie on the last byte of the first chunk and the last byte of the file, where a
	// slip in the chunk lengths would show.
	data[8191] = 'x';
	data[19999] = 'z';
	WriteFile(At("source"), data);
	EXPECT_EQ(CopyFileBytes(At("source").c_str(), At("out/deep/copy").c_str()), 0);
	EXPECT_EQ(ReadFile(At("out/deep/copy")), data);

	std::FILE *stream = std::fopen(At("source").c_str(), "rb");
	// The copy starts where the stream stands: 10000 bytes from 8000 reach 18000, which leaves
	// 2000 of the 20000 for the next call.
	ASSERT_EQ(std::fseek(stream, 8000, SEEK_SET), 0);
	EXPECT_EQ(CopyHandleToFile(stream, At("part").c_str(), 10000), 0);
	EXPECT_EQ(ReadFile(At("part")), data.substr(8000, 10000));
	EXPECT_EQ(CopyHandleToFile(stream, At("short").c_str(), 5000), 1) << "only 2000 bytes left";
	(void)std::fclose(stream);

	Outcome missing =
	    RunInChild([&] { CopyFileBytes(At("none").c_str(), At("dest").c_str()); });
	EXPECT_EQ(missing.output, "*** ERROR: ***\nUnable to open file " + At("none") + "\n\n");
	Outcome too_long = RunInChild([&] {
		CopyFileBytes(At("source").c_str(), (root + "/" + std::string(1100, 'd')).c_str());
	});
	EXPECT_EQ(too_long.status, 1);
	EXPECT_NE(too_long.output.find("too long"), std::string::npos) << too_long.output;
}

TEST_F(Files, CopyOntoItselfIsRefusedAndLosesNothing)
{
	// The same file by its own name, through a symbolic link, through a
	// hard link and by another spelling: each is the source itself.
	const std::string data = "precious bytes";
	WriteFile(At("source"), data);
	ASSERT_EQ(symlink(At("source").c_str(), At("link").c_str()), 0);
	ASSERT_EQ(link(At("source").c_str(), At("hard").c_str()), 0);
	ASSERT_EQ(mkdir(At("sub").c_str(), 0777), 0);
	for (const std::string &destination :
	     {At("source"), At("link"), At("hard"), At("sub/../source")}) {
		EXPECT_EQ(CopyFileBytes(At("source").c_str(), destination.c_str()), 1)
		    << destination;
		// Opening the destination for writing would empty the source before a byte was read, so
		// the content is checked as well as the result.
		EXPECT_EQ(ReadFile(At("source")), data) << destination;

		std::FILE *stream = std::fopen(At("source").c_str(), "rb");
		ASSERT_NE(stream, nullptr);
		// Asks for 5 of the 14 bytes: a copy that went ahead would leave the source cut short.
		EXPECT_EQ(CopyHandleToFile(stream, destination.c_str(), 5), 1) << destination;
		(void)std::fclose(stream);
		EXPECT_EQ(ReadFile(At("source")), data) << destination;
	}
	// A different, longer file is still replaced whole.
	WriteFile(At("other"), "a much longer text than the source holds");
	EXPECT_EQ(CopyFileBytes(At("source").c_str(), At("other").c_str()), 0);
	EXPECT_EQ(ReadFile(At("other")), data);
}

TEST_F(Files, FindFirstYieldsMatchingRegularFilesOnly)
{
	WriteFile(At("a.txt"), "a");
	WriteFile(At("b.txt"), "b");
	WriteFile(At("c.dat"), "c");
	// A directory whose name fits the pattern, which the scan must pass over.
	Q_createdir(At("c.txt").c_str());
	EXPECT_EQ(Q_createdir(At("c.txt").c_str()), 0) << "an existing directory is fine";

	// A set, since a directory is read in no particular order.
	std::set<std::string> found;
	for (const char *name = FindFirst((root + "/").c_str(), "*.txt"); name != nullptr;
	     name = FindNextMatch())
		found.insert(name);
	// Needed even after the scan has run out: a second FindFirst without it ends the program, as
	// the child below shows.
	FindClose();
	EXPECT_EQ(found, (std::set<std::string>{"a.txt", "b.txt"}));
	EXPECT_EQ(FindFirst(At("none").c_str(), "*"), nullptr);
	EXPECT_EQ(FindNextMatch(), nullptr) << "no scan is open";

	Outcome twice = RunInChild([&] {
		FindFirst(root.c_str(), "*");
		FindFirst(root.c_str(), "*");
	});
	EXPECT_EQ(twice.output, "*** ERROR: ***\nFindFirst without FindClose\n\n");
	EXPECT_EQ(twice.status, 1);
}

TEST_F(Files, FindFirstStopsAtAPathTooLongForItsBuffer)
{
	// Each name fits a directory entry; together they pass 255 bytes.
	std::string directory = At(std::string(200, 'd'));
	Q_createdir(directory.c_str());
	WriteFile(directory + "/" + std::string(60, 'f'), "f");
	Outcome outcome = RunInChild([&] { (void)FindFirst(directory.c_str(), "*"); });
	EXPECT_EQ(outcome.output.rfind("*** ERROR: ***\nPath too long while scanning ", 0), 0u)
	    << outcome.output;
	EXPECT_EQ(outcome.status, 1);
}

TEST_F(Files, FindFirstTakesAPathThatFillsItsBufferButForTheTerminator)
{
	// The buffer holds 256 bytes: a path of 255 is the longest whole one.
	const struct {
		std::size_t length; // of the directory, the slash and the name
		std::string output;
		int status;
	} cases[] = {{255, "found", 0}, {256, "*** ERROR: ***\nPath too long while scanning ", 1}};
	for (const auto &c : cases) {
		// The length in the name gives each case a directory of its own, so the scan finds one
		// file.
		std::string directory = At(std::string(100, 'd') + std::to_string(c.length));
		Q_createdir(directory.c_str());
		// The name fills what the directory and the slash leave: with a directory path of 120
		// bytes, a total of 255 takes 134.
		WriteFile(directory + "/" + std::string(c.length - directory.size() - 1, 'f'), "f");
		Outcome outcome = RunInChild([&] {
			if (FindFirst(directory.c_str(), "*") != nullptr)
				std::printf("found");
		});
		EXPECT_EQ(outcome.output.substr(0, c.output.size()), c.output) << c.length;
		EXPECT_EQ(outcome.status, c.status) << c.length;
	}
}

TEST_F(Files, CurrentDirectoryWithOrWithoutSlash)
{
	Outcome outcome = RunInChild([] {
		char buffer[256];
		if (chdir("/tmp") != 0)
			std::exit(2);
		Q_getwd(buffer, sizeof(buffer), true);
		std::printf("%s|", buffer);
		Q_getwd(buffer, sizeof(buffer), false);
		std::printf("%s|", buffer);
		if (chdir("/") != 0)
			std::exit(2);
		// The root already ends in a slash, so none is added.
		Q_getwd(buffer, sizeof(buffer), true);
		std::printf("%s", buffer);
	});
	EXPECT_EQ(outcome.output, "/tmp/|/tmp|/");

	Outcome full = RunInChild([] {
		// Room for the four characters of "/tmp" and the terminator, and nothing more.
		char buffer[5];
		if (chdir("/tmp") != 0)
			std::exit(2);
		Q_getwd(buffer, sizeof(buffer), true);
	});
	// "/tmp" fills the buffer; the slash does not fit. The line number is the call's.
	EXPECT_EQ(full.output.rfind("*** ERROR: ***\nQ_getwd: ", 0), 0u) << full.output;
	EXPECT_NE(full.output.find(": string buffer overflow!\n\n"), std::string::npos);
	EXPECT_EQ(full.status, 1);
}

TEST_F(Files, OpenAndRenameErrors)
{
	Outcome outcome = RunInChild([&] { OpenReadOrDie(At("none").c_str()); });
	EXPECT_EQ(outcome.output, "*** ERROR: ***\nError opening " + At("none") +
	                              ": No such file or directory\n\n");
	WriteFile(At("old"), "x");
	EXPECT_EQ(Q_renamefile(At("old").c_str(), At("new").c_str()), 0);
	EXPECT_EQ(Q_removefile(At("new").c_str()), 0);
	// The rename left nothing under the old name and the first removal took the new one, so this
	// has nothing to remove.
	EXPECT_EQ(Q_removefile(At("new").c_str()), -1);
	Q_createdir(At("dir").c_str());
	EXPECT_EQ(Q_removedir(At("dir").c_str()), 0);

	Outcome short_read = RunInChild([&] {
		WriteFile(At("two"), "ab");
		std::FILE *stream = OpenReadOrDie(At("two").c_str());
		char buffer[4];
		// The buffer has room for 3 bytes but the file holds 2, so it is the short read that ends
		// the program.
		ReadOrDie(stream, buffer, 3);
	});
	EXPECT_EQ(short_read.output, "*** ERROR: ***\nFile read failure\n\n");
}
