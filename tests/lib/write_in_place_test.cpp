// Writing a file in place of another, through the calls the programs make;
// the commit's fallbacks for file systems without some calls are reached by
// fault injection in the programs' own tests.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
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

#include "directory_fixture.h"
#include "file_attributes.h"
#include "process.h"
#include "temp_dir.h"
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

// What a writer is to do with the file it is given, and what it saw.
struct Writing {
	std::function<int(int file)> act;
	mode_t mode = 0;   // its mode while it is written
	nlink_t links = 0; // and how many names it has then
};

int Write(int file, void *context)
{
	auto *writing = static_cast<Writing *>(context);
	struct stat info;
	if (fstat(file, &info) == 0) {
		writing->mode = info.st_mode & 07777;
		writing->links = info.st_nlink;
	}
	return writing->act ? writing->act(file) : WriteAll(file, "new", 3);
}

class InPlace : public DirectoryTest
{
      public:
	std::set<std::string> Names()
	{
		return PathsBelow(root);
	}
	// Writes `name` in place: 0, or -1 with the failed step and errno.
	int Place(const std::string &name, Writing &writing, bool replace = false,
	          PlaceStep *failed = nullptr, int *error = nullptr)
	{
		struct stat old;
		bool exists = fstatat(directory, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
		PlaceStep step{};
		int result =
		    WriteFileInPlace({directory, name.c_str(), exists ? &old : nullptr, replace},
		                     Write, &writing, &step);
		if (failed != nullptr)
			*failed = step;
		if (error != nullptr)
			*error = errno;
		return result;
	}
	// The names made in the directory while `run` runs: a replacement is
	// written with no name, and has a temporary one only a moment before
	// its rename.
	std::vector<std::string> NamesMadeBy(const std::function<void()> &run)
	{
		int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
		EXPECT_NE(inotify_add_watch(watch, root.c_str(), IN_CREATE), -1);
		run();
		std::vector<std::string> names;
		alignas(inotify_event) char events[4096];
		for (ssize_t length; (length = read(watch, events, sizeof(events))) > 0;)
			for (ssize_t at = 0; at < length;) {
				const auto *event =
				    reinterpret_cast<const inotify_event *>(events + at);
				names.emplace_back(event->name);
				at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
			}
		(void)close(watch);
		return names;
	}
	// The temporary name the replacement after next will take, learned
	// from one now.
	std::string NameAfterNext()
	{
		Writing writing;
		std::vector<std::string> made =
		    NamesMadeBy([&] { EXPECT_EQ(Place("learned", writing, true), 0); });
		(void)unlinkat(directory, "learned", 0);
		EXPECT_EQ(made.size(), 1u);
		const std::string name = made.empty() ? ".bagtmp.0.0" : made[0];
		std::size_t dot = name.rfind('.');
		return name.substr(0, dot + 1) +
		       std::to_string(std::stoul(name.substr(dot + 1)) + 2);
	}
};

TEST_F(InPlace, ANewFileIsPrivateWhileWrittenAndComesWhole)
{
	Writing writing;
	std::string bytes(300000, 'b');
	writing.act = [&](int file) { return WriteAll(file, bytes.data(), bytes.size()); };
	mode_t mask = umask(027);
	EXPECT_EQ(Place("member", writing), 0);
	(void)umask(mask);
	EXPECT_EQ(writing.links, 0u) << "no name, by which another could open it";
	EXPECT_EQ(writing.mode, 0640u) << "so made with its mode";
	EXPECT_TRUE(ReadFile(At("member")) == bytes);
	struct stat info;
	ASSERT_EQ(stat(At("member").c_str(), &info), 0);
	EXPECT_EQ(info.st_mode & 07777, 0640u) << "a new file's mode, less the umask";
	EXPECT_EQ(Names(), std::set<std::string>{"member"});
}

TEST_F(InPlace, TheTemporaryNameIsNeitherAnotherFileNorTheFinalName)
{
	// Someone's file at the name the next replacement would take.
	std::string taken = NameAfterNext();
	Writing skipped;
	ASSERT_EQ(Place("first", skipped, true), 0);
	WriteFile(At(taken), "someone else's");
	Writing writing;
	std::vector<std::string> made =
	    NamesMadeBy([&] { EXPECT_EQ(Place("second", writing, true), 0); });
	ASSERT_EQ(made.size(), 1u);
	EXPECT_TRUE(IsTempFileName(made[0].c_str())) << made[0];
	EXPECT_EQ(made[0].rfind(".bagtmp." + std::to_string(getpid()) + ".", 0), 0u);
	EXPECT_NE(made[0], taken);
	EXPECT_EQ(writing.links, 0u) << "no name while written";
	EXPECT_EQ(ReadFile(At(taken)), "someone else's");
	EXPECT_EQ(ReadFile(At("second")), "new");
	// A final name that is the name the replacement would take.
	std::string next = NameAfterNext();
	ASSERT_EQ(Place("third", skipped, true), 0);
	made = NamesMadeBy([&] { EXPECT_EQ(Place(next, writing, true), 0); });
	ASSERT_EQ(made.size(), 1u);
	EXPECT_NE(made[0], next);
	EXPECT_EQ(ReadFile(At(next)), "new");
	EXPECT_EQ(Names(), (std::set<std::string>{"first", "second", "third", taken, next}));
}

TEST_F(InPlace, LeftoverNamesAreRecognised)
{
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
}

TEST_F(InPlace, AnExistingNameIsReplacedOnlyWhenAsked)
{
	WriteFile(At("kept"), "the user's file");
	Writing writing;
	PlaceStep failed{};
	int error = 0;
	EXPECT_EQ(Place("kept", writing, false, &failed, &error), -1);
	EXPECT_EQ(failed, PlaceStep::COMMIT);
	EXPECT_EQ(error, EEXIST);
	EXPECT_EQ(ReadFile(At("kept")), "the user's file");
	EXPECT_EQ(Names(), std::set<std::string>{"kept"});
	EXPECT_EQ(Place("kept", writing, true), 0);
	EXPECT_EQ(ReadFile(At("kept")), "new");
	EXPECT_EQ(Names(), std::set<std::string>{"kept"});
}

TEST_F(InPlace, AFileThatAppearsWhileTheOtherIsWrittenIsKept)
{
	Writing writing;
	writing.act = [&](int file) {
		WriteFile(At("member"), "appeared");
		return WriteAll(file, "new", 3);
	};
	PlaceStep failed{};
	int error = 0;
	EXPECT_EQ(Place("member", writing, false, &failed, &error), -1);
	EXPECT_EQ(error, EEXIST);
	EXPECT_EQ(failed, PlaceStep::COMMIT);
	EXPECT_EQ(Names(), std::set<std::string>{"member"});
	EXPECT_EQ(ReadFile(At("member")), "appeared");
}

TEST_F(InPlace, AReplacementKeepsModeOwnerAndGroup)
{
	// Only root can give a file away; another user's file stays the user's.
	uid_t owner = getuid() == 0 ? 1234 : getuid();
	gid_t group = getuid() == 0 ? 4321 : getgid();
	for (mode_t mode : {0600, 0640, 0751, 0400}) {
		WriteFile(At("old"), "old");
		ASSERT_EQ(chmod(At("old").c_str(), mode), 0);
		ASSERT_EQ(chown(At("old").c_str(), owner, group), 0);
		Writing writing;
		EXPECT_EQ(Place("old", writing, true), 0);
		EXPECT_EQ(writing.links, 0u) << "private while written: it has no name";
		struct stat info;
		ASSERT_EQ(stat(At("old").c_str(), &info), 0);
		EXPECT_EQ(info.st_mode & 07777, mode);
		EXPECT_EQ(info.st_uid, owner);
		EXPECT_EQ(info.st_gid, group);
		EXPECT_EQ(ReadFile(At("old")), "new");
	}
}

TEST_F(InPlace, AFailedWriteKeepsTheOldFileAndLeavesNothing)
{
	// (A failed close has its test in the programs', by fault injection.)
	WriteFile(At("member"), "old");
	Writing writing;
	writing.act = [](int) {
		errno = EIO;
		return -1;
	};
	PlaceStep failed{};
	int error = 0;
	EXPECT_EQ(Place("member", writing, true, &failed, &error), -1);
	EXPECT_EQ(failed, PlaceStep::WRITE);
	EXPECT_EQ(error, EIO);
	EXPECT_EQ(Names(), std::set<std::string>{"member"});
	EXPECT_EQ(ReadFile(At("member")), "old");
}

TEST_F(InPlace, AFileSizeLimitFailsTheWrite)
{
	Outcome outcome = RunInChild([&] {
		RemoveTempFilesOnSignal();
		Writing writing;
		writing.act = [](int file) {
			rlimit limit{10, 10};
			if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
				std::exit(3);
			std::string bytes(100, 'x');
			return WriteAll(file, bytes.data(), bytes.size());
		};
		PlaceStep failed{};
		int error = 0;
		bool refused = Place("member", writing, false, &failed, &error) == -1 &&
		               failed == PlaceStep::WRITE && error == EFBIG;
		std::exit(refused ? 5 : 6);
	});
	EXPECT_EQ(outcome.status, 5);
	EXPECT_TRUE(Names().empty());
}

// A child that ends by `signal_number`, or by an exit the program made
// (signal_number 0), while a file is written.
Outcome EndedWhileWriting(InPlace &test, int signal_number, bool ignored_at_start,
                          bool handlers = true)
{
	return RunInChild([&] {
		rlimit no_core{0, 0};
		(void)setrlimit(RLIMIT_CORE, &no_core);
		if (ignored_at_start)
			(void)signal(signal_number, SIG_IGN);
		if (handlers)
			RemoveTempFilesOnSignal();
		Writing writing;
		writing.act = [&](int) {
			if (signal_number == 0)
				ErrorExit("stopped");
			(void)raise(signal_number);
			return 0;
		};
		(void)test.Place("member", writing, true);
		std::exit(4);
	});
}

TEST_F(InPlace, EverySignalThatEndsTheProcessRemovesTheFileFirst)
{
	for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM,
	                          SIGVTALRM, SIGPROF, SIGXCPU, SIGQUIT, SIGRTMIN + 1}) {
		Outcome outcome = EndedWhileWriting(*this, signal_number, false);
		EXPECT_EQ(outcome.status, 128 + signal_number) << signal_number;
		EXPECT_TRUE(Names().empty()) << signal_number;
	}
}

