// bagextract and bagpack under limits, signals and odd files: a write that
// fails, a signal ignored at start, names like their own temporary files,
// files that must keep what they had.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "pack_writer.h"
#include "process.h"
#include "temp_dir.h"
#include "util.h"

namespace
{

std::string Written(const std::string &name, int length)
{
	char line[256];
	(void)std::snprintf(line, sizeof(line), "%-56s%10d\n", name.c_str(), length);
	return line;
}

// A limit on the size of files the program writes; SIGXFSZ is left at its
// default, which would end the program unless it sees to it.
void LimitFileSize()
{
	rlimit limit{102400, 102400};
	(void)setrlimit(RLIMIT_FSIZE, &limit);
}

// The group a replaced file is given first, to see that it stays.
gid_t OtherGroup()
{
	return getuid() == 0 ? 4321 : getgid();
}

class PackFaults : public ::testing::Test
{
      protected:
	std::string root = MakeTempDir();
	std::string archive = root + "/test.pak";
	std::string out = root + "/out";
	std::string tree = root + "/tree";
	// What the last program run through Run wrote on standard error.
	std::string scratch = MakeTempDir();
	std::string errors;
	void TearDown() override
	{
		RemoveTree(root);
		RemoveTree(scratch);
	}
	// Every path below `base`, directories with a final slash.
	static std::set<std::string> Tree(const std::string &base)
	{
		std::set<std::string> paths;
		for (const auto &entry : std::filesystem::recursive_directory_iterator(base))
			paths.insert(entry.path().string().substr(base.size() + 1) +
			             (entry.is_directory() ? "/" : ""));
		return paths;
	}
	static void MakeTree(const std::string &base,
	                     const std::vector<std::pair<std::string, std::string>> &files)
	{
		for (const auto &[name, data] : files) {
			std::filesystem::create_directories(
			    std::filesystem::path(base + "/" + name).parent_path());
			WriteFile(base + "/" + name, data);
		}
	}
	Outcome Run(const std::string &path, const std::vector<std::string> &arguments,
	            const std::function<void()> &prepare = nullptr)
	{
		std::string errors_path = scratch + "/errors";
		Child child = StartPrepared(path, arguments, [&] {
			int file = open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
			(void)dup2(file, 2);
			if (prepare)
				prepare();
		});
		Outcome outcome = FinishProgram(child);
		errors = ReadFile(errors_path);
		return outcome;
	}
};

TEST_F(PackFaults, ExtractingPastAFileSizeLimitIsAWriteError)
{
	WriteFile(archive,
	          BuildPack({{"big.bin", std::string(300000, 'b')}, {"small.cfg", "small"}}));
	Outcome outcome = Run(BAGEXTRACT_PATH, {"-C", out, archive}, LimitFileSize);
	EXPECT_EQ(outcome.output,
	          Written("small.cfg", 5) + "Extracted 1 file, 5 bytes, into " + out + "\n");
	EXPECT_EQ(errors, "Skipped big.bin: write failed: File too large\n"
	                  "Not everything asked for was extracted: 1 problem.\n");
	EXPECT_EQ(outcome.status, 1);
	EXPECT_EQ(Tree(out), std::set<std::string>{"small.cfg"}) << "no temporary file left";
}

TEST_F(PackFaults, PackingPastAFileSizeLimitKeepsTheOldArchive)
{
	MakeTree(tree, {{"big.bin", std::string(300000, 'b')}});
	std::string old = BuildPack({{"old.cfg", "old"}});
	WriteFile(archive, old);
	Outcome outcome = Run(BAGPACK_PATH, {"-f", archive, tree}, LimitFileSize);
	EXPECT_EQ(errors, "*** ERROR: ***\nUnable to copy " + tree + "/big.bin into " + archive +
	                      ": File too large\n\n");
	EXPECT_EQ(outcome.status, 1);
	EXPECT_TRUE(ReadFile(archive) == old);
	EXPECT_EQ(Tree(root), (std::set<std::string>{"test.pak", "tree/", "tree/big.bin"}));
}

TEST_F(PackFaults, ASignalIgnoredAtStartDoesNotEndExtraction)
{
	// More lines than a pipe holds: the program waits on its output, alive,
	// until the test reads it, so the signal surely comes during the run.
	std::vector<PackMember> members;
	members.reserve(2000);
	for (int i = 0; i < 2000; i++)
		members.push_back({std::to_string(10000 + i), "x"});
	WriteFile(archive, BuildPack(members));
	const struct {
		int signal_number;
		bool ignored;
		int status;
	} cases[] = {{SIGHUP, true, 0}, {SIGINT, true, 0}, {SIGUSR1, false, 128 + SIGUSR1}};
	for (const auto &c : cases) {
		RemoveTree(out);
		Child child = StartPrepared(BAGEXTRACT_PATH, {"-C", out, archive}, [&] {
			if (c.ignored)
				(void)signal(c.signal_number, SIG_IGN);
		});
		int waiting = 0;
		for (int tries = 0; tries < 1000 && waiting == 0; tries++) {
			usleep(10000);
			ASSERT_EQ(ioctl(child.output, FIONREAD, &waiting), 0);
		}
		ASSERT_GT(waiting, 0);
		ASSERT_EQ(kill(child.pid, c.signal_number), 0);
		Outcome outcome = FinishProgram(child);
		EXPECT_EQ(outcome.status, c.status) << c.signal_number;
		std::set<std::string> written = Tree(out);
		if (c.ignored) {
			EXPECT_EQ(written.size(), 2000u) << c.signal_number;
		}
		for (const std::string &name : written)
			EXPECT_EQ(name[0], '1') << name << " left after signal " << c.signal_number;
	}
}

TEST_F(PackFaults, MembersNamedLikeTheirTemporaryFilesExtract)
{
	// Made in the child, which knows the process number the program will have.
	Outcome outcome = Run(BAGEXTRACT_PATH, {"-C", out, archive}, [&] {
		std::string prefix = ".bagtmp." + std::to_string(getpid()) + ".";
		WriteFile(archive, BuildPack({{prefix + "0", "first"}, {prefix + "2", "second"}}));
	});
	ASSERT_EQ(outcome.status, 0) << outcome.output;
	std::set<std::string> names = Tree(out);
	ASSERT_EQ(names.size(), 2u);
	std::string first = *names.begin();
	std::string second = *names.rbegin();
	EXPECT_EQ(outcome.output, Written(first, 5) + Written(second, 6) +
	                              "Extracted 2 files, 11 bytes, into " + out + "\n");
	EXPECT_EQ(ReadFile(out + "/" + first), "first");
	EXPECT_EQ(ReadFile(out + "/" + second), "second");
}

TEST_F(PackFaults, MembersOfEqualLengthDirectoriesLandInTheirOwn)
{
	WriteFile(archive, BuildPack({{"cfg1/a", "1"}, {"cfg2/b", "2"}, {"cfg1/c", "3"}}));
	Outcome outcome = RunProgram(BAGEXTRACT_PATH, {"-C", out, archive});
	EXPECT_EQ(outcome.status, 0) << outcome.output;
	EXPECT_EQ(Tree(out),
	          (std::set<std::string>{"cfg1/", "cfg1/a", "cfg1/c", "cfg2/", "cfg2/b"}));
}

TEST_F(PackFaults, TwoPatternsMatchingOneMemberAreBothUsed)
{
	WriteFile(archive, BuildPack({{"autoexec.cfg", "x"}}));
	Outcome outcome = Run(BAGEXTRACT_PATH, {"-C", out, archive, "auto*", "*.cfg"});
	EXPECT_EQ(outcome.output,
	          Written("autoexec.cfg", 1) + "Extracted 1 file, 1 byte, into " + out + "\n");
	EXPECT_EQ(errors, "");
	EXPECT_EQ(outcome.status, 0);
}

TEST_F(PackFaults, AnUnwritableOutputFailsExtraction)
{
	WriteFile(archive, BuildPack({{"autoexec.cfg", "x"}}));
	EXPECT_EQ(RunProgramToFile(BAGEXTRACT_PATH, {"-C", out, archive}, "", "/dev/full"), 1);
	EXPECT_EQ(ReadFile(out + "/autoexec.cfg"), "x");
}

TEST_F(PackFaults, AReplacedMemberKeepsModeAndGroup)
{
	WriteFile(archive, BuildPack({{"server.cfg", "rcon_password new"}}));
	MakeTree(out, {{"server.cfg", "rcon_password old"}});
	ASSERT_EQ(chmod((out + "/server.cfg").c_str(), 0600), 0);
	ASSERT_EQ(chown((out + "/server.cfg").c_str(), static_cast<uid_t>(-1), OtherGroup()), 0);
	Outcome outcome = RunProgram(BAGEXTRACT_PATH, {"-f", "-C", out, archive});
	EXPECT_EQ(outcome.status, 0) << outcome.output;
	struct stat info;
	ASSERT_EQ(stat((out + "/server.cfg").c_str(), &info), 0);
	EXPECT_EQ(ReadFile(out + "/server.cfg"), "rcon_password new");
	EXPECT_EQ(info.st_mode & 07777, 0600u);
	EXPECT_EQ(info.st_gid, OtherGroup());
}

TEST_F(PackFaults, PackingLeavesOutLeftoverTemporaryFiles)
{
	MakeTree(tree, {{"a.cfg", "a"},
	                {".bagtmp.99.3", "cut short"},
	                {"sub/.bagtmp.1.20", "x"},
	                {"sub/.bagtmp.1.x", "kept"}});
	std::string notes = root + "/notes";
	Outcome outcome = Run(BAGPACK_PATH, {archive, tree}, [&] {
		int file = open(notes.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		(void)dup2(file, 2);
	});
	EXPECT_EQ(outcome.status, 0) << outcome.output;
	EXPECT_TRUE(ReadFile(archive) == BuildPack({{"a.cfg", "a"}, {"sub/.bagtmp.1.x", "kept"}}));
	// One note each, in the order the directories list them.
	std::set<std::string> lines;
	std::string text = ReadFile(notes);
	for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos;
	     at = end + 1)
		lines.insert(text.substr(at, end - at));
	const std::string reason = ": a temporary file left by a run that was cut short";
	EXPECT_EQ(lines,
	          (std::set<std::string>{"Left out " + tree + "/.bagtmp.99.3" + reason,
	                                 "Left out " + tree + "/sub/.bagtmp.1.20" + reason}));
	EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

TEST_F(PackFaults, ARebuiltArchiveKeepsModeAndGroup)
{
	MakeTree(tree, {{"a.cfg", "a"}});
	WriteFile(archive, BuildPack({{"old.cfg", "old"}}));
	ASSERT_EQ(chmod(archive.c_str(), 0640), 0);
	ASSERT_EQ(chown(archive.c_str(), static_cast<uid_t>(-1), OtherGroup()), 0);
	Outcome outcome = Run(BAGPACK_PATH, {"-f", archive, tree});
	EXPECT_EQ(outcome.status, 0) << outcome.output;
	struct stat info;
	ASSERT_EQ(stat(archive.c_str(), &info), 0);
	EXPECT_TRUE(ReadFile(archive) == BuildPack({{"a.cfg", "a"}}));
	EXPECT_EQ(info.st_mode & 07777, 0640u);
	EXPECT_EQ(info.st_gid, OtherGroup());
}

TEST_F(PackFaults, AnArchiveTheUserCannotReadIsStillSummedUp)
{
	if (getuid() == 0)
		GTEST_SKIP() << "the superuser reads a file whatever its mode";
	MakeTree(tree, {{"a.cfg", "a"}});
	Outcome outcome = Run(BAGPACK_PATH, {archive, tree}, [] { (void)umask(0477); });
	std::string entry = PackEntryBytes("a.cfg", 12, 1);
	unsigned crc =
	    CrcOfBlock(reinterpret_cast<const std::uint8_t *>(entry.data()), entry.size());
	EXPECT_EQ(outcome.output, "PAK file " + archive + ": 77 bytes, 1 files, header crc " +
	                              std::to_string(crc) + ".\n");
	EXPECT_EQ(outcome.status, 0);
	struct stat info;
	ASSERT_EQ(stat(archive.c_str(), &info), 0);
	EXPECT_EQ(info.st_mode & 0777, 0200u);
}

TEST_F(PackFaults, OnlyAFileWithAValidDirectoryCountsAsAnArchive)
{
	MakeTree(tree, {{"a.cfg", "a"}});
	const struct {
		std::string old;
		bool replaced;
	} cases[] = {
	    {"PACKING LIST\nsword\nshield\n", false},
	    {PackHeaderBytes(12, 64), false},              // directory past the end
	    {PackHeaderBytes(4, 0) + "padding", false},    // directory inside the header
	    {PackHeaderBytes(12, -64) + "padding", false}, // negative length
	    {"", true},
	    {PackHeaderBytes(12, 0), true},
	    {BuildPack({{"old.cfg", "old"}}), true},
	};
	for (const auto &c : cases) {
		WriteFile(archive, c.old);
		Outcome outcome = Run(BAGPACK_PATH, {"-f", archive, tree});
		if (c.replaced) {
			EXPECT_EQ(outcome.status, 0) << outcome.output;
			EXPECT_TRUE(ReadFile(archive) == BuildPack({{"a.cfg", "a"}}));
		} else {
			EXPECT_EQ(errors, "*** ERROR: ***\n" + archive +
			                      " exists and is not a PACK archive; it is left as "
			                      "it is (remove it first to use the name)\n\n");
			EXPECT_EQ(outcome.status, 1);
			EXPECT_TRUE(ReadFile(archive) == c.old);
		}
	}
}

TEST_F(PackFaults, OnlyAnotherNameInsideTheTreeStopsARebuild)
{
	MakeTree(tree, {{"a.cfg", "a"}});
	std::string inside = tree + "/out.pak";
	ASSERT_EQ(RunProgram(BAGPACK_PATH, {inside, tree}).status, 0);
	std::string first = ReadFile(inside);
	ASSERT_EQ(link(inside.c_str(), (root + "/elsewhere.pak").c_str()), 0);
	WriteFile(tree + "/b.cfg", "b");
	Outcome outcome = Run(BAGPACK_PATH, {"-f", inside, tree});
	EXPECT_EQ(outcome.status, 0) << outcome.output;
	EXPECT_TRUE(ReadFile(inside) == BuildPack({{"a.cfg", "a"}, {"b.cfg", "b"}}));
	EXPECT_TRUE(ReadFile(root + "/elsewhere.pak") == first);

	ASSERT_EQ(link(inside.c_str(), (tree + "/copy.pak").c_str()), 0);
	Outcome refused = Run(BAGPACK_PATH, {"-f", inside, tree});
	EXPECT_EQ(errors, "Cannot pack " + tree +
	                      "/copy.pak: the same file as the archive (a hard link to it)\n"
	                      "*** ERROR: ***\nNo archive written: 1 problem in " +
	                      tree + ".\n\n");
	EXPECT_EQ(refused.status, 1);
}

TEST_F(PackFaults, TheLargestArchiveIsAllowed)
{
	// Header, one entry and one file of this size make exactly the largest
	// archive; a file-size limit then stops the copy cheaply.
	const struct {
		std::int64_t size;
		std::string error;
	} cases[] = {
	    {2147483571, "Unable to copy " + tree + "/big into " + archive + ": File too large"},
	    {2147483572, "The files of " + tree +
	                     " make more than the 2147483647 bytes a PACK archive can hold."},
	};
	ASSERT_EQ(mkdir(tree.c_str(), 0777), 0);
	for (const auto &c : cases) {
		int file = open((tree + "/big").c_str(), O_WRONLY | O_CREAT, 0666);
		ASSERT_EQ(ftruncate(file, c.size), 0);
		(void)close(file);
		Outcome outcome = Run(BAGPACK_PATH, {archive, tree}, LimitFileSize);
		EXPECT_EQ(errors, "*** ERROR: ***\n" + c.error + "\n\n");
		EXPECT_EQ(outcome.status, 1);
	}
}

TEST_F(PackFaults, DepthIsNotLimitedByOpenFiles)
{
	// More members than open files allowed: none is kept open either.
	std::vector<std::pair<std::string, std::string>> files;
	files.reserve(100);
	for (int i = 0; i < 100; i++)
		files.emplace_back(std::to_string(1000 + i), "");
	MakeTree(tree, files);
	MakeTree(tree, {{"a.cfg", "a"}});
	std::string chain = tree;
	for (int level = 0; level < 1100; level++) {
		chain += "/d";
		ASSERT_EQ(mkdir(chain.c_str(), 0777), 0);
	}
	Outcome outcome = Run(BAGPACK_PATH, {archive, tree}, [] {
		rlimit limit{64, 64};
		(void)setrlimit(RLIMIT_NOFILE, &limit);
	});
	EXPECT_EQ(outcome.status, 0) << outcome.output;
	EXPECT_EQ(Run(BAGSCAN_PATH, {archive}, nullptr)
	              .output.rfind("PAK file " + archive + ": 6477 bytes, 101 files,", 0),
	          0u);
}

} // namespace
