// bagextract and bagpack under limits, signals and odd files: a write that
// fails, a signal ignored at start, names like their own temporary files,
// files that must keep what they had.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>

#include "error_stream.h"
#include "fault_injection.h"
#include "pack_writer.h"
#include "process.h"
#include "temp_dir.h"
#include "test_run_agreement.h"
#include "util.h"

namespace
{

// Builds the line expected on standard output for one extracted member: the name padded on the
// right to 56 columns, then the size right-aligned in 10. Written("small.cfg", 5) is 67 characters
// with its newline. A longer name pushes the number to the right instead of being cut.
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
	// Soft and hard limits are both 102400 bytes, so a 300000-byte member passes them and a small
	// one does not. Tests call this in the child before the program starts, because limits carry
	// over into the program. The limit counts for each regular file by itself and does not touch
	// pipes.
	rlimit limit{102400, 102400};
	(void)setrlimit(RLIMIT_FSIZE, &limit);
}

// Makes standard input a pipe that `bytes` come through, written by a
// process of its own after `delay_ms`, and non-blocking at the reading end
// when asked. Called in the child, before the program starts.
void PipeIn(const std::string &bytes, int delay_ms = 0, bool non_blocking = false)
{
	int ends[2];
	if (pipe(ends) != 0)
		_exit(3);
	if (fork() == 0) {
		// Holds none of the program's output open, to keep it waited for.
		int nothing = open("/dev/null", O_WRONLY);
		(void)dup2(nothing, 1);
		(void)dup2(nothing, 2);
		(void)close(ends[0]);
		(void)usleep(static_cast<useconds_t>(delay_ms) * 1000);
		(void)WriteAll(ends[1], bytes.data(), bytes.size());
		_exit(0);
	}
	(void)close(ends[1]);
	if (non_blocking)
		(void)fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
	(void)dup2(ends[0], 0);
	(void)close(ends[0]);
}

// The group a replaced file is given first, to see that it stays.
gid_t OtherGroup()
{
	// Only the superuser may give a file to a group it does not belong to. An ordinary user falls
	// back to its own group, so the group checks still hold there but prove less.
	return getuid() == 0 ? 4321 : getgid();
}

// The user another user's attempts are made as.
constexpr uid_t OTHER_USER = 65534;

// Becomes the other user, with no groups of its own; false when refused.
bool BecomeOtherUser()
{
	// The order matters: once setuid has given up the superuser's rights, the process may no
	// longer change its groups or its group ID.
	return setgroups(0, nullptr) == 0 && setgid(OTHER_USER) == 0 && setuid(OTHER_USER) == 0;
}