TEST_F(InPlace, ASignalIgnoredAtStartStaysIgnoredAndAnExitRemovesTheFile)
{
	for (int signal_number : {SIGHUP, SIGINT, SIGUSR1}) {
		Outcome outcome = EndedWhileWriting(*this, signal_number, true);
		EXPECT_EQ(outcome.status, 4) << signal_number;
		EXPECT_EQ(Names(), std::set<std::string>{"member"}) << signal_number;
		(void)unlinkat(directory, "member", 0);
	}
	Outcome fatal = EndedWhileWriting(*this, 0, false, false);
	EXPECT_EQ(fatal.status, 1);
	EXPECT_TRUE(Names().empty()) << "removed at exit";
}

// An access list as the kernel keeps it on `path`; empty for none.
std::string AccessListOf(const std::string &path, const char *which = "system.posix_acl_access")
{
	char bytes[256];
	ssize_t length = getxattr(path.c_str(), which, bytes, sizeof(bytes));
	return length < 0 ? "" : std::string(bytes, static_cast<std::size_t>(length));
}

TEST_F(InPlace, AReplacementGetsTheAccessListOnlyOnceComplete)
{
	WriteFile(At("old"), "old");
	if (setxattr(At("old").c_str(), "system.posix_acl_access", DENYING_ACL, sizeof(DENYING_ACL),
	             0) != 0)
		GTEST_SKIP() << "the test's file system keeps no access lists: "
		             << std::strerror(errno);
	std::string list = AccessListOf(At("old"));
	Writing writing;
	bool had_list = true;
	writing.act = [&](int file) {
		char bytes[256];
		had_list = fgetxattr(file, "system.posix_acl_access", bytes, sizeof(bytes)) >= 0;
		return WriteAll(file, "new", 3);
	};
	EXPECT_EQ(Place("old", writing, true), 0);
	EXPECT_FALSE(had_list) << "the list could let others open it while it is written";
	EXPECT_EQ(writing.links, 0u);
	EXPECT_TRUE(AccessListOf(At("old")) == list);
	EXPECT_EQ(ReadFile(At("old")), "new");
}

