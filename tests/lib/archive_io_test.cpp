#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "directory_fixture.h"
#include "process.h"
#include "temp_dir.h"
#include "util.h"

using BagFiles = DirectoryTest;

TEST_F(BagFiles, WalkCreatesDirectoriesAndFollowsNoLink)
{
	std::size_t failed = 99;
	int made = OpenDirectoryBeneath(directory, "a/b/c", 5, true, &failed);
	ASSERT_NE(made, -1);
	(void)close(made);
	EXPECT_TRUE(std::filesystem::is_directory(At("a/b/c")));
	int only_part = OpenDirectoryBeneath(directory, "a/b/c/ignored", 3, false, &failed);
	ASSERT_NE(only_part, -1) << "only the first `length` bytes count";
	(void)close(only_part);

	ASSERT_EQ(mkdir(At("elsewhere").c_str(), 0777), 0);
	ASSERT_EQ(symlink(At("elsewhere").c_str(), At("a/link").c_str()), 0);
	WriteFile(At("a/file"), "x");
	struct Case {
		const char *path;
		int error;
		std::size_t failed; // length of the prefix that could not be opened
	};
	const Case cases[] = {
	    {"a/link", ELOOP, 6},        // a link is refused, to a directory too
	    {"a/link/deeper", ELOOP, 6}, // even with more to create beyond it
	    {"a/file/x", ENOTDIR, 6},    // a file on the way
	    {"a/../a", EINVAL, 4},       // ".." never goes up
	    {"a//b", EINVAL, 2},         // nor does an empty component stay put
	    {"missing/x", ENOENT, 7},    // nothing is created unless asked
	};
	for (const Case &c : cases) {
		bool create = c.error != ENOENT;
		int opened =
		    OpenDirectoryBeneath(directory, c.path, std::strlen(c.path), create, &failed);
		EXPECT_EQ(opened, -1) << c.path;
		EXPECT_EQ(errno, c.error) << c.path;
		EXPECT_EQ(failed, c.failed) << c.path;
	}
	EXPECT_TRUE(std::filesystem::is_empty(At("elsewhere"))) << "nothing made through the link";
	EXPECT_FALSE(std::filesystem::exists(At("missing")));

	// A starting point that is no directory fails before any component:
	// none of the path is to blame.
	int file = open(At("a/file").c_str(), O_RDONLY | O_CLOEXEC);
	ASSERT_NE(file, -1);
	for (int start : {file, -1}) {
		failed = 99;
		EXPECT_EQ(OpenDirectoryBeneath(start, "a/b", 3, false, &failed), -1) << start;
		EXPECT_EQ(failed, 0u) << start;
	}
	(void)close(file);
}

// Bytes that do not repeat within a page, nor from one page to the next,
// so that a copy from the wrong place shows.
static std::string Patterned(std::size_t size)
{
	std::string data(size, '\0');
	for (std::size_t i = 0; i < data.size(); i++)
		data[i] = static_cast<char>(i * 31 + i / 4099);
	return data;
}

TEST_F(BagFiles, CopyRangeInTheKernelOrThroughABuffer)
{
	const std::string data = Patterned(300000);
	WriteFile(At("source"), data);
	int in = open(At("source").c_str(), O_RDONLY);
	ASSERT_NE(in, -1);

	// Between regular files the kernel may copy; the output position moves on.
	int out = open(At("copy").c_str(), O_WRONLY | O_CREAT, 0666);
	ASSERT_EQ(write(out, "head", 4), 4);
	EXPECT_EQ(CopyFileRange(in, 1000, out, 200000), 0);
	EXPECT_EQ(CopyFileRange(in, 0, out, 0), 0);
	EXPECT_EQ(CopyFileRange(in, 299999, out, 1), 0);
	(void)close(out);
	EXPECT_TRUE(ReadFile(At("copy")) ==
	            "head" + data.substr(1000, 200000) + data.substr(299999));

	// Into a pipe the kernel refuses, so the buffered copy does it all (less
	// than a pipe holds, so the child never waits for the reader).
	int pipe_ends[2];
	ASSERT_EQ(pipe(pipe_ends), 0);
	Outcome piped = RunInChild([&] {
		(void)close(pipe_ends[0]);
		std::exit(CopyFileRange(in, 5, pipe_ends[1], 60000) == 0 ? 0 : 3);
	});
	(void)close(pipe_ends[1]);
	std::string received;
	char buffer[65536];
	for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof(buffer))) > 0;)
		received.append(buffer, static_cast<std::size_t>(n));
	(void)close(pipe_ends[0]);
	EXPECT_EQ(piped.status, 0);
	EXPECT_TRUE(received == data.substr(5, 60000)) << received.size() << " bytes";

	// A source that ends early is an error, whichever way it was copied.
	out = open(At("short").c_str(), O_WRONLY | O_CREAT, 0666);
	EXPECT_EQ(CopyFileRange(in, 299000, out, 2000), -1);
	EXPECT_EQ(errno, ENODATA);
	(void)close(out);
	(void)close(in);
}

TEST_F(BagFiles, CopyRangeOfMegabytesWhereverTheOffsetsLieInAPage)
{
	const std::string data = Patterned(std::size_t{7} << 20 | 4321);
	WriteFile(At("source"), data);
	int in = open(At("source").c_str(), O_RDONLY);
	ASSERT_NE(in, -1);
	// Offsets a page apart and not: the output is at 4 after "head".
	int out = open(At("copy").c_str(), O_WRONLY | O_CREAT, 0666);
	ASSERT_EQ(write(out, "head", 4), 4);
	const std::int64_t from[] = {4100, 1000, 3},
	                   length[] = {std::int64_t{3} << 20, 1 << 20, 2500000};
	std::string expected = "head";
	for (int i = 0; i < 3; i++) {
		EXPECT_EQ(CopyFileRange(in, from[i], out, length[i]), 0) << from[i];
		expected += data.substr(static_cast<std::size_t>(from[i]),
		                        static_cast<std::size_t>(length[i]));
	}
	(void)close(out);
	EXPECT_TRUE(ReadFile(At("copy")) == expected);
	out = open(At("short").c_str(), O_WRONLY | O_CREAT, 0666);
	EXPECT_EQ(CopyFileRange(in, static_cast<std::int64_t>(data.size()) - (1 << 20) - 10, out,
	                        2 << 20),
	          -1);
	EXPECT_EQ(errno, ENODATA);
	(void)close(out);
	(void)close(in);
}
