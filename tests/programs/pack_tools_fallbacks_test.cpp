// bagextract and bagpack where the kernel or the file system lacks a call
// they use (renameat2's no-replace, hard links, unnamed files), and where a
// call fails as no test could make it fail: by fault injection, with
// nothing in the programs built for it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fault_injection.h"
#include "pack_writer.h"
#include "temp_dir.h"

namespace
{

class PackFallbacks : public ::testing::Test
{
      protected:
	std::string root = MakeTempDir();
	std::string archive = root + "/test.pak";
	std::string out = root + "/out";
	std::string errors;
	void SetUp() override
	{
		std::string why = NoFaultInjection();
		if (!why.empty())
			GTEST_SKIP() << why;
		WriteFile(archive, BuildPack({{"a", "first"}, {"d/b", std::string(200000, 'b')}}));
	}
	void TearDown() override
	{
		RemoveTree(root);
	}
};

TEST_F(PackFallbacks, MembersAreCommittedWithoutSomeCallsAndNeverOverAFile)
{
	const std::vector<std::string> extract = {"-q", "-C", out, archive};
	// Where files with no name are refused: the first attempt, after which
	// the run makes none.
	const std::string no_unnamed =
	    "openat:error=EOPNOTSUPP:when=" +
	    std::to_string(NthCall("openat", "O_TMPFILE", BAGEXTRACT_PATH, extract));
	RemoveTree(out);
	const std::set<std::string> whole = {"a", "d/", "d/b"};
	const std::set<std::string> none = {"d/"};
	const struct {
		const char *file_system;
		bool unnamed; // whether it has files with no name
		std::vector<std::string> injections;
		const char *problem; // how each member is skipped, after its name
	} cases[] = {
	    {"no files with no name", false, {}, nullptr},
	    {"links refused (or no /proc)", true, {"linkat:error=EPERM"}, nullptr},
	    {"no renameat2", false, {"renameat2:error=ENOSYS"}, nullptr},
	    {"renameat2 without its flags, no hard links",
	     false,
	     {"renameat2:error=EINVAL", "linkat:error=EPERM"},
	     nullptr},
	    {"no renameat2, links refused",
	     true,
	     {"renameat2:error=ENOSYS", "linkat:error=EOPNOTSUPP"},
	     nullptr},
	    // FAT and Android's shared storage: a mode cannot be given, which
	    // loses nothing, and no link is made.
	    {"no modes", false, {"fchmod:error=ENOSYS"}, nullptr},
	    {"no modes, no renameat2 flags, no hard links",
	     false,
	     {"fchmod:error=EPERM", "renameat2:error=EINVAL", "linkat:error=EPERM"},
	     nullptr},
	    {"a mode refused for another reason",
	     false,
	     {"fchmod:error=EIO"},
	     ": write failed: Input/output error"},
	    {"a file at the name when the link comes",
	     true,
	     {"linkat:error=EEXIST"},
	     ": already exists (-f replaces it)"},
	    {"a file at the name when the no-replace rename comes",
	     false,
	     {"renameat2:error=EEXIST"},
	     ": already exists (-f replaces it)"},
	    {"a file at the name when the link of a temporary name comes",
	     false,
	     {"renameat2:error=ENOSYS", "linkat:error=EEXIST"},
	     ": already exists (-f replaces it)"},
	    {"a link that fails for another reason",
	     false,
	     {"renameat2:error=ENOSYS", "linkat:error=EIO"},
	     ": cannot put it in place: Input/output error"},
	    {"a rename over the claimed name that fails",
	     true,
	     {"renameat2:error=ENOSYS", "linkat:error=EPERM", "renameat:error=EIO"},
	     ": cannot put it in place: Input/output error"},
	};
	for (const auto &c : cases) {
		RemoveTree(out);
		std::vector<std::string> injections = c.injections;
		if (!c.unnamed)
			injections.push_back(no_unnamed);
		Outcome outcome = RunInjected(injections, BAGEXTRACT_PATH, extract, &errors);
		EXPECT_EQ(outcome.status, c.problem == nullptr ? 0 : 1) << c.file_system << "\n"
		                                                        << errors;
		EXPECT_EQ(PathsBelow(out), c.problem == nullptr ? whole : none) << c.file_system;
		if (c.problem == nullptr) {
			EXPECT_EQ(errors, "")
			    << c.file_system << ": no word of what cannot be kept";
			EXPECT_EQ(ReadFile(out + "/a"), "first") << c.file_system;
			EXPECT_TRUE(ReadFile(out + "/d/b") == std::string(200000, 'b'))
			    << c.file_system;
			continue;
		}
		for (const char *name : {"a", "d/b"})
			EXPECT_NE(errors.find(std::string("Skipped ") + name + c.problem),
			          std::string::npos)
			    << c.file_system << "\n"
			    << errors;
	}
}

TEST_F(PackFallbacks, AFileAtTheNameWhenItIsClaimedIsKept)
{
	// Links refused and no renameat2: the final name is claimed by making
	// it exclusively, which finds a file there for the first member.
	const std::vector<std::string> extract = {"-q", "-C", out, archive};
	std::vector<std::string> injections = {"renameat2:error=ENOSYS", "linkat:error=EPERM"};
	int nth = NthCall("openat", "\"a\", O_WRONLY|O_CREAT|O_EXCL", BAGEXTRACT_PATH, extract, "",
	                  injections);
	ASSERT_GT(nth, 0);
	RemoveTree(out);
	injections.push_back("openat:error=EEXIST:when=" + std::to_string(nth));
	Outcome outcome = RunInjected(injections, BAGEXTRACT_PATH, extract, &errors);
	EXPECT_EQ(errors, "Skipped a: already exists (-f replaces it)\n"
	                  "Not everything asked for was extracted: 1 problem.\n");
	EXPECT_EQ(outcome.status, 1);
	EXPECT_EQ(PathsBelow(out), (std::set<std::string>{"d/", "d/b"}))
	    << "no temporary name left";
}

TEST_F(PackFallbacks, AnAccessListThatCannotBeKeptKeepsTheOldFile)
{
	// The old file's list cannot be read, or one the directory gave the new
	// file cannot be taken off (the old file has none): the old file stays.
	for (const char *injection : {"fgetxattr:error=EIO", "fremovexattr:error=EIO"}) {
		RemoveTree(out);
		std::filesystem::create_directories(out);
		WriteFile(out + "/a", "old");
		Outcome outcome = RunInjected({injection}, BAGEXTRACT_PATH,
		                              {"-q", "-f", "-C", out, archive, "a"}, &errors);
		EXPECT_EQ(errors, "Skipped a: cannot give it the access list of the file it "
		                  "replaces: Input/output error\n"
		                  "Not everything asked for was extracted: 1 problem.\n")
		    << injection;
		EXPECT_EQ(outcome.status, 1) << injection;
		EXPECT_EQ(ReadFile(out + "/a"), "old") << injection;
		EXPECT_EQ(PathsBelow(out), std::set<std::string>{"a"}) << injection;
	}
}

TEST_F(PackFallbacks, ASignalAtTheRenameOverAClaimedNameLeavesNothing)
{
	// Links refused: after the file with no name, a temporary name, and
	// without renameat2 a claimed final name.
	Outcome outcome = RunInjected(
	    {"renameat2:error=ENOSYS", "linkat:error=EPERM", "renameat:error=EIO:signal=SIGTERM"},
	    BAGEXTRACT_PATH, {"-q", "-C", out, archive}, &errors);
	EXPECT_EQ(outcome.status, 128 + SIGTERM) << errors;
	EXPECT_TRUE(PathsBelow(out).empty()) << "neither the temporary file nor the claimed name";
}

TEST_F(PackFallbacks, AFailedCloseOfAWrittenFileLeavesWhatWasThere)
{
	// The close of the file written, the one call where some file systems
	// report that a write failed: before the rename of a temporary name,
	// and after the link of a file with no name, which then goes again. A
	// replacement is written with no name too, and closed once linked at a
	// temporary name; where there are no files with no name it is written
	// under that name.
	std::filesystem::create_directory(root + "/tree");
	WriteFile(root + "/tree/a", "new");
	const std::string old_archive = BuildPack({{"x", "old"}});
	const struct {
		const char *program;
		std::vector<std::string> arguments;
		bool named;         // run where there are no files with no name
		const char *closed; // what the trace shows of the file closed
		std::string path;   // a file the run would write
		std::string old;    // and what it holds before: nothing when missing
		const char *said;
	} cases[] = {
	    {BAGEXTRACT_PATH,
	     {"-q", "-f", "-C", out, archive},
	     false,
	     "(deleted)",
	     out + "/a",
	     "old",
	     "Skipped a: write failed: Input/output error"},
	    {BAGEXTRACT_PATH,
	     {"-q", "-f", "-C", out, archive},
	     true,
	     ".bagtmp.",
	     out + "/a",
	     "old",
	     "Skipped a: write failed: Input/output error"},
	    {BAGEXTRACT_PATH,
	     {"-q", "-C", out, archive},
	     false,
	     "(deleted)",
	     out + "/a",
	     "",
	     "Skipped a: write failed: Input/output error"},
	    {BAGPACK_PATH,
	     {"-f", root + "/old.pak", root + "/tree"},
	     false,
	     "(deleted)",
	     root + "/old.pak",
	     old_archive,
	     "Unable to write"},
	    {BAGPACK_PATH,
	     {"-f", root + "/old.pak", root + "/tree"},
	     true,
	     ".bagtmp.",
	     root + "/old.pak",
	     old_archive,
	     "Unable to write"},
	    {BAGPACK_PATH,
	     {root + "/new.pak", root + "/tree"},
	     false,
	     "(deleted)",
	     root + "/new.pak",
	     "",
	     "Unable to write"},
	};
	for (const auto &c : cases) {
		// The same start for the run that finds the close and the one
		// that makes it fail.
		auto start = [&] {
			RemoveTree(out);
			std::filesystem::create_directory(out);
			std::filesystem::remove(c.path);
			if (!c.old.empty())
				WriteFile(c.path, c.old);
		};
		start();
		std::vector<std::string> injections;
		if (c.named)
			injections.push_back(
			    "openat:error=EOPNOTSUPP:when=" +
			    std::to_string(NthCall("openat", "O_TMPFILE", c.program, c.arguments)));
		start();
		int nth = NthCall("close", c.closed, c.program, c.arguments, "", injections);
		ASSERT_GT(nth, 0) << c.program << " " << c.closed;
		start();
		injections.push_back("close:error=EIO:when=" + std::to_string(nth));
		Outcome outcome = RunInjected(injections, c.program, c.arguments, &errors);
		EXPECT_EQ(outcome.status, 1) << c.program << "\n" << errors;
		EXPECT_NE(errors.find(c.said), std::string::npos) << c.program << "\n" << errors;
		if (c.old.empty())
			EXPECT_FALSE(std::filesystem::exists(c.path)) << c.program << " " << nth;
		else
			EXPECT_TRUE(ReadFile(c.path) == c.old) << c.program << " " << nth;
		for (const auto &path : PathsBelow(std::filesystem::path(c.path).parent_path()))
			EXPECT_EQ(path.find(".bagtmp."), std::string::npos)
			    << c.program << ": " << path;
	}
}

TEST_F(PackFallbacks, APipedArchiveIsKeptInANamedFileWhereUnnamedOnesAreMissing)
{
	std::string temporary = root + "/tmp";
	std::filesystem::create_directory(temporary);
	const char *was = std::getenv("TMPDIR");
	std::string kept = was != nullptr ? was : "";
	(void)setenv("TMPDIR", temporary.c_str(), 1);
	int nth = NthCall("openat", "O_TMPFILE", BAGEXTRACT_PATH, {"-t", "-"}, archive);
	std::string trace;
	Outcome outcome =
	    RunInjected({"openat:error=EOPNOTSUPP:when=" + std::to_string(nth)}, BAGEXTRACT_PATH,
	                {"-t", "-"}, &errors, archive, "openat,unlink", &trace);
	if (was != nullptr)
		(void)setenv("TMPDIR", kept.c_str(), 1);
	else
		(void)unsetenv("TMPDIR");
	ASSERT_GT(nth, 0);
	EXPECT_EQ(outcome.status, 0) << errors;
	EXPECT_NE(outcome.output.find("2 can be extracted"), std::string::npos) << outcome.output;
	// Made in the temporary directory, private and exclusively, and
	// unlinked at once.
	std::size_t made = trace.find(", \"" + temporary + "/.zqtemp.");
	ASSERT_NE(made, std::string::npos) << trace;
	std::string line = trace.substr(made, trace.find('\n', made) - made);
	EXPECT_NE(line.find("O_RDWR|O_CREAT|O_EXCL|O_CLOEXEC, 0600)"), std::string::npos) << line;
	EXPECT_NE(trace.find("unlink(\"" + temporary + "/.zqtemp.", made), std::string::npos)
	    << trace;
	EXPECT_TRUE(std::filesystem::is_empty(temporary));
}

TEST_F(PackFallbacks, ANewFileUnderATemporaryNameGetsTheModeTheUmaskLeaves)
{
	// Where files with no name are refused, a new file is made private
	// under a temporary name and given its mode before it is put in place.
	std::string tree = root + "/tree";
	std::filesystem::create_directory(tree);
	WriteFile(tree + "/a.cfg", "a");
	std::string packed = root + "/new.pak";
	const struct {
		const char *program;
		std::vector<std::string> arguments;
		std::string made;
	} cases[] = {
	    {BAGEXTRACT_PATH, {"-q", "-C", out, archive}, out + "/d/b"},
	    {BAGPACK_PATH, {packed, tree}, packed},
	};
	for (const auto &c : cases) {
		int nth = NthCall("openat", "O_TMPFILE", c.program, c.arguments);
		RemoveTree(out);
		(void)unlink(packed.c_str());
		ASSERT_GT(nth, 0) << c.program;
		mode_t mask = umask(027);
		Outcome outcome =
		    RunInjected({"openat:error=EOPNOTSUPP:when=" + std::to_string(nth)}, c.program,
		                c.arguments, &errors);
		(void)umask(mask);
		EXPECT_EQ(outcome.status, 0) << c.program << "\n" << errors;
		struct stat info;
		ASSERT_EQ(stat(c.made.c_str(), &info), 0) << c.made;
		EXPECT_EQ(info.st_mode & 07777, 0640u) << c.made;
	}
}

} // namespace