TEST_F(InPlace, ANewFileGetsWhatTheDirectoryGivesAnyNewFile)
{
	// A default access list: the umask then gives way to it.
	std::string list(reinterpret_cast<const char *>(DENYING_ACL), sizeof(DENYING_ACL));
	list[22] = 6; // the group: read and write
	list[30] = 6; // the mask too
	if (setxattr(root.c_str(), "system.posix_acl_default", list.data(), list.size(), 0) != 0)
		GTEST_SKIP() << "the test's file system keeps no access lists: "
		             << std::strerror(errno);
	mode_t mask = umask(022);
	int plain = open(At("plain").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
	(void)close(plain);
	Writing writing;
	EXPECT_EQ(Place("member", writing), 0);
	(void)umask(mask);
	struct stat made, member;
	ASSERT_EQ(stat(At("plain").c_str(), &made), 0);
	ASSERT_EQ(stat(At("member").c_str(), &member), 0);
	EXPECT_EQ(member.st_mode & 07777, made.st_mode & 07777);
	EXPECT_EQ(made.st_mode & 07777, 0664u) << "the list's group class, not the umask's";
	EXPECT_TRUE(AccessListOf(At("member")) == AccessListOf(At("plain")));
	// A file that replaces one without a list gets none from the directory.
	ASSERT_EQ(removexattr(At("plain").c_str(), "system.posix_acl_access"), 0);
	ASSERT_EQ(chmod(At("plain").c_str(), 0640), 0);
	EXPECT_EQ(Place("plain", writing, true), 0);
	EXPECT_EQ(AccessListOf(At("plain")), "");
	ASSERT_EQ(stat(At("plain").c_str(), &made), 0);
	EXPECT_EQ(made.st_mode & 07777, 0640u);
}

TEST_F(InPlace, AnAccessListThatCannotBeGivenIsAFailure)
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

TEST_F(InPlace, TheAccessListOfAFileTheUserCannotReadIsKept)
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
		Writing writing;
		if (Place("old", writing, true) != 0)
			std::exit(5);
		// Its entries, whatever the modes made of them.
		unsigned char kept[256];
		std::exit(getxattr(old.c_str(), "system.posix_acl_access", kept, sizeof(kept)) ==
		                  sizeof(DENYING_ACL)
		              ? 0
		              : 6);
	});
	if (outcome.status == 3)
		GTEST_SKIP() << "the test's file system keeps no access lists";
	EXPECT_EQ(outcome.status, 0);
}