// The exit status of `act` done in a child as the other user: 3 when the
// child could not become it.
int AsOtherUser(const std::function<int()> &act)
{
	// The change of user cannot be undone, so it is made in a child and the test process keeps its
	// own rights. `act` runs in a copy of the test's memory, and only its exit status comes back.
	pid_t pid = fork();
	if (pid == 0)
		_exit(BecomeOtherUser() ? act() : 3);
	// A child ended by a signal has no exit status and is reported as 3 too, so `act` should
	// return only 0, 1 or 2.
	int status = 0;
	(void)waitpid(pid, &status, 0);
	return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

// True when the other user may run the program: a build in a private
// folder is out of its reach.
bool OtherUserMayRun(const std::string &path)
{
	// access() checks the real user ID, which setuid() called by the superuser changes along with
	// the effective one. A child that could not become the other user exits with 3 and so counts
	// as false.
	return AsOtherUser([&] { return access(path.c_str(), X_OK) == 0 ? 0 : 1; }) == 0;
}

// The program where the other user may run it: where it was built, or else
// a copy in `directory` (which the test removes), open to that user;
// nothing when neither is.
std::string ProgramForOtherUser(const std::string &path, const std::string &directory)
{
	if (OtherUserMayRun(path))
		return path;
	std::string copy = directory + "/" + std::filesystem::path(path).filename().string();
	std::error_code failed;
	std::filesystem::copy_file(path, copy, failed);
	if (failed || chmod(directory.c_str(), 0755) != 0 || chmod(copy.c_str(), 0755) != 0 ||
	    !OtherUserMayRun(copy))
		return "";
	return copy;
}

// What happened when another user tried to open a file for reading.
enum class Attempt { OPENED, REFUSED, GONE };

Attempt OpenAsOtherUser(const std::string &path)
{
	// The child can hand back only a number: 0 for opened, 1 for EACCES, 2 for another error, such
	// as ENOENT when a temporary file has been renamed before the attempt. REFUSED therefore means
	// that permissions stopped it, not that the file was missing.
	int status = AsOtherUser([&] {
		int file = open(path.c_str(), O_RDONLY);
		return file != -1 ? 0 : errno == EACCES ? 1 : 2;
	});
	// Status 3 would otherwise fall through to GONE below and look like a harmless miss, so it is
	// made a test failure here.
	EXPECT_LT(status, 3) << "could not become another user";
	return status == 0 ? Attempt::OPENED : status == 1 ? Attempt::REFUSED : Attempt::GONE;
}

// An access ACL as the kernel stores it: owner read and write, group and
// others read, nothing at all for OTHER_USER.
std::string AccessListDenyingOtherUser()
{
	std::string bytes;
	// Writes the lowest byte first whatever the machine's own byte order: 2 becomes the bytes 02
	// 00 00 00.
	auto put32 = [&](std::uint32_t value) {
		for (int i = 0; i < 4; i++)
			bytes += static_cast<char>(value >> (8 * i) & 0xff);
	};
	// Each entry takes 8 bytes: tag and permissions in 16 bits each, then an ID. The owner's
	// entry, tag 1 with permissions 6, packs to 0x00060001 and is stored as 01 00 06 00 ff ff ff
	// ff. With the 4 bytes of version, the five entries make 44 bytes.
	auto entry = [&](std::uint16_t tag, std::uint16_t permissions, std::uint32_t id) {
		put32(tag | static_cast<std::uint32_t>(permissions) << 16);
		put32(id);
	};
	// Entries that name no particular user or group carry this value in place of an ID.
	const std::uint32_t none = 0xffffffff;
	put32(2);                   // the format's version
	entry(0x01, 6, none);       // owner
	entry(0x02, 0, OTHER_USER); // one named user, denied
	entry(0x04, 4, none);       // group
	entry(0x10, 4, none);       // mask
	entry(0x20, 4, none);       // others
	return bytes;
}

// Returns the raw bytes, to be compared with what was set. A file without a list makes getxattr
// fail and gives an empty string, as would a list of more than 256 bytes; the one used here has
// 44.
std::string AccessList(const std::string &path)
{
	char bytes[256];
	ssize_t length = getxattr(path.c_str(), "system.posix_acl_access", bytes, sizeof(bytes));
	return length < 0 ? "" : std::string(bytes, static_cast<std::size_t>(length));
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
	// What to do at an event in the watched directory.
	enum class AtEvent { PASS, STOP, END };
	// The program RunStopping stopped, while it calls `look`, and the one
	// it runs, while it calls `judge`.
	pid_t stopped = -1;
	pid_t running = -1;
	// Runs the program as Run does, watching `directory` for the `events`;
	// at each that `judge` says to stop at, stops the program and calls
	// `look` with the path the event names, then lets it go on, until one
	// that ends the watch (or nothing comes for 10 seconds).
	Outcome RunStopping(const std::string &path, const std::vector<std::string> &arguments,
	                    const std::string &directory, std::uint32_t events,
	                    const std::function<AtEvent(const inotify_event &)> &judge,
	                    const std::function<void(const std::string &)> &look)
	{
		int watch = inotify_init1(IN_CLOEXEC);
		EXPECT_NE(inotify_add_watch(watch, directory.c_str(), events), -1);
		std::string errors_path = scratch + "/errors";
		Child child = StartPrepared(path, arguments, [&] {
			int file = open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
			(void)dup2(file, 2);
		});
		running = child.pid;
		for (bool done = false; !done;) {
			pollfd ready{watch, POLLIN, 0};
			alignas(inotify_event) char buffer[4096];
			ssize_t got =
			    poll(&ready, 1, 10000) == 1 ? read(watch, buffer, sizeof(buffer)) : 0;
			done = got <= 0;
			for (ssize_t at = 0; at < got;) {
				const auto *event =
				    reinterpret_cast<const inotify_event *>(buffer + at);
				at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
				AtEvent what = event->len == 0 ? AtEvent::PASS : judge(*event);
				done = done || what == AtEvent::END;
				if (what != AtEvent::STOP)
					continue;
				// Left waitable for FinishProgram: only a stop is taken.
				(void)kill(child.pid, SIGSTOP);
				siginfo_t state{};
				(void)waitid(P_PID, static_cast<id_t>(child.pid), &state,
				             WSTOPPED | WEXITED | WNOWAIT);
				if (state.si_code != CLD_STOPPED) {
					done = true;
					break;
				}
				stopped = child.pid;
				look(directory + "/" + event->name);
				(void)kill(child.pid, SIGCONT);
			}
		}
		(void)close(watch);
		Outcome outcome = FinishProgram(child);
		errors = ReadFile(errors_path);
		return outcome;
	}
	// Runs the program as Run does; when it opens the file `name` in
	// `directory` to read it, stops it and calls `look` with its path.
	Outcome RunStoppingAtOpen(const std::string &path,
	                          const std::vector<std::string> &arguments,
	                          const std::string &directory, const std::string &name,
	                          const std::function<void(const std::string &)> &look)
	{
		auto judge = [&](const inotify_event &event) {
			if (event.name != name)
				return AtEvent::PASS;
			return (event.mask & IN_OPEN) != 0 ? AtEvent::STOP : AtEvent::END;
		};
		return RunStopping(path, arguments, directory, IN_OPEN | IN_CLOSE_NOWRITE, judge,
		                   look);
	}
	// Runs the program as Run does; each time a temporary file is made or
	// changed in `directory`, or a file with no name opened there, stops
	// the program and calls `look` with its path (one that names nothing
	// for a file with no name), then lets it go on.
	Outcome RunStoppingAtTempFiles(const std::string &path,
	                               const std::vector<std::string> &arguments,
	                               const std::string &directory,
	                               const std::function<void(const std::string &)> &look)
	{
		auto judge = [](const inotify_event &event) {
			// A file with no name shows by its inode's number.
			bool unnamed = event.name[0] == '#';
			if (!unnamed && !IsTempFileName(event.name))
				return AtEvent::PASS;
			if ((event.mask & (unnamed ? IN_CLOSE_WRITE : IN_MOVED_FROM | IN_DELETE)) !=
			    0)
				return AtEvent::END;
			return ((event.mask & IN_OPEN) != 0) == unnamed ? AtEvent::STOP
			                                                : AtEvent::PASS;
		};
		return RunStopping(path, arguments, directory,
		                   IN_CREATE | IN_ATTRIB | IN_MOVED_FROM | IN_DELETE | IN_OPEN |
		                       IN_CLOSE_WRITE,
		                   judge, look);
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
	EXPECT_EQ(PathsBelow(out), std::set<std::string>{"small.cfg"}) << "no temporary file left";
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
	EXPECT_EQ(PathsBelow(root), (std::set<std::string>{"test.pak", "tree/", "tree/big.bin"}));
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
		std::set<std::string> written = PathsBelow(out);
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
	std::set<std::string> names = PathsBelow(out);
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
	EXPECT_EQ(PathsBelow(out),
	          (std::set<std::string>{"cfg1/", "cfg1/a", "cfg1/c", "cfg2/", "cfg2/b"}));
}

// The member is extracted and counted once, and empty `errors` shows that neither pattern is
// reported as matching nothing, although the first one already took the member.
TEST_F(PackFaults, TwoPatternsMatchingOneMemberAreBothUsed)
{
	WriteFile(archive, BuildPack({{"autoexec.cfg", "x"}}));
	Outcome outcome = Run(BAGEXTRACT_PATH, {"-C", out, archive, "auto*", "*.cfg"});
	EXPECT_EQ(outcome.output,
	          Written("autoexec.cfg", 1) + "Extracted 1 file, 1 byte, into " + out + "\n");
	EXPECT_EQ(errors, "");
	EXPECT_EQ(outcome.status, 0);
}

// Writes to /dev/full fail with "No space left on device". The lost listing must turn the status
// to 1 even though the member itself was extracted whole.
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
	// An owner of -1 leaves the owner as it is and changes only the group.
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
		// Runs after Run's own redirection and overrides it, so the notes land in this file and
		// `errors` stays empty. The file lies in `root` but outside `tree`, so it is not packed.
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
	// The set above would hide a note given twice; counting the newlines shows there are exactly
	// two.
	EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

TEST_F(PackFaults, ARebuiltOrEditedArchiveKeepsModeOwnerAndGroup)
{
	// Root's run gives another user's archive back to that user.
	uid_t owner = getuid() == 0 ? OTHER_USER : getuid();
	MakeTree(tree, {{"a.cfg", "a"}});
	const struct {
		std::vector<std::string> arguments;
		std::string made;
	} cases[] = {
	    {{"-f", archive, tree}, BuildPack({{"a.cfg", "a"}})},
	    {{"-u", archive, tree},
	     BuildPack({{"a.cfg", "a"}, {"b.cfg", "b"}, {"old.cfg", "old"}})},
	    {{"-d", archive, "b.cfg"}, BuildPack({{"old.cfg", "old"}})},
	};
	for (const auto &c : cases) {
		WriteFile(archive, BuildPack({{"old.cfg", "old"}, {"b.cfg", "b"}}));
		ASSERT_EQ(chmod(archive.c_str(), 0640), 0);
		ASSERT_EQ(chown(archive.c_str(), owner, OtherGroup()), 0);
		Outcome outcome = Run(BAGPACK_PATH, c.arguments);
		EXPECT_EQ(outcome.status, 0) << c.arguments[0] << ": " << outcome.output;
		struct stat info;
		ASSERT_EQ(stat(archive.c_str(), &info), 0);
		EXPECT_TRUE(ReadFile(archive) == c.made) << c.arguments[0];
		EXPECT_EQ(info.st_mode & 07777, 0640u) << c.arguments[0];
		EXPECT_EQ(info.st_uid, owner) << c.arguments[0];
		EXPECT_EQ(info.st_gid, OtherGroup()) << c.arguments[0];
	}
}

TEST_F(PackFaults, AGroupThatCannotBeKeptGetsNoMoreThanOthers)
{
	const std::string program =
	    getuid() == 0 ? ProgramForOtherUser(BAGPACK_PATH, scratch) : BAGPACK_PATH;
	if (getuid() != 0 || program.empty())
		GTEST_SKIP()
		    << "only the superuser can give the archive a group its editor is not in";
	// The other user edits an archive of theirs whose group they are not in:
	// the new archive has their own group, which must not get the old one's
	// rights.
	ASSERT_EQ(chown(root.c_str(), OTHER_USER, OTHER_USER), 0);
	MakeTree(tree, {{"a.cfg", "a"}});
	ASSERT_EQ(chown(tree.c_str(), OTHER_USER, OTHER_USER), 0);
	ASSERT_EQ(chown((tree + "/a.cfg").c_str(), OTHER_USER, OTHER_USER), 0);
	const struct {
		mode_t old, made;
	} cases[] = {{0640, 0600}, {0664, 0644}, {0604, 0644}, {0600, 0600}};
	for (const auto &c : cases) {
		WriteFile(archive, BuildPack({{"old.cfg", "old"}}));
		ASSERT_EQ(chown(archive.c_str(), OTHER_USER, OtherGroup()), 0);
		ASSERT_EQ(chmod(archive.c_str(), c.old), 0);
		Outcome outcome = Run(program, {"-u", archive, tree}, [] {
			if (!BecomeOtherUser())
				_exit(3);
		});
		EXPECT_EQ(outcome.status, 0) << errors;
		struct stat info;
		ASSERT_EQ(stat(archive.c_str(), &info), 0);
		EXPECT_EQ(info.st_gid, OTHER_USER);
		EXPECT_EQ(info.st_mode & 07777, c.made) << std::oct << c.old;
	}
}

TEST_F(PackFaults, EveryTemporaryNameTakenIsAFailureToCreate)
{
	// Someone has made every temporary name the run would try.
	MakeTree(tree, {{"a.cfg", "a"}});
	WriteFile(archive, BuildPack({{"old.cfg", "old"}}));
	const std::string old = ReadFile(archive);
	Outcome outcome = Run(BAGPACK_PATH, {"-u", archive, tree}, [&] {
		for (int i = 0; i < 100; i++) {
			std::string name =
			    root + "/.bagtmp." + std::to_string(getpid()) + "." + std::to_string(i);
			(void)close(open(name.c_str(), O_WRONLY | O_CREAT, 0600));
		}
	});
	EXPECT_EQ(errors, "*** ERROR: ***\nUnable to create a file beside " + archive +
	                      ": File exists\n\n");
	EXPECT_EQ(outcome.status, 1);
	EXPECT_TRUE(ReadFile(archive) == old);
}

TEST_F(PackFaults, AnArchiveTheUserCannotReadIsStillSummedUp)
{
	if (getuid() == 0)
		GTEST_SKIP() << "the superuser reads a file whatever its mode";
	MakeTree(tree, {{"a.cfg", "a"}});
	// A new file asked for with 0666 is left with 0200 by this umask: its owner may write it but
	// not read it. The summary therefore cannot come from opening the finished archive again.
	Outcome outcome = Run(BAGPACK_PATH, {archive, tree}, [] { (void)umask(0477); });
	// The one member starts at offset 12, right after the header, and is 1 byte long. Header 12,
	// data 1 and directory entry 64 give the 77 bytes expected below; the checksum is taken over
	// the directory entry alone.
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
	// With -f an old file is replaced only if its header describes a directory that fits in the
	// file. Offset 12 with length 64 would end at byte 76 of a 12-byte file, so that one is
	// refused. An empty file and an archive without members hold nothing to lose and are replaced.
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
	// This link lies outside the tree, so it must not stop the rebuild. That it still has the old
	// bytes afterwards shows that the archive is replaced by a new file and not written over in
	// place.
	ASSERT_EQ(link(inside.c_str(), (root + "/elsewhere.pak").c_str()), 0);
	WriteFile(tree + "/b.cfg", "b");
	Outcome outcome = Run(BAGPACK_PATH, {"-f", inside, tree});
	EXPECT_EQ(outcome.status, 0) << outcome.output;
	// The archive lies in the tree being packed but is not packed into itself: only a.cfg and
	// b.cfg are in it.
	EXPECT_TRUE(ReadFile(inside) == BuildPack({{"a.cfg", "a"}, {"b.cfg", "b"}}));
	EXPECT_TRUE(ReadFile(root + "/elsewhere.pak") == first);

	// Now the same file has a second name inside the tree, which would be packed as an ordinary
	// member. The run is refused instead, with the other name in the message.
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
	    // A length that a 32-bit count would take for 5.
	    {(std::int64_t{1} << 32) + 5,
	     "The files of " + tree +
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

TEST_F(PackFaults, AnArchiveThatAppearsWhilePackingIsKeptWithoutForce)
{
	MakeTree(tree, {{"big.bin", std::string(32 << 20, 'b')}});
	bool appeared = false;
	Outcome outcome =
	    RunStoppingAtTempFiles(BAGPACK_PATH, {archive, tree}, root, [&](const std::string &) {
		    if (!appeared) {
			    int file = open(archive.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
			    appeared = file != -1 && write(file, "mine", 4) == 4;
			    (void)close(file);
		    }
	    });
	if (!appeared)
		GTEST_SKIP() << "the run was not stopped before the archive was in place";
	EXPECT_EQ(ReadFile(archive), "mine");
	EXPECT_EQ(errors, "*** ERROR: ***\n" + archive +
	                      " appeared while packing; it is left as it is (-f replaces it)\n\n");
	EXPECT_EQ(outcome.status, 1);
	EXPECT_EQ(PathsBelow(root), (std::set<std::string>{"test.pak", "tree/", "tree/big.bin"}));
}

TEST_F(PackFaults, WhatIsSwappedAfterTheLookIsNeverFollowed)
{
	// Stopped once the tree has been looked at, as its first file is
	// opened to be copied (a large one, so that the stop comes before the
	// next): a later file, or a directory on its way, becomes a link to one
	// of the same length outside, another file, or a named pipe that no
	// one writes to, which must not be waited on.
	const std::string outside = root + "/outside";
	enum Swap { LINK, LONGER, PIPE };
	const struct {
		const char *swap;
		std::string replaced; // below the tree
		Swap by;
		std::string said;
	} cases[] = {
	    {"a file made a link", "a.cfg", LINK,
	     "Unable to open " + tree + "/a.cfg: Too many levels of symbolic links"},
	    {"a directory made a link", "d", LINK,
	     "Unable to open " + tree + "/d: Too many levels of symbolic links"},
	    {"a file made another", "a.cfg", LONGER,
	     tree + "/a.cfg changed while it was being packed"},
	    {"a file made a named pipe", "a.cfg", PIPE,
	     tree + "/a.cfg changed while it was being packed"},
	};
	for (const auto &c : cases) {
		RemoveTree(tree);
		RemoveTree(outside);
		MakeTree(tree, {{"0.bin", std::string(32 << 20, '0')},
		                {"a.cfg", "aaaa"},
		                {"d/b.cfg", "bbbb"}});
		MakeTree(outside, {{"a.cfg", "ssss"}, {"b.cfg", "ssss"}});
		bool swapped = false;
		auto swap = [&](const std::string &) {
			if (swapped)
				return;
			std::string at = tree + "/" + c.replaced;
			RemoveTree(at);
			if (c.by == LINK)
				swapped =
				    symlink((outside + "/" + c.replaced).c_str(), at.c_str()) == 0;
			else if (c.by == PIPE)
				swapped = mkfifo(at.c_str(), 0666) == 0;
			else
				swapped = (WriteFile(at, "longer"), true);
		};
		Outcome outcome =
		    RunStoppingAtOpen(BAGPACK_PATH, {archive, tree}, tree, "0.bin", swap);
		ASSERT_TRUE(swapped) << c.swap;
		EXPECT_EQ(errors, "*** ERROR: ***\n" + c.said + "\n\n") << c.swap;
		EXPECT_EQ(outcome.status, 1) << c.swap;
		EXPECT_FALSE(std::filesystem::exists(archive)) << c.swap;
	}
}

// The most the stopped program has written to a file it holds open with no
// name; -1 when it holds none.
off_t UnnamedLength(pid_t program)
{
	off_t longest = -1;
	std::string fds = "/proc/" + std::to_string(program) + "/fd";
	for (const auto &entry : std::filesystem::directory_iterator(fds)) {
		std::error_code failed;
		std::string target = std::filesystem::read_symlink(entry.path(), failed).string();
		struct stat info;
		if (!failed && target.find("(deleted)") != std::string::npos &&
		    stat(entry.path().c_str(), &info) == 0)
			longest = std::max(longest, info.st_size);
	}
	return longest;
}

// True when the stopped program has written `length` bytes to a file it
// holds open with no name: its copy is done.
bool Copied(pid_t program, off_t length)
{
	return UnnamedLength(program) >= length;
}

TEST_F(PackFaults, AFileChangedWhilePackedIsNoArchive)
{
	// Stopped as the file is opened to be copied, and changed then; with
	// the copy in the kernel under way or still to come, either way the
	// archive would hold a file that never was.
	const struct {
		const char *change;
		std::function<void(const std::string &)> act;
	} cases[] = {
	    {"grown",
	     [](const std::string &file) {
		     std::ofstream(file, std::ios::binary | std::ios::app) << "more";
	     }},
	    {"written over in place",
	     [](const std::string &file) {
		     int opened = open(file.c_str(), O_WRONLY);
		     (void)!pwrite(opened, "over", 4, 1 << 20);
		     (void)close(opened);
	     }},
	};
	for (const auto &c : cases) {
		RemoveTree(tree);
		MakeTree(tree, {{"big.bin", std::string(32 << 20, 'b')}});
		bool changed = false;
		bool in_time = false;
		Outcome outcome = RunStoppingAtOpen(
		    BAGPACK_PATH, {archive, tree}, tree, "big.bin", [&](const std::string &file) {
			    if (changed)
				    return;
			    changed = true;
			    in_time = !Copied(stopped, 12 + (32 << 20));
			    c.act(file);
		    });
		ASSERT_TRUE(changed) << c.change;
		if (!in_time)
			GTEST_SKIP() << "the run was not stopped before the copy was done";
		EXPECT_EQ(errors, "*** ERROR: ***\n" + tree +
		                      "/big.bin changed while it was being packed\n\n")
		    << c.change;
		EXPECT_EQ(outcome.status, 1) << c.change;
		EXPECT_FALSE(std::filesystem::exists(archive)) << c.change;
	}
}

TEST_F(PackFaults, AMemberCopiedWhileTheArchiveIsWrittenOverIsNotKept)
{
	// The member after it comes out, from the archive as it is then.
	constexpr off_t BIG = 32 << 20;
	WriteFile(archive, BuildPack({{"big.bin", std::string(BIG, 'b')}, {"after.cfg", "after"}}));
	// Long ago, so that the rewrite shows in the time of change however
	// coarse the clock of the file system.
	const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
	ASSERT_EQ(utimensat(AT_FDCWD, archive.c_str(), long_ago, 0), 0);
	ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
	bool rewritten = false;
	bool in_time = true;
	Outcome outcome = RunStoppingAtTempFiles(
	    BAGEXTRACT_PATH, {"-C", out, archive}, out, [&](const std::string &) {
		    if (rewritten)
			    return;
		    // Let the copy start (where the file has no name, until some
		    // of it is in), then write over bytes it is yet to copy, or
		    // has copied: either way the file would be a mix.
		    for (int step = 0; step < 1000 && UnnamedLength(stopped) == 0; step++) {
			    (void)kill(stopped, SIGCONT);
			    (void)usleep(100);
			    (void)kill(stopped, SIGSTOP);
			    siginfo_t state{};
			    (void)waitid(P_PID, static_cast<id_t>(stopped), &state,
			                 WSTOPPED | WEXITED | WNOWAIT);
		    }
		    in_time = !Copied(stopped, BIG);
		    int file = open(archive.c_str(), O_WRONLY);
		    rewritten = pwrite(file, "over", 4, 12 + BIG / 2) == 4;
		    (void)close(file);
	    });
	ASSERT_TRUE(rewritten) << "the run was never stopped";
	if (!in_time)
		GTEST_SKIP() << "the run was not stopped before the copy was done";
	EXPECT_EQ(outcome.output,
	          Written("after.cfg", 5) + "Extracted 1 file, 5 bytes, into " + out + "\n");
	EXPECT_EQ(errors, "Skipped big.bin: the archive changed while it was copied\n"
	                  "Not everything asked for was extracted: 1 problem.\n");
	EXPECT_EQ(outcome.status, 1);
	EXPECT_EQ(PathsBelow(out), std::set<std::string>{"after.cfg"});
}

TEST_F(PackFaults, AMemberPrintedWhileTheArchiveIsWrittenOverIsAProblem)
{
	// Its bytes are out already: the run says so, and fails.
	constexpr off_t BIG = 32 << 20;
	WriteFile(archive, BuildPack({{"big.bin", std::string(BIG, 'b')}, {"after.cfg", "after"}}));
	const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
	ASSERT_EQ(utimensat(AT_FDCWD, archive.c_str(), long_ago, 0), 0);
	bool rewritten = false;
	auto judge = [&](const inotify_event &event) {
		if (std::string(event.name) != "test.pak")
			return AtEvent::PASS;
		// Nobody reads its output yet: once it waits to write, it is
		// in the middle of the member.
		std::string waiting;
		for (int step = 0; step < 500 && waiting.find("pipe_write") == std::string::npos;
		     step++) {
			(void)usleep(10000);
			waiting = ReadFile("/proc/" + std::to_string(running) + "/wchan");
		}
		int file = open(archive.c_str(), O_WRONLY);
		rewritten = pwrite(file, "over", 4, 12 + BIG / 2) == 4;
		(void)close(file);
		return AtEvent::END;
	};
	Outcome outcome =
	    RunStopping(BAGEXTRACT_PATH, {"-p", archive}, root, IN_OPEN, judge, nullptr);
	ASSERT_TRUE(rewritten);
	EXPECT_EQ(errors, "Skipped big.bin: the archive changed while it was copied\n"
	                  "Extracted 1 file, 5 bytes, to standard output\n"
	                  "Not everything asked for was extracted: 1 problem.\n");
	EXPECT_EQ(outcome.output.size(), static_cast<std::size_t>(BIG) + 5);
	EXPECT_EQ(outcome.output.substr(BIG), "after");
	EXPECT_EQ(outcome.status, 1);
}

TEST_F(PackFaults, TheNoteOnALostSummaryIsTerminalSafe)
{
	MakeTree(tree, {{"a.cfg", "a"}});
	// The name holds an escape sequence that clears the screen when a terminal receives it. The
	// note has to show the escape character as "?".
	std::string odd = root + "/odd\x1b[2J.pak";
	int controller = -1, terminal = -1;
	OpenRawTerminal(&controller, &terminal);
	Child child = StartPrepared(BAGPACK_PATH, {odd, tree}, [&] {
		(void)dup2(open("/dev/full", O_WRONLY), 1);
		(void)dup2(terminal, 2);
	});
	Outcome outcome = FinishProgram(child);
	(void)close(terminal);
	// The test's own copy of the terminal is closed first. With no one left holding that end,
	// reading the controller can come to an end after the last text.
	std::string shown = DrainDescriptor(controller);
	(void)close(controller);
	EXPECT_EQ(outcome.status, 1);
	EXPECT_EQ(shown,
	          "Unable to write to standard output: No space left on device; the archive " +
	              root + "/odd?[2J.pak itself was written\n");
}

TEST_F(PackFaults, ExtractionHoldsOneMemberDirectoryOpenAtATime)
{
	// More member directories than open files allowed.
	std::vector<PackMember> members;
	for (int i = 0; i < 100; i++) {
		char name[16];
		(void)std::snprintf(name, sizeof(name), "d%d/f", i);
		members.push_back({name, "x"});
	}
	WriteFile(archive, BuildPack(members));
	// With 32 descriptors for 100 directories, a program that kept each one open would fail about
	// a third of the way through.
	Outcome outcome = Run(BAGEXTRACT_PATH, {"-q", "-C", out, archive}, [] {
		rlimit limit{32, 32};
		(void)setrlimit(RLIMIT_NOFILE, &limit);
	});
	EXPECT_EQ(errors, "");
	EXPECT_EQ(outcome.status, 0);
	EXPECT_EQ(ReadFile(out + "/d99/f"), "x");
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
	// 1100 levels are far more than the 64 open files allowed below, so the walk cannot hold one
	// descriptor per level. At two characters a level the path stays well under the usual
	// 4096-character limit.
	for (int level = 0; level < 1100; level++) {
		chain += "/d";
		ASSERT_EQ(mkdir(chain.c_str(), 0777), 0);
	}
	Outcome outcome = Run(BAGPACK_PATH, {archive, tree}, [] {
		rlimit limit{64, 64};
		(void)setrlimit(RLIMIT_NOFILE, &limit);
	});
	EXPECT_EQ(outcome.status, 0) << outcome.output;
	// 101 members at 64 bytes of directory each, 12 bytes of header and the single byte of a.cfg
	// give 6477; the empty directories add nothing. Searching backwards from position 0 finds the
	// text only at the start, so this checks a prefix.
	EXPECT_EQ(Run(BAGSCAN_PATH, {archive}, nullptr)
	              .output.rfind("PAK file " + archive + ": 6477 bytes, 101 files,", 0),
	          0u);
}

TEST_F(PackFaults, NoOtherUserCanOpenAReplacementWhileItIsWritten)
{
	if (getuid() != 0)
		GTEST_SKIP() << "only the superuser can try the files as another user";
	ASSERT_EQ(chmod(root.c_str(), 0755), 0);
	// Big enough that the run is stopped while the data goes in.
	const std::string big(32 << 20, 'b');
	MakeTree(tree, {{"big.bin", big}});
	MakeTree(out, {{"big.bin", "old secret"}, {"open.txt", "anyone may read this"}});
	WriteFile(archive, BuildPack({{"big.bin", big}}));
	ASSERT_EQ(chmod(out.c_str(), 0755), 0);
	ASSERT_EQ(chmod((out + "/open.txt").c_str(), 0644), 0);
	ASSERT_EQ(OpenAsOtherUser(out + "/open.txt"), Attempt::OPENED) << "the place is open";
	std::string old_archive = root + "/old.pak";
	WriteFile(old_archive, BuildPack({{"old.cfg", "old secret"}}));
	ASSERT_EQ(chmod(old_archive.c_str(), 0600), 0);
	ASSERT_EQ(chmod((out + "/big.bin").c_str(), 0600), 0);
	const struct {
		const char *program;
		std::vector<std::string> arguments;
		std::string directory;
		std::string replaced;
	} cases[] = {
	    {BAGPACK_PATH, {"-f", old_archive, tree}, root, old_archive},
	    {BAGEXTRACT_PATH, {"-f", "-C", out, archive}, out, out + "/big.bin"},
	};
	// A file with no name can be reached only through the writer's
	// descriptor of it.
	auto reach = [&](const std::string &temp) {
		if (std::filesystem::path(temp).filename().string().rfind('#', 0) != 0)
			return temp;
		std::error_code failed;
		for (const auto &entry : std::filesystem::directory_iterator(
		         "/proc/" + std::to_string(stopped) + "/fd", failed))
			if (std::filesystem::read_symlink(entry.path(), failed)
			        .string()
			        .rfind(temp, 0) == 0)
				return entry.path().string();
		return temp;
	};
	for (const auto &c : cases) {
		std::map<Attempt, int> attempts;
		Outcome outcome = RunStoppingAtTempFiles(
		    c.program, c.arguments, c.directory,
		    [&](const std::string &temp) { attempts[OpenAsOtherUser(reach(temp))]++; });
		EXPECT_EQ(outcome.status, 0) << c.program << ": " << errors;
		EXPECT_EQ(attempts[Attempt::OPENED], 0) << c.program;
		EXPECT_GT(attempts[Attempt::REFUSED], 0) << c.program << ": never stopped in time";
		struct stat info;
		ASSERT_EQ(stat(c.replaced.c_str(), &info), 0);
		EXPECT_EQ(info.st_mode & 07777, 0600u) << c.program;
	}
}

TEST_F(PackFaults, ReplacingManyFilesHoldsFewDescriptors)
{
	// Each replaced file is looked at for its access list: every look is
	// closed again, or a low limit on open files would fail the later ones.
	std::vector<PackMember> members;
	for (int i = 0; i < 64; i++) {
		std::string name = "f";
		name += std::to_string(i);
		members.push_back({name, "new"});
		MakeTree(out, {{name, "old"}});
	}
	WriteFile(archive, BuildPack(members));
	Outcome outcome = Run(BAGEXTRACT_PATH, {"-q", "-f", "-C", out, archive}, [] {
		rlimit limit{16, 16};
		(void)setrlimit(RLIMIT_NOFILE, &limit);
	});
	EXPECT_EQ(errors, "");
	EXPECT_EQ(outcome.status, 0);
	EXPECT_EQ(ReadFile(out + "/f63"), "new");
}

TEST_F(PackFaults, ANewFileGetsTheModeTheUmaskLeaves)
{
	MakeTree(tree, {{"a.cfg", "a"}});
	WriteFile(archive, BuildPack({{"a.cfg", "a"}}));
	std::string packed = root + "/new.pak";
	const auto umask_027 = [] { (void)umask(027); };
	EXPECT_EQ(Run(BAGPACK_PATH, {packed, tree}, umask_027).status, 0) << errors;
	EXPECT_EQ(Run(BAGEXTRACT_PATH, {"-C", out, archive}, umask_027).status, 0) << errors;
	for (const std::string &made : {packed, out + "/a.cfg"}) {
		struct stat info;
		ASSERT_EQ(stat(made.c_str(), &info), 0);
		// With umask 027 a file asked for with 0666 gets 0640. Both paths are new, so no older
		// file's mode is taken over.
		EXPECT_EQ(info.st_mode & 07777, 0640u) << made;
	}
}

TEST_F(PackFaults, AReplacementKeepsTheAccessList)
{
	MakeTree(tree, {{"a.cfg", "new"}});
	MakeTree(out, {{"a.cfg", "old"}});
	WriteFile(archive, BuildPack({{"a.cfg", "new"}}));
	std::string old_archive = root + "/old.pak";
	WriteFile(old_archive, BuildPack({{"old.cfg", "old"}}));
	const std::string list = AccessListDenyingOtherUser();
	for (const std::string &file : {old_archive, out + "/a.cfg"})
		if (setxattr(file.c_str(), "system.posix_acl_access", list.data(), list.size(),
		             0) != 0)
			GTEST_SKIP() << "the test's file system keeps no access lists: "
			             << std::strerror(errno);
	EXPECT_EQ(Run(BAGPACK_PATH, {"-f", old_archive, tree}).status, 0) << errors;
	EXPECT_EQ(Run(BAGEXTRACT_PATH, {"-f", "-C", out, archive}).status, 0) << errors;
	for (const std::string &file : {old_archive, out + "/a.cfg"}) {
		EXPECT_TRUE(AccessList(file) == list) << file;
		struct stat info;
		ASSERT_EQ(stat(file.c_str(), &info), 0);
		// The group digit of a mode shows the list's mask, here 4, so the list itself reads as
		// 0644. The named user's denial does not appear in the mode, which is why the bytes are
		// compared as well.
		EXPECT_EQ(info.st_mode & 07777, 0644u) << file;
	}
	EXPECT_EQ(ReadFile(out + "/a.cfg"), "new");
	// A file without a list gets none, whatever the directory would give.
	ASSERT_EQ(removexattr(old_archive.c_str(), "system.posix_acl_access"), 0);
	EXPECT_EQ(Run(BAGPACK_PATH, {"-f", old_archive, tree}).status, 0) << errors;
	EXPECT_EQ(AccessList(old_archive), "");
}

TEST_F(PackFaults, PrintingPastAFileSizeLimitIsAWriteError)
{
	WriteFile(archive, BuildPack({{"big.bin", std::string(300000, 'b')}}));
	std::string printed = root + "/printed";
	// Output goes to a regular file here because the size limit does not apply to the pipe that
	// Run reads from.
	Outcome outcome = Run(BAGEXTRACT_PATH, {"-p", archive}, [&] {
		int file = open(printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		(void)dup2(file, 1);
		LimitFileSize();
	});
	EXPECT_EQ(errors, "*** ERROR: ***\nUnable to write to standard output: File too large\n\n");
	EXPECT_EQ(outcome.status, 1);
}

TEST_F(PackFaults, AFileThatAppearsDuringExtractionIsKeptWithoutForce)
{
	// The member is big enough that the run is stopped while it is copied;
	// the file then appears where it goes.
	WriteFile(archive, BuildPack({{"big.bin", std::string(32 << 20, 'b')}}));
	ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
	bool appeared = false;
	Outcome outcome = RunStoppingAtTempFiles(
	    BAGEXTRACT_PATH, {"-C", out, archive}, out, [&](const std::string &) {
		    if (!appeared) {
			    int file =
			        open((out + "/big.bin").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
			    appeared = file != -1 && write(file, "mine", 4) == 4;
			    (void)close(file);
		    }
	    });
	if (!appeared)
		GTEST_SKIP() << "the run was not stopped before the member was in place";
	EXPECT_EQ(ReadFile(out + "/big.bin"), "mine");
	EXPECT_EQ(errors, "Skipped big.bin: already exists (-f replaces it)\n"
	                  "Not everything asked for was extracted: 1 problem.\n");
	EXPECT_EQ(outcome.status, 1);
	EXPECT_EQ(PathsBelow(out), std::set<std::string>{"big.bin"});
}

} // namespace

TEST_F(PackFaults, PackingToOutputPastAFileSizeLimitIsAWriteError)
{
	MakeTree(tree, {{"big.bin", std::string(300000, 'b')}});
	std::string packed = root + "/packed.pak";
	// With "-" the archive goes straight to standard output, and the message names that in place
	// of a path.
	Outcome outcome = Run(BAGPACK_PATH, {"-", tree}, [&] {
		int file = open(packed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		(void)dup2(file, 1);
		LimitFileSize();
	});
	EXPECT_EQ(errors, "*** ERROR: ***\nUnable to copy " + tree +
	                      "/big.bin into standard output: File too large\n\n");
	EXPECT_EQ(outcome.status, 1);
}

TEST_F(PackFaults, ATestRunSeesWhatTheUserMayNotChange)
{
	const std::string program =
	    getuid() == 0 ? ProgramForOtherUser(BAGEXTRACT_PATH, scratch) : BAGEXTRACT_PATH;
	if (program.empty())
		GTEST_SKIP() << "user " << OTHER_USER << " cannot run " << BAGEXTRACT_PATH;
	// The superuser may change anything: the runs are made as another
	// user, who owns the files, so that their modes count.
	WriteFile(archive, BuildPack({{"closed/x", "1"},
	                              {"ok", "2"},
	                              {"ro/new", "3"},
	                              {"ro/sub/y", "4"},
	                              {"shut/z", "5"}}));
	for (const char *directory : {"/out", "/out/closed", "/out/ro", "/out/shut"})
		ASSERT_TRUE(std::filesystem::create_directories(root + directory));
	auto as_owner = [] {
		if (getuid() == 0 && !BecomeOtherUser())
			_exit(3);
	};
	if (getuid() == 0) {
		for (const char *path :
		     {"", "/test.pak", "/out", "/out/closed", "/out/ro", "/out/shut"})
			ASSERT_EQ(chown((root + path).c_str(), OTHER_USER, OTHER_USER), 0);
	}
	ASSERT_EQ(chmod((out + "/closed").c_str(), 0), 0);
	ASSERT_EQ(chmod((out + "/ro").c_str(), 0500), 0);
	ASSERT_EQ(chmod((out + "/shut").c_str(), 0600), 0);
	const std::string problems = "closed/x: cannot use directory closed: Permission denied\n"
	                             "ro/new: cannot create a file: Permission denied\n"
	                             "ro/sub/y: cannot use directory ro/sub: Permission denied\n"
	                             "shut/z: cannot create a file: Permission denied\n";
	auto each = [&](const std::string &start, const std::string &lines) {
		std::string result;
		for (std::size_t at = 0; at < lines.size(); at = lines.find('\n', at) + 1)
			result += start + lines.substr(at, lines.find('\n', at) + 1 - at);
		return result;
	};

	Outcome tested = Run(program, {"-tq", "-C", out, archive}, as_owner);
	EXPECT_EQ(errors, each("Would skip ", problems));
	EXPECT_EQ(tested.output, "Tested 5 members: 1 can be extracted, 1 byte; 4 problems.\n");
	EXPECT_EQ(tested.status, 1);
	Outcome extracted = Run(program, {"-q", "-C", out, archive}, as_owner);
	EXPECT_EQ(errors, each("Skipped ", problems) +
	                      "Not everything asked for was extracted: 4 problems.\n");
	EXPECT_EQ(extracted.status, 1);

	// A target the user may read but not look into: every member, named
	// by the target.
	std::string shut = out + "/shut";
	const std::string shut_problems = "a: cannot use directory " + shut +
	                                  ": Permission denied\n"
	                                  "b/c: cannot use directory " +
	                                  shut + ": Permission denied\n";
	WriteFile(archive, BuildPack({{"a", "1"}, {"b/c", "2"}}));
	if (getuid() == 0) {
		ASSERT_EQ(chown(archive.c_str(), OTHER_USER, OTHER_USER), 0);
	}
	tested = Run(program, {"-tq", "-C", shut, archive}, as_owner);
	EXPECT_EQ(errors, each("Would skip ", shut_problems));
	extracted = Run(program, {"-q", "-C", shut, archive}, as_owner);
	EXPECT_EQ(errors, each("Skipped ", shut_problems) +
	                      "Not everything asked for was extracted: 2 problems.\n");

	// A target to be made inside a directory the user may not add to.
	tested = Run(program, {"-tq", "-C", out + "/ro/new/deep", archive}, as_owner);
	const std::string cannot_make =
	    "*** ERROR: ***\nUnable to create directory " + out + "/ro/new: Permission denied\n\n";
	EXPECT_EQ(errors, cannot_make);
	EXPECT_EQ(tested.status, 1);
	extracted = Run(program, {"-q", "-C", out + "/ro/new/deep", archive}, as_owner);
	EXPECT_EQ(errors, cannot_make);
	EXPECT_EQ(extracted.status, 1);
	for (const char *directory : {"/closed", "/ro", "/shut"})
		ASSERT_EQ(chmod((out + directory).c_str(), 0700), 0);
}

TEST_F(PackFaults, ATestRunForeseesTheStickyBitAndTheUmask)
{
	// Both need a user the permissions apply to, and a second one to own
	// what that user may not replace.
	if (getuid() != 0)
		GTEST_SKIP() << "needs the superuser to act as two users";
	const std::string program = ProgramForOtherUser(BAGEXTRACT_PATH, scratch);
	if (program.empty())
		GTEST_SKIP() << "user " << OTHER_USER << " cannot run " << BAGEXTRACT_PATH;
	ASSERT_EQ(chown(root.c_str(), OTHER_USER, OTHER_USER), 0);
	std::string shared = root + "/shared";
	ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
	ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
	WriteFile(shared + "/a", "the superuser's");
	ASSERT_EQ(chmod((shared + "/a").c_str(), 0666), 0);
	WriteFile(archive, BuildPack({{"a", "1"}, {"d/b", "2"}}));
	ASSERT_EQ(chown(archive.c_str(), OTHER_USER, OTHER_USER), 0);
	struct Case {
		const char *what;
		std::vector<std::string> arguments;
		mode_t mask;
	};
	const Case cases[] = {
	    // Another user's file in a sticky directory cannot be renamed over.
	    {"a sticky directory", {"-qf", "-C", shared, archive, "a"}, 022},
	    // Directories made without write or search for their owner take
	    // nothing below them.
	    {"a member below a new directory", {"-q", "-C", out, archive, "d"}, 0277},
	    {"a target below a new directory", {"-q", "-C", out + "/new/deep", archive, "a"}, 0277},
	};
	for (const Case &c : cases) {
		auto as_other_user = [&c] {
			if (!BecomeOtherUser())
				_exit(3);
			(void)umask(c.mask);
		};
		std::vector<std::string> test_arguments = c.arguments;
		test_arguments.insert(test_arguments.begin(), "-t");
		Outcome tested = Run(program, test_arguments, as_other_user);
		std::string foreseen = errors;
		for (std::size_t at; (at = foreseen.find("Would skip ")) != std::string::npos;)
			foreseen.replace(at, sizeof("Would skip ") - 1, "Skipped ");
		Outcome extracted = Run(program, c.arguments, as_other_user);
		std::string told = errors.substr(0, errors.find("Not everything asked for"));
		EXPECT_EQ(foreseen, told) << c.what;
		EXPECT_EQ(tested.status, extracted.status) << c.what;
		RemoveTree(out);
	}
}

TEST_F(PackFaults, AnArchiveOnStandardInputIsReadWhereItsPathWouldNotOpen)
{
	const std::string program =
	    getuid() == 0 ? ProgramForOtherUser(BAGEXTRACT_PATH, scratch) : BAGEXTRACT_PATH;
	if (program.empty())
		GTEST_SKIP() << "user " << OTHER_USER << " cannot run " << BAGEXTRACT_PATH;
	// The file is open on standard input, but neither its name nor
	// /dev/stdin opens it again: its mode lets nobody read it, the
	// superuser run as another user.
	WriteFile(archive, BuildPack({{"a.cfg", "first"}, {"b.cfg", "second"}}));
	int file = open(archive.c_str(), O_RDONLY);
	ASSERT_NE(file, -1);
	ASSERT_EQ(chmod(archive.c_str(), 0), 0);
	auto from_file = [file] {
		(void)dup2(file, 0);
		if (getuid() == 0 && !BecomeOtherUser())
			_exit(3);
	};
	Outcome listed = Run(program, {"-l", "-"}, from_file);
	EXPECT_EQ(errors, "");
	EXPECT_EQ(listed.output, "a.cfg\nb.cfg\n");
	EXPECT_EQ(listed.status, 0);
	Outcome printed = Run(program, {"-qp", "-", "b.cfg"}, from_file);
	EXPECT_EQ(errors, "");
	EXPECT_EQ(printed.output, "second");
	EXPECT_EQ(printed.status, 0);
	(void)close(file);
}

TEST_F(PackFaults, APipedArchiveIsKeptInTheTemporaryDirectory)
{
	const std::string bytes = BuildPack({{"a.cfg", "first"}, {"b/c.cfg", "second"}});
	const std::string temporary = scratch + "/tmp";
	ASSERT_EQ(mkdir(temporary.c_str(), 0700), 0);
	Outcome outcome = Run(BAGEXTRACT_PATH, {"-q", "-C", out, "-"}, [&] {
		(void)setenv("TMPDIR", temporary.c_str(), 1);
		PipeIn(bytes);
	});
	EXPECT_EQ(errors, "");
	EXPECT_EQ(outcome.output, "Extracted 2 files, 11 bytes, into " + out + "\n");
	EXPECT_EQ(outcome.status, 0);
	EXPECT_EQ(ReadFile(out + "/b/c.cfg"), "second");
	EXPECT_TRUE(PathsBelow(temporary).empty()) << "nothing left where it was kept";

	// A temporary directory that is not there is named, with a way out.
	const std::string missing = scratch + "/missing";
	RemoveTree(out);
	Outcome refused = Run(BAGEXTRACT_PATH, {"-q", "-C", out, "-"}, [&] {
		(void)setenv("TMPDIR", missing.c_str(), 1);
		PipeIn(bytes);
	});
	EXPECT_EQ(errors, "*** ERROR: ***\nUnable to keep standard input in a temporary file in " +
	                      missing +
	                      ": No such file or directory (set TMPDIR to another directory, or "
	                      "name the archive's file instead of -)\n\n");
	EXPECT_EQ(refused.output, "");
	EXPECT_EQ(refused.status, 1);
	EXPECT_FALSE(std::filesystem::exists(out));
	EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(PackFaults, APipeLeftNonBlockingIsWaitedFor)
{
	// The archive comes late, through a pipe whose reading end someone
	// made non-blocking: it is waited for, not refused.
	const std::string bytes = BuildPack({{"a.cfg", "first"}, {"b.cfg", "second"}});
	Outcome listed = Run(BAGEXTRACT_PATH, {"-l", "-"}, [&] { PipeIn(bytes, 200, true); });
	EXPECT_EQ(errors, "");
	EXPECT_EQ(listed.output, "a.cfg\nb.cfg\n");
	EXPECT_EQ(listed.status, 0);
	Outcome extracted =
	    Run(BAGEXTRACT_PATH, {"-q", "-C", out, "-"}, [&] { PipeIn(bytes, 200, true); });
	EXPECT_EQ(errors, "");
	EXPECT_EQ(extracted.status, 0);
	EXPECT_EQ(ReadFile(out + "/b.cfg"), "second");
}

TEST_F(PackFaults, APipedArchivePastAFileSizeLimitIsAnError)
{
	// More than the limit lets the temporary file hold.
	const std::string bytes = BuildPack({{"big.bin", std::string(300000, 'b')}});
	Outcome outcome = Run(BAGEXTRACT_PATH, {"-C", out, "-"}, [&] {
		(void)setenv("TMPDIR", scratch.c_str(), 1);
		PipeIn(bytes);
		LimitFileSize();
	});
	EXPECT_EQ(errors, "*** ERROR: ***\nUnable to keep standard input in a temporary file in " +
	                      scratch +
	                      ": File too large (name the archive's file instead of -)\n\n");
	EXPECT_EQ(outcome.output, "");
	EXPECT_EQ(outcome.status, 1);
	EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(PackFaults, EntriesChangedDuringExtractionAreSkipped)
{
	// One member of data, then more empty ones than a chunk of the
	// directory: the last are read only after the first is written, when
	// they are pointed at the first member's data, each and all together.
	// That is once the first is at its name: a change while it is copied
	// would make it a problem too.
	constexpr int SPAN = 64 * 1024;
	constexpr int CHUNK = 16384; // entries the program reads at a time
	constexpr int EMPTY = CHUNK + 200;
	std::vector<PackMember> members{{"big.bin", std::string(SPAN, 'b')}};
	members.reserve(EMPTY + 1);
	for (int i = 1; i <= EMPTY; i++) {
		char name[16];
		(void)std::snprintf(name, sizeof(name), "m%05d", i);
		members.push_back({name, ""});
	}
	WriteFile(archive, BuildPack(members));
	ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
	bool changed = false;
	auto judge = [&](const inotify_event &event) {
		if (std::strcmp(event.name, "big.bin") == 0)
			return AtEvent::STOP;
		return changed ? AtEvent::END : AtEvent::PASS;
	};
	Outcome outcome =
	    RunStopping(BAGEXTRACT_PATH, {"-q", "-C", out, archive}, out, IN_CREATE | IN_MOVED_TO,
	                judge, [&](const std::string &) {
		                if (changed)
			                return;
		                int file = open(archive.c_str(), O_WRONLY);
		                std::string span = PackEntryBytes("", 12, SPAN).substr(56);
		                changed = file != -1;
		                for (int i = EMPTY - 199; i <= EMPTY; i++)
			                changed = changed && pwrite(file, span.data(), span.size(),
			                                            12 + SPAN + i * 64 + 56) == 8;
		                (void)close(file);
	                });
	ASSERT_TRUE(changed) << "the run was not stopped while it wrote";
	std::string skipped;
	for (int i = EMPTY - 199; i <= EMPTY; i++) {
		char line[64];
		(void)std::snprintf(line, sizeof(line),
		                    "Skipped m%05d: the archive changed while it was read\n", i);
		skipped += line;
	}
	EXPECT_EQ(errors, skipped + "Not everything asked for was extracted: 200 problems.\n");
	EXPECT_EQ(outcome.output, "Extracted " + std::to_string(EMPTY - 199) + " files, " +
	                              std::to_string(SPAN) + " bytes, into " + out + "\n");
	EXPECT_EQ(outcome.status, 1);
	// What was written is what the archive held when the run began.
	std::uintmax_t written = 0;
	for (const auto &entry : std::filesystem::directory_iterator(out))
		written += entry.file_size();
	EXPECT_EQ(written, static_cast<std::uintmax_t>(SPAN));
}

namespace
{

// Lets the owner into every directory below `path`, so that it can be
// looked at and removed whatever the modes a test gave.
void OpenUp(const std::string &path)
{
	struct stat info;
	if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
		return;
	(void)chmod(path.c_str(), 0700);
	std::error_code ignored;
	for (const auto &entry : std::filesystem::directory_iterator(path, ignored))
		OpenUp(entry.path().string());
}

// Every path below `base` with what it is: "f", "d" or "l -> target".
std::map<std::string, std::string> Kinds(const std::string &base)
{
	std::map<std::string, std::string> kinds;
	std::error_code ignored;
	for (const auto &entry : std::filesystem::recursive_directory_iterator(base, ignored)) {
		std::string kind =
		    entry.is_symlink()
		        ? "l -> " + std::filesystem::read_symlink(entry.path()).string()
		    : entry.is_directory() ? "d"
		                           : "f " + ReadFile(entry.path().string());
		kinds[entry.path().string().substr(base.size() + 1)] = kind;
	}
	return kinds;
}

// A default access list as the kernel keeps it: the owner's entry as
// given, group and others read and search.
std::string DefaultList(unsigned owner)
{
	const unsigned char list[] = {2, 0,   0,   0,   1,   0,   static_cast<unsigned char>(owner),
	                              0, 255, 255, 255, 255, 4,   0,
	                              5, 0,   255, 255, 255, 255, 32,
	                              0, 5,   0,   255, 255, 255, 255};
	return {reinterpret_cast<const char *>(list), sizeof(list)};
}

} // namespace

TEST_F(PackFaults, ATestRunSaysWhatExtractionDoesOfRandomTargets)
{
	// The superuser may do anything: the runs are made as another user,
	// who owns most of the tree, so that modes, the umask and the sticky
	// bit count.
	bool other = getuid() == 0;
	const std::string program =
	    other ? ProgramForOtherUser(BAGEXTRACT_PATH, scratch) : BAGEXTRACT_PATH;
	if (program.empty())
		GTEST_SKIP() << "user " << OTHER_USER << " cannot run " << BAGEXTRACT_PATH;
	ASSERT_EQ(chmod(root.c_str(), 0755), 0);
	if (other) {
		ASSERT_EQ(chown(root.c_str(), OTHER_USER, OTHER_USER), 0);
	}
	std::mt19937 random(28);
	auto pick = [&random](int count) { return static_cast<int>(random() % count); };
	// Names from three letters, one to three deep, so that members and
	// what is there meet often.
	auto name = [&] {
		std::string made(1, "abc"[pick(3)]);
		for (int depth = pick(3); depth > 0; depth--)
			made += std::string("/") + "abc"[pick(3)];
		return made;
	};
	const char *const targets[] = {"out",       "out/a",    "out/b/..",      "out/a/../c",
	                               "out/n/..",  "out/./a/", "out/n/m/../..", "out/c/b/..",
	                               "out/a/b/c", "out/l/..", "out//b"};
	const mode_t modes[] = {0755, 0755, 0755, 0700, 0555, 0333, 0666, 0300, 01777};
	const mode_t masks[] = {022, 022, 022, 002, 077, 0277, 0577};
	const char *const choices[] = {"-q", "-f", "-k", "-fq"};
	// The owner's entry of a default access list some directories get,
	// which what the run makes below them takes instead of the umask; 8
	// for none.
	const unsigned owners[] = {8, 8, 8, 7, 5, 3, 6};
	struct Thing {
		char kind; // 'f', 'd' or 'l'
		std::string path;
		mode_t mode;
		bool foreign; // the superuser's, not the other user's
	};
	for (int round = 0; round < 300; round++) {
		std::vector<Thing> things;
		for (int count = pick(6); count > 0; count--)
			things.push_back({"fdl"[pick(3)], name(), modes[pick(9)], pick(2) == 0});
		std::vector<PackMember> members;
		for (int count = 1 + pick(5); count > 0; count--)
			members.push_back({name(), std::string(1 + pick(3), 'x')});
		std::string target = root + "/" + targets[pick(11)];
		std::string option = choices[pick(4)];
		mode_t mask = masks[pick(7)];
		bool no_target = things.empty() && pick(2) == 0;
		// A target shared like /tmp: the superuser's, open to all, sticky.
		bool shared = other && pick(3) == 0;
		unsigned owner_entry = owners[pick(7)];
		// The directory that gets it: the target, or one below.
		int listed = pick(3) - 1;
		WriteFile(archive, BuildPack(members));
		if (other) {
			ASSERT_EQ(chown(archive.c_str(), OTHER_USER, OTHER_USER), 0);
		}
		// A link leads to a directory of its own beside the target, whose
		// parent a ".." after it reaches; what lands there goes too.
		auto build = [&] {
			for (const char *made : {"/out", "/elsewhere", "/a", "/b", "/c"}) {
				OpenUp(root + made);
				RemoveTree(root + made);
			}
			ASSERT_EQ(mkdir((root + "/elsewhere").c_str(), 0755), 0);
			if (other) {
				ASSERT_EQ(
				    chown((root + "/elsewhere").c_str(), OTHER_USER, OTHER_USER),
				    0);
			}
			if (no_target)
				return;
			ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
			for (const Thing &thing : things) {
				std::string path = out + "/" + thing.path;
				std::error_code ignored;
				std::filesystem::create_directories(
				    std::filesystem::path(path).parent_path(), ignored);
				if (thing.kind == 'f')
					WriteFile(path, "old");
				else if (thing.kind == 'd')
					(void)mkdir(path.c_str(), 0755);
				else
					(void)!symlink((root + "/elsewhere").c_str(), path.c_str());
			}
			if (other) {
				for (const auto &entry :
				     std::filesystem::recursive_directory_iterator(out))
					ASSERT_EQ(
					    lchown(entry.path().c_str(), OTHER_USER, OTHER_USER),
					    0);
				ASSERT_EQ(chown(out.c_str(), OTHER_USER, OTHER_USER), 0);
				for (const Thing &thing : things)
					if (thing.foreign)
						(void)!lchown((out + "/" + thing.path).c_str(), 0,
						              0);
			}
			// Modes last, the deepest first, once everything is made.
			for (auto at = things.rbegin(); at != things.rend(); ++at)
				if (at->kind != 'l')
					(void)chmod((out + "/" + at->path).c_str(), at->mode);
			if (shared) {
				ASSERT_EQ(chown(out.c_str(), 0, 0), 0);
				ASSERT_EQ(chmod(out.c_str(), 01777), 0);
			}
			if (owner_entry != 8) {
				std::string at = out;
				if (listed >= 0 &&
				    static_cast<std::size_t>(listed) < things.size() &&
				    things[listed].kind == 'd')
					at += "/" + things[listed].path;
				std::string list = DefaultList(owner_entry);
				(void)setxattr(at.c_str(), "system.posix_acl_default", list.data(),
				               list.size(), 0);
			}
		};
		auto as_user = [other, mask] {
			if (other && !BecomeOtherUser())
				_exit(3);
			(void)umask(mask);
		};
		std::string what = "round " + std::to_string(round);
		build();
		OpenUp(root);
		std::map<std::string, std::string> before = Kinds(root);
		build();
		Outcome tested = Run(program, {"-t", option, "-C", target, archive}, as_user);
		std::string foreseen = errors;
		OpenUp(root);
		EXPECT_EQ(Kinds(root), before) << what << ": a test run writes nothing";
		build();
		Outcome extracted = Run(program, {option, "-C", target, archive}, as_user);
		std::string told = errors;
		ExpectTestRunAgrees(tested, foreseen, extracted, told, members.size(), what);
	}
	OpenUp(out);
}

TEST_F(PackFaults, BagdiffTellsOfAnArchiveWrittenWhileTheOtherIsRead)
{
	// The old archive is read first; as the new one is opened, the old one
	// grows, and the comparison stands for neither of its states. A large
	// member makes the comparison outlast the stop. Quiet, the first
	// difference, after it, is the answer, and the run ends there.
	std::string old_pak = root + "/old.pak";
	std::string new_pak = root + "/new.pak";
	const std::string data(64 << 20, 'd');
	const struct {
		std::vector<std::string> options;
		std::string output, errors;
		int status;
	} cases[] = {
	    {{}, "- z\n", "*** ERROR: ***\n" + old_pak + " changed while it was read\n\n", 2},
	    {{"-q"}, "", "", 1},
	};
	for (const auto &c : cases) {
		WriteFile(old_pak, BuildPack({{"a", data}, {"z", "only in the old"}}));
		WriteFile(new_pak, BuildPack({{"a", data}}));
		bool grown = false;
		auto grow = [&](const std::string &) {
			int file = open(old_pak.c_str(), O_WRONLY | O_APPEND);
			grown = grown || (file != -1 && write(file, "more", 4) == 4);
			(void)close(file);
		};
		std::vector<std::string> arguments = c.options;
		arguments.insert(arguments.end(), {old_pak, new_pak});
		Outcome outcome = RunStoppingAtOpen(BAGDIFF_PATH, arguments, root, "new.pak", grow);
		ASSERT_TRUE(grown) << "the run was not stopped as it opened the new archive";
		EXPECT_EQ(errors, c.errors);
		EXPECT_EQ(outcome.output, c.output);
		EXPECT_EQ(outcome.status, c.status);
	}
}

TEST_F(PackFaults, BagwhichTakesNothingFromAnArchiveWrittenWhileItIsRead)
{
	// A directory long enough that its reading outlasts the stop; the
	// archive grows as it is first read (after the look at its state that
	// its open takes, which a stop at the open itself could come before),
	// and the folder's loose file stands.
	std::string base = root + "/base";
	std::vector<PackMember> members;
	constexpr int COUNT = 300000;
	members.reserve(COUNT);
	for (int i = 0; i < COUNT; i++) {
		char name[16];
		(void)std::snprintf(name, sizeof(name), "m%06d", i);
		members.push_back({name, ""});
	}
	MakeTree(base, {{"pak0.pak", BuildPack(members)}, {"loose.cfg", "x"}});
	bool grown = false;
	// Opened once: the test's own open of the archive is an event too.
	auto grow = [&](const std::string &path) {
		if (grown)
			return;
		int file = open(path.c_str(), O_WRONLY | O_APPEND);
		grown = file != -1 && write(file, "more", 4) == 4;
		(void)close(file);
	};
	auto judge = [](const inotify_event &event) {
		if (std::string(event.name) != "pak0.pak")
			return AtEvent::PASS;
		return (event.mask & IN_ACCESS) != 0 ? AtEvent::STOP : AtEvent::END;
	};
	Outcome outcome =
	    RunStopping(BAGWHICH_PATH, {base}, base, IN_ACCESS | IN_CLOSE_NOWRITE, judge, grow);
	ASSERT_TRUE(grown) << "the run was not stopped as it read the archive";
	EXPECT_EQ(errors, base + "/pak0.pak changed while it was read\n");
	EXPECT_EQ(outcome.output, "loose.cfg\t" + base + "/loose.cfg\n");
	EXPECT_EQ(outcome.status, 1);
}

TEST_F(PackFaults, AnEditThatFailsLeavesTheArchiveAsItWasAndNothingBehind)
{
	const std::string old =
	    BuildPack({{"maps/big.bsp", std::string(300000, 'm')}, {"small.cfg", "old"}});
	// Long ago, so that a rewrite shows in the time of change however coarse
	// the clock of the file system.
	const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
	const bool injects = NoFaultInjection().empty();
	const std::string copy_failed =
	    "*** ERROR: ***\nUnable to copy member maps/big.bsp of " + archive + " into " + archive;
	const struct {
		const char *fault;
		std::function<Outcome()> run;
		int status;
		bool changed;     // the archive was written over by someone else
		std::string said; // empty: as the signal ends it
	} cases[] = {
	    {"a file-size limit",
	     [&] {
		     return Run(BAGPACK_PATH, {"-u", archive, tree}, LimitFileSize);
	     },
	     1, false, copy_failed + ": File too large\n\n"},
	    {"a full disk",
	     [&] {
		     return RunInjected({"copy_file_range:error=ENOSPC"}, BAGPACK_PATH,
		                        {"-u", archive, tree}, &errors);
	     },
	     1, false, copy_failed + ": No space left on device\n\n"},
	    {"a read error",
	     [&] {
		     return RunInjected({"copy_file_range:error=EIO"}, BAGPACK_PATH,
		                        {"-u", archive, tree}, &errors);
	     },
	     1, false, copy_failed + ": Input/output error\n\n"},
	    {"a signal",
	     [&] {
		     return RunStoppingAtTempFiles(
		         BAGPACK_PATH, {"-u", archive, tree}, root,
		         [&](const std::string &) { (void)kill(stopped, SIGTERM); });
	     },
	     128 + SIGTERM, false, ""},
	    {"the archive written over",
	     [&] {
		     bool rewritten = false;
		     return RunStoppingAtTempFiles(BAGPACK_PATH, {"-d", archive, "small.cfg"}, root,
		                                   [&](const std::string &) {
			                                   if (rewritten)
				                                   return;
			                                   int file =
			                                       open(archive.c_str(), O_WRONLY);
			                                   rewritten =
			                                       pwrite(file, "over", 4, 1000) == 4;
			                                   (void)close(file);
		                                   });
	     },
	     1, true,
	     "*** ERROR: ***\n" + archive + " changed while it was read; it is left as it is\n\n"},
	};
	for (const auto &c : cases) {
		// Only a full disk and a read error need injected faults.
		bool injected = c.said.find("Input/output") != std::string::npos ||
		                c.said.find("No space") != std::string::npos;
		if (injected && !injects)
			continue;
		RemoveTree(tree);
		MakeTree(tree, {{"small.cfg", "new"}});
		WriteFile(archive, old);
		ASSERT_EQ(utimensat(AT_FDCWD, archive.c_str(), long_ago, 0), 0);
		Outcome outcome = c.run();
		EXPECT_EQ(outcome.status, c.status) << c.fault;
		if (!c.said.empty()) {
			EXPECT_EQ(errors, c.said) << c.fault;
		}
		std::string expected = old;
		if (c.changed)
			expected.replace(1000, 4, "over");
		EXPECT_TRUE(ReadFile(archive) == expected) << c.fault;
		EXPECT_EQ(PathsBelow(root),
		          (std::set<std::string>{"test.pak", "tree/", "tree/small.cfg"}))
		    << c.fault;
	}
}
