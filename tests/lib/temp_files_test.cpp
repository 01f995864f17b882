#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "process.h"
#include "temp_dir.h"
#include "temp_files_seams.h"
#include "util.h"

namespace
{

// An access ACL as the kernel stores it: owner read and write, user 65534
// nothing, group and others read.
// clang-format off
const unsigned char DENYING_ACL[] = {
    2, 0, 0, 0,                               // the format's version
    1, 0, 6, 0, 255, 255, 255, 255,           // owner
    2, 0, 0, 0, 0xfe, 0xff, 0, 0,             // user 65534
    4, 0, 4, 0, 255, 255, 255, 255,           // group
    16, 0, 4, 0, 255, 255, 255, 255,          // mask
    32, 0, 4, 0, 255, 255, 255, 255};         // others
// clang-format on

class TempFiles : public ::testing::Test
{
      protected:
	std::string root = MakeTempDir();
	// Members are initialised in the order of declaration, so root has been made by the time it is
	// opened here. The temporary file functions take names relative to this descriptor.
	int directory = open(root.c_str(), O_RDONLY | O_DIRECTORY);
	void TearDown() override
	{
		(void)close(directory);
		RemoveTree(root);
	}
	std::string At(const std::string &name)
	{
		return root + "/" + name;
	}
	// Lists the whole directory, so that comparing with the expected set also catches a stray
	// temporary file.
	std::set<std::string> Names()
	{
		std::set<std::string> names;
		for (const auto &entry : std::filesystem::directory_iterator(root))
			names.insert(entry.path().filename().string());
		return names;
	}
	// The name CreateTempFile makes `ahead` attempts after its last one,
	// learned from a file made and discarded here.
	std::string NameAhead(unsigned ahead)
	{
		char temp[TEMP_NAME_SIZE];
		int file = CreateTempFile(directory, temp, sizeof(temp));
		EXPECT_NE(file, -1);
		(void)close(file);
		DiscardTempFile(directory, temp);
		std::string name = temp;
		std::size_t dot = name.rfind('.');
		// The name ends in a counter after its last dot: if the discarded file was .bagtmp.123.7,
		// then `ahead` 1 gives .bagtmp.123.8. Each call uses up an attempt itself.
		return name.substr(0, dot + 1) +
		       std::to_string(std::stoul(name.substr(dot + 1)) + ahead);
	}
};

TEST_F(TempFiles, AnExistingFileAtTheTemporaryNameIsNeitherOpenedNorRemoved)
{
	std::string taken = NameAhead(1);
	WriteFile(At(taken), "someone else's");
	char temp[TEMP_NAME_SIZE];
	// The name this call would take first exists already, so it has to move on to another one
	// instead of failing or opening the file.
	int file = CreateTempFile(directory, temp, sizeof(temp));
	ASSERT_NE(file, -1);
	EXPECT_NE(temp, taken);
	EXPECT_EQ(write(file, "new", 3), 3);
	(void)close(file);
	DiscardTempFile(directory, temp);
	EXPECT_EQ(ReadFile(At(taken)), "someone else's");
	EXPECT_EQ(Names(), std::set<std::string>{taken});
}

TEST_F(TempFiles, TheNameMustFitWithItsTerminator)
{
	char temp[TEMP_NAME_SIZE];
	std::string next = NameAhead(1);
	// The size has room for the characters but not for the terminator, one byte too few.
	EXPECT_EQ(CreateTempFile(directory, temp, next.size()), -1);
	EXPECT_EQ(errno, ENAMETOOLONG);
	// Predicted afresh, so that it does not matter whether the failed call used up an attempt.
	std::string after = NameAhead(1);
	int file = CreateTempFile(directory, temp, after.size() + 1);
	ASSERT_NE(file, -1);
	(void)close(file);
	EXPECT_EQ(temp, after);
	DiscardTempFile(directory, temp);
	EXPECT_TRUE(Names().empty());
}

TEST_F(TempFiles, TheFinalNameIsNeverTheTemporaryOne)
{
	std::string next = NameAhead(1);
	char temp[TEMP_NAME_SIZE];
	// Given the final name, CreateTempFile passes over the attempt that would produce it.
	// Otherwise the commit below, which must not replace a file, would collide with its own
	// temporary file.
	int file = CreateTempFile(directory, temp, sizeof(temp), next.c_str());
	ASSERT_NE(file, -1);
	(void)close(file);
	EXPECT_NE(temp, next);
	EXPECT_EQ(CommitTempFile(directory, temp, next.c_str(), false), 0);
	EXPECT_EQ(Names(), std::set<std::string>{next});
}

TEST_F(TempFiles, LeftoverNamesAreRecognised)
{
	// A leftover is the prefix, digits, a dot and digits, with nothing before or after and neither
	// number empty.
	const struct {
		const char *name;
		bool leftover;
	} cases[] = {
	    {".bagtmp.123.0", true}, {".bagtmp.4.56789", true}, {".bagtmp.123.", false},
	    {".bagtmp..0", false},   {".bagtmp.12a.0", false},  {".bagtmp.1.2.3", false},
	    {".bagtmp.1.2x", false}, {"x.bagtmp.1.2", false},   {".bagtmp.1_2", false},
	    {".bagtmp.", false},     {"bagtmp.1.2", false},
	};
	for (const auto &c : cases)
		EXPECT_EQ(IsTempFileName(c.name), c.leftover) << c.name;
	// And the names this process makes, after its process number.
	char temp[TEMP_NAME_SIZE];
	int file = CreateTempFile(directory, temp, sizeof(temp));
	ASSERT_NE(file, -1);
	(void)close(file);
	DiscardTempFile(directory, temp);
	EXPECT_TRUE(IsTempFileName(temp)) << temp;
	EXPECT_EQ(std::string(temp).rfind(".bagtmp." + std::to_string(getpid()) + ".", 0), 0u);
}

TEST_F(TempFiles, AReplacementKeepsModeAndGroup)
{
	// Root can give a file to an arbitrary group, so a number the new file would hardly have by
	// itself is used; other users are limited to their own group here.
	gid_t group = getuid() == 0 ? 4321 : getgid();
	// 0400 stands last, because without root a further round could not open the read-only files
	// for writing.
	for (mode_t mode : {0600, 0640, 0751, 0400}) {
		WriteFile(At("old"), "old");
		ASSERT_EQ(chmod(At("old").c_str(), mode), 0);
		ASSERT_EQ(chown(At("old").c_str(), static_cast<uid_t>(-1), group), 0);
		struct stat old;
		ASSERT_EQ(stat(At("old").c_str(), &old), 0);
		int file = open(At("new").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
		// Sets the mode regardless of the umask, so that the mode found below must come from
		// KeepFileAttributes.
		ASSERT_EQ(fchmod(file, 0666), 0);
		EXPECT_EQ(KeepFileAttributes(file, &old), 0);
		struct stat info;
		ASSERT_EQ(fstat(file, &info), 0);
		(void)close(file);
		// The mask drops the file type, which st_mode holds along with the permission bits.
		EXPECT_EQ(info.st_mode & 07777, mode);
		EXPECT_EQ(info.st_gid, group);
	}
}

// Commits through the fallbacks for file systems without renameat2's
// no-replace; the real calls come back after each test.
class CommitFallback : public TempFiles
{
      protected:
	void TearDown() override
	{
		// These pointers serve the whole process; left as they are, they would send later tests
		// through the fakes.
		commit_rename_no_replace = saved_no_replace;
		commit_link = saved_link;
		commit_rename = saved_rename;
		TempFiles::TearDown();
	}
	std::string Temp(const std::string &bytes)
	{
		char temp[TEMP_NAME_SIZE];
		int file = CreateTempFile(directory, temp, sizeof(temp));
		EXPECT_NE(file, -1);
		EXPECT_EQ(WriteAll(file, bytes.data(), bytes.size()), 0);
		(void)close(file);
		// Returned as a std::string, because the array ends with this function. The file is closed
		// already, as the commit works by name.
		return temp;
	}
	// Initialised while the fixture is constructed, before SetUp swaps the pointers, so these hold
	// the real calls.
	decltype(commit_rename_no_replace) saved_no_replace = commit_rename_no_replace;
	decltype(commit_link) saved_link = commit_link;
	decltype(commit_rename) saved_rename = commit_rename;
};

// A hard link, which fails on an existing name, then the temporary name
// removed.
class LinkedCommit : public CommitFallback
{
      protected:
	void SetUp() override
	{
		// ENOSYS is the error of a kernel without the call, and it makes CommitTempFile go on to
		// the hard link. A lambda without captures converts to a plain function pointer.
		commit_rename_no_replace = [](int, const char *, const char *) {
			errno = ENOSYS;
			return -1;
		};
	}
};

TEST_F(LinkedCommit, OneNameAndNoReplacement)
{
	std::string temp = Temp("first");
	EXPECT_EQ(CommitTempFile(directory, temp.c_str(), "member", false), 0);
	// After the link the file has two names; finding just "member" shows that the temporary one
	// was removed.
	EXPECT_EQ(Names(), std::set<std::string>{"member"});

	temp = Temp("second");
	EXPECT_EQ(CommitTempFile(directory, temp.c_str(), "member", false), -1);
	EXPECT_EQ(errno, EEXIST);
	EXPECT_EQ(ReadFile(At("member")), "first");
}

TEST_F(LinkedCommit, AnotherFailureOfTheLinkIsTheCommitsFailure)
{
	// Only the errors of a file system without hard links lead on to a
	// claimed name; any other ends the commit.
	commit_link = [](int, const char *, const char *) {
		errno = EIO;
		return -1;
	};
	std::string temp = Temp("data");
	EXPECT_EQ(CommitTempFile(directory, temp.c_str(), "member", false), -1);
	EXPECT_EQ(errno, EIO);
	EXPECT_EQ(Names(), std::set<std::string>{temp});
}

// File systems with neither renameat2's no-replace nor hard links: the
// final name is claimed empty, then renamed over.
class ClaimedCommit : public CommitFallback
{
      protected:
	void SetUp() override
	{
		commit_rename_no_replace = [](int, const char *, const char *) {
			errno = ENOSYS;
			return -1;
		};
		// EPERM is what link reports on a file system without hard links, so the commit is left
		// with claiming the name.
		commit_link = [](int, const char *, const char *) {
			errno = EPERM;
			return -1;
		};
	}
};

TEST_F(ClaimedCommit, WholeFilesAndNoReplacement)
{
	std::string bytes(300000, 'b');
	std::string temp = Temp(bytes);
	EXPECT_EQ(CommitTempFile(directory, temp.c_str(), "fresh", false), 0);
	// Compared inside EXPECT_TRUE, so that a failure does not print 300000 bytes.
	EXPECT_TRUE(ReadFile(At("fresh")) == bytes);

	temp = Temp("new");
	// Claiming the name fails because "fresh" exists, so nothing is renamed and the temporary file
	// is still there for the caller to discard.
	EXPECT_EQ(CommitTempFile(directory, temp.c_str(), "fresh", false), -1);
	EXPECT_EQ(errno, EEXIST);
	EXPECT_TRUE(ReadFile(At("fresh")) == bytes);
	EXPECT_EQ(Names(), (std::set<std::string>{"fresh", temp}));
}

TEST_F(ClaimedCommit, AFailedRenameGivesTheClaimedNameBack)
{
	// At this point "member" already exists as the empty claim, which has to be removed again when
	// the rename fails.
	commit_rename = [](int, const char *, const char *) {
		errno = EIO;
		return -1;
	};
	std::string temp = Temp("new");
	EXPECT_EQ(CommitTempFile(directory, temp.c_str(), "member", false), -1);
	// The error must be that of the rename, even though the claimed name is removed after it.
	EXPECT_EQ(errno, EIO);
	EXPECT_EQ(Names(), std::set<std::string>{temp}) << "the caller discards the temporary file";
}

TEST_F(ClaimedCommit, ASignalBeforeTheRenameLeavesNothing)
{
	Outcome outcome = RunInChild([&] {
		RemoveTempFilesOnSignal();
		// Raises the signal while the temporary file and the empty claim both exist, so both have
		// to be removed on the way out.
		commit_rename = [](int, const char *, const char *) {
			(void)raise(SIGTERM);
			return -1;
		};
		std::string temp = Temp("new");
		(void)CommitTempFile(directory, temp.c_str(), "member", false);
		// Reached if the signal did not end the child; status 4 then differs from the expected 128
		// + 15 = 143.
		std::exit(4);
	});
	EXPECT_EQ(outcome.status, 128 + SIGTERM);
	EXPECT_TRUE(Names().empty());
}

// A child that ends by `signal_number` after making a temporary file.
Outcome SignalledWithTempFile(int directory, int signal_number, bool ignored_at_start)
{
	return RunInChild([=] {
		// Some of the signals, such as SIGQUIT, dump core by default; a limit of 0 keeps core
		// files from being written.
		rlimit no_core{0, 0};
		(void)setrlimit(RLIMIT_CORE, &no_core);
		// Set before RemoveTempFilesOnSignal, like a signal the process was started with as
		// ignored.
		if (ignored_at_start)
			(void)signal(signal_number, SIG_IGN);
		RemoveTempFilesOnSignal();
		char temp[TEMP_NAME_SIZE];
		if (CreateTempFile(directory, temp, sizeof(temp)) == -1)
			std::exit(3);
		(void)raise(signal_number);
		// Reached when raise returns, that is, when the signal was ignored. Status 4 tells this
		// apart from 3, a failed setup, and from 128 plus the signal number.
		std::exit(4);
	});
}

TEST_F(TempFiles, AnAccessListThatCannotBeGivenIsAFailure)
{
	WriteFile(At("old"), "old");
	if (setxattr(At("old").c_str(), "system.posix_acl_access", DENYING_ACL, sizeof(DENYING_ACL),
	             0) != 0)
		GTEST_SKIP() << "the test's file system keeps no access lists: "
		             << std::strerror(errno);
	// A pipe takes no extended attributes.
	int ends[2];
	ASSERT_EQ(pipe(ends), 0);
	EXPECT_EQ(KeepAccessList(ends[1], directory, "old"), -1);
	(void)close(ends[0]);
	(void)close(ends[1]);
}

TEST_F(TempFiles, TheAccessListOfAFileTheUserCannotReadIsKept)
{
	// The superuser reads any file: the test then runs as another user, in
	// a directory of that user's.
	ASSERT_EQ(chmod(root.c_str(), 0777), 0);
	Outcome outcome = RunInChild([&] {
		if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
			std::exit(2);
		std::string old = At("old");
		int file = open(old.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
		if (file == -1 || setxattr(old.c_str(), "system.posix_acl_access", DENYING_ACL,
		                           sizeof(DENYING_ACL), 0) != 0)
			std::exit(3);
		(void)close(file);
		if (chmod(old.c_str(), 0200) != 0 || open(old.c_str(), O_RDONLY) != -1)
			std::exit(4);
		char temp[TEMP_NAME_SIZE];
		int made = CreateTempFile(directory, temp, sizeof(temp));
		if (made == -1 || KeepAccessList(made, directory, "old") != 0)
			std::exit(5);
		// Its entries, whatever the modes made of them.
		unsigned char kept[256];
		std::exit(fgetxattr(made, "system.posix_acl_access", kept, sizeof(kept)) ==
		                  sizeof(DENYING_ACL)
		              ? 0
		              : 6);
	});
	if (outcome.status == 3)
		GTEST_SKIP() << "the test's file system keeps no access lists";
	EXPECT_EQ(outcome.status, 0);
}

// The whole sequence, with the seams put back afterwards.
class InPlace : public CommitFallback
{
      protected:
	void TearDown() override
	{
		finish_close = saved_close;
		CommitFallback::TearDown();
	}
	// The callback that WriteFileInPlace runs to fill the new file. It needs no context, so the
	// tests pass null for it.
	static int WriteNew(int file, void *)
	{
		return WriteAll(file, "new", 3);
	}
	decltype(finish_close) saved_close = finish_close;
};

TEST_F(InPlace, AFailedCloseKeepsTheOldFile)
{
	WriteFile(At("member"), "old");
	struct stat old;
	ASSERT_EQ(stat(At("member").c_str(), &old), 0);
	// Closes the descriptor for real and then reports an error, as a file system may when delayed
	// writes fail. Without the real close the descriptor would leak.
	finish_close = [](int file) {
		(void)close(file);
		errno = EIO;
		return -1;
	};
	PlaceStep failed{};
	EXPECT_EQ(WriteFileInPlace({directory, "member", &old, true}, WriteNew, nullptr, &failed),
	          -1);
	EXPECT_EQ(errno, EIO);
	// The sequence stops before its commit, so "member" is never touched, and the temporary file
	// is removed as well.
	EXPECT_EQ(failed, PlaceStep::CLOSE);
	EXPECT_EQ(Names(), std::set<std::string>{"member"});
	EXPECT_EQ(ReadFile(At("member")), "old");
}

TEST_F(InPlace, AFileThatAppearsBeforeTheCommitIsKept)
{
	// The replacement must be a lambda without captures to fit the function pointer, so the path
	// and the real call reach it through statics.
	static std::string appearing;
	static decltype(commit_rename_no_replace) real;
	appearing = At("member");
	real = saved_no_replace;
	// Creates the file in the gap between the start of the sequence and its commit, then lets the
	// real call find it there.
	commit_rename_no_replace = [](int at, const char *from, const char *to) {
		WriteFile(appearing, "appeared");
		return real(at, from, to);
	};
	PlaceStep failed{};
	EXPECT_EQ(
	    WriteFileInPlace({directory, "member", nullptr, false}, WriteNew, nullptr, &failed),
	    -1);
	EXPECT_EQ(errno, EEXIST);
	EXPECT_EQ(failed, PlaceStep::COMMIT);
	// The temporary file is gone too, although the commit failed.
	EXPECT_EQ(Names(), std::set<std::string>{"member"});
	EXPECT_EQ(ReadFile(At("member")), "appeared");
}

TEST_F(TempFiles, EverySignalThatEndsTheProcessRemovesTheFileFirst)
{
	// By default each of these ends a process. Cleaning up must not swallow the signal: for
	// SIGALRM, number 14, the status is 142.
	for (int signal_number :
	     {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGQUIT, SIGRTMIN + 1}) {
		Outcome outcome = SignalledWithTempFile(directory, signal_number, false);
		EXPECT_EQ(outcome.status, 128 + signal_number) << signal_number;
		EXPECT_TRUE(Names().empty()) << signal_number;
	}
}

TEST_F(TempFiles, ASignalIgnoredAtStartStaysIgnored)
{
	for (int signal_number : {SIGHUP, SIGINT, SIGUSR1}) {
		Outcome outcome = SignalledWithTempFile(directory, signal_number, true);
		// Status 4 means that raise returned and the child reached its own exit.
		EXPECT_EQ(outcome.status, 4) << signal_number;
		EXPECT_TRUE(Names().empty()) << "removed at exit";
	}
}

TEST_F(TempFiles, AFileSizeLimitFailsTheWrite)
{
	Outcome outcome = RunInChild([&] {
		RemoveTempFilesOnSignal();
		char temp[TEMP_NAME_SIZE];
		int file = CreateTempFile(directory, temp, sizeof(temp));
		// Passing this limit raises SIGXFSZ, which ends a process by default. Status 5 shows that
		// after RemoveTempFilesOnSignal the write returns an error instead.
		rlimit limit{10, 10};
		if (file == -1 || setrlimit(RLIMIT_FSIZE, &limit) != 0)
			std::exit(3);
		std::string bytes(100, 'x');
		// Ten of the 100 bytes still fit, so WriteAll must not take a partly done write for
		// success.
		bool failed = WriteAll(file, bytes.data(), bytes.size()) == -1 && errno == EFBIG;
		std::exit(failed ? 5 : 6);
	});
	EXPECT_EQ(outcome.status, 5);
	EXPECT_TRUE(Names().empty());
}

TEST_F(TempFiles, CopiesFailWhenOnlyTheCloseCannotWrite)
{
	// Fewer bytes than the stream buffers: the write fails at fclose.
	WriteFile(At("source"), std::string(1000, 's'));
	// SIGXFSZ is ignored in this child, so that a write past the limit fails with an error and the
	// copy functions can return.
	Outcome outcome = RunInChild([&] {
		(void)signal(SIGXFSZ, SIG_IGN);
		std::FILE *stream = std::fopen(At("source").c_str(), "rb");
		rlimit limit{100, 100};
		if (stream == nullptr || setrlimit(RLIMIT_FSIZE, &limit) != 0)
			std::exit(3);
		// The order in which the two calls run is not fixed, but they write different files and
		// both return 1. Status 0 shows that neither ended the process.
		std::printf("%d %d", CopyFileBytes(At("source").c_str(), At("copy").c_str()),
		            CopyHandleToFile(stream, At("part").c_str(), 1000));
	});
	EXPECT_EQ(outcome.output, "1 1");
	EXPECT_EQ(outcome.status, 0);
}

// Runs `body` with TMPDIR set to `value` (unset for nothing), then puts
// back what was there.
void WithTemporaryDirectory(const char *value, const std::function<void()> &body)
{
	const char *was = std::getenv("TMPDIR");
	std::string kept = was != nullptr ? was : "";
	if (value != nullptr)
		(void)setenv("TMPDIR", value, 1);
	else
		(void)unsetenv("TMPDIR");
	body();
	if (was != nullptr)
		(void)setenv("TMPDIR", kept.c_str(), 1);
	else
		(void)unsetenv("TMPDIR");
}

int FailingUnnamedOpen(const char *)
{
	errno = EOPNOTSUPP;
	return -1;
}

TEST_F(TempFiles, APrivateTemporaryFileHasNoNameWhereverItIsMade)
{
	struct stat top;
	ASSERT_EQ(stat("/tmp", &top), 0);
	struct stat here;
	ASSERT_EQ(fstat(directory, &here), 0);
	const struct {
		const char *tmpdir; // nullptr: unset
		dev_t device;       // of the directory the file must be made in
		bool unnamed;       // O_TMPFILE, or a name removed at once
	} cases[] = {
	    {root.c_str(), here.st_dev, true},
	    {root.c_str(), here.st_dev, false},
	    {"", top.st_dev, true},
	    {nullptr, top.st_dev, true},
	    {nullptr, top.st_dev, false},
	};
	int (*const unnamed)(const char *) = open_unnamed;
	for (const auto &c : cases) {
		std::string shown = c.tmpdir == nullptr ? "(unset)" : c.tmpdir;
		open_unnamed = c.unnamed ? unnamed : FailingUnnamedOpen;
		int file = -1;
		WithTemporaryDirectory(c.tmpdir, [&] { file = PrivateTemporaryFile(); });
		open_unnamed = unnamed;
		ASSERT_NE(file, -1) << shown << ": " << std::strerror(errno);
		struct stat info;
		ASSERT_EQ(fstat(file, &info), 0);
		EXPECT_EQ(info.st_mode & 07777, 0600u) << shown;
		EXPECT_EQ(info.st_nlink, 0u) << shown << ": no name left";
		EXPECT_EQ(info.st_dev, c.device) << shown;
		EXPECT_NE(fcntl(file, F_GETFD) & FD_CLOEXEC, 0) << shown;
		// Written and read back at offsets, as the archive is.
		EXPECT_EQ(pwrite(file, "kept", 4, 0), 4) << shown;
		char back[4];
		EXPECT_EQ(pread(file, back, 4, 0), 4) << shown;
		EXPECT_EQ(std::string(back, 4), "kept") << shown;
		(void)close(file);
		EXPECT_TRUE(Names().empty()) << shown;
	}
}

TEST_F(TempFiles, APrivateTemporaryFileNeedsADirectoryToMakeItIn)
{
	const std::string missing = root + "/missing";
	const std::string file_there = At("file");
	WriteFile(file_there, "");
	const std::string too_long = root + "/" + std::string(PATH_SIZE, 'd');
	// With the name of the temporary, exactly the buffer's size: cut.
	const std::string name = "/.zqtemp.XXXXXX";
	const std::string just_too_long =
	    root + "/" + std::string(PATH_SIZE - name.size() - root.size() - 1, 'd');
	const struct {
		std::string tmpdir;
		int error;
	} cases[] = {{missing, ENOENT},
	             {file_there, ENOTDIR},
	             {too_long, ENAMETOOLONG},
	             {just_too_long, ENAMETOOLONG}};
	int (*const unnamed)(const char *) = open_unnamed;
	for (const auto &c : cases)
		for (bool fallback : {false, true}) {
			open_unnamed = fallback ? FailingUnnamedOpen : unnamed;
			int file = 0;
			int error = 0;
			WithTemporaryDirectory(c.tmpdir.c_str(), [&] {
				file = PrivateTemporaryFile();
				error = errno;
			});
			open_unnamed = unnamed;
			EXPECT_EQ(file, -1) << c.tmpdir.substr(0, 80) << " " << fallback;
			EXPECT_EQ(error, c.error) << c.tmpdir.substr(0, 80) << " " << fallback;
		}
	EXPECT_EQ(Names(), std::set<std::string>{"file"});
}

} // namespace