TEST_F(InPlace, CopiesFailWhenOnlyTheCloseCannotWrite)
{
	// Fewer bytes than the stream buffers: the write fails at fclose.
	WriteFile(At("source"), std::string(1000, 's'));
	Outcome outcome = RunInChild([&] {
		(void)signal(SIGXFSZ, SIG_IGN);
		std::FILE *stream = std::fopen(At("source").c_str(), "rb");
		rlimit limit{100, 100};
		if (stream == nullptr || setrlimit(RLIMIT_FSIZE, &limit) != 0)
			std::exit(3);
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

TEST_F(InPlace, APrivateTemporaryFileHasNoNameWhereverItIsMade)
{
	struct stat top;
	ASSERT_EQ(stat("/tmp", &top), 0);
	struct stat here;
	ASSERT_EQ(fstat(directory, &here), 0);
	const struct {
		const char *tmpdir; // nullptr: unset
		dev_t device;       // of the directory the file must be made in
	} cases[] = {{root.c_str(), here.st_dev}, {"", top.st_dev}, {nullptr, top.st_dev}};
	for (const auto &c : cases) {
		std::string shown = c.tmpdir == nullptr ? "(unset)" : c.tmpdir;
		// Not even for a moment does it have a name (seen where no other
		// process makes files).
		int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
		ASSERT_NE(inotify_add_watch(watch, root.c_str(), IN_CREATE), -1);
		int file = -1;
		WithTemporaryDirectory(c.tmpdir, [&] { file = PrivateTemporaryFile(); });
		ASSERT_NE(file, -1) << shown << ": " << std::strerror(errno);
		alignas(inotify_event) char events[4096];
		EXPECT_EQ(read(watch, events, sizeof(events)), -1) << shown << ": a name was made";
		(void)close(watch);
		struct stat info;
		ASSERT_EQ(fstat(file, &info), 0);
		EXPECT_EQ(info.st_mode & 07777, 0600u) << shown;
		EXPECT_EQ(info.st_nlink, 0u) << shown << ": no name left";
		EXPECT_EQ(info.st_dev, c.device) << shown;
		EXPECT_NE(fcntl(file, F_GETFD) & FD_CLOEXEC, 0) << shown;
		// Nor can it ever be given one.
		std::string self = "/proc/self/fd/" + std::to_string(file);
		EXPECT_EQ(linkat(AT_FDCWD, self.c_str(), directory, "named", AT_SYMLINK_FOLLOW), -1)
		    << shown;
		// Written and read back at offsets, as the archive is.
		EXPECT_EQ(pwrite(file, "kept", 4, 0), 4) << shown;
		char back[4];
		EXPECT_EQ(pread(file, back, 4, 0), 4) << shown;
		EXPECT_EQ(std::string(back, 4), "kept") << shown;
		(void)close(file);
		EXPECT_TRUE(Names().empty()) << shown;
	}
}

TEST_F(InPlace, APrivateTemporaryFileNeedsADirectoryToMakeItIn)
{
	// The unnamed file fails first on each, then the named one that stands
	// in for it on file systems without unnamed files.
	const std::string missing = root + "/missing";
	const std::string file_there = At("file");
	WriteFile(file_there, "");
	const std::string too_long = root + "/" + std::string(PATH_SIZE, 'd');
	// With the name of the named file, exactly the buffer's size: cut.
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
	for (const auto &c : cases) {
		int file = 0;
		int error = 0;
		WithTemporaryDirectory(c.tmpdir.c_str(), [&] {
			file = PrivateTemporaryFile();
			error = errno;
		});
		EXPECT_EQ(file, -1) << c.tmpdir.substr(0, 80);
		EXPECT_EQ(error, c.error) << c.tmpdir.substr(0, 80);
	}
	EXPECT_EQ(Names(), std::set<std::string>{"file"});
}

} // namespace
