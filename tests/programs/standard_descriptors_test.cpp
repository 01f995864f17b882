// Every program started with standard input, output and error closed: no
// file it opens takes their place, so none gains a byte of a message, and
// the run ends as one with them on /dev/null does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "pack_writer.h"
#include "process.h"
#include "temp_dir.h"
#include "udp_peer.h"

namespace
{

// Every file below `base` with its bytes.
std::map<std::string, std::string> Files(const std::string &base)
{
	std::map<std::string, std::string> files;
	for (const auto &entry : std::filesystem::recursive_directory_iterator(base))
		files[entry.path().string()] =
		    entry.is_regular_file() ? ReadFile(entry.path().string()) : "(directory)";
	return files;
}

} // namespace

TEST(StandardDescriptors, ProgramsStartedWithThemClosedWriteIntoNoFile)
{
	std::string root = MakeTempDir();
	std::string archive = root + "/maps.pak", out = root + "/out", packed = root + "/new.pak";
	WriteFile(archive, BuildPack({{"maps/e1m1.bsp", "map"}, {"server.cfg", "config"}}));
	std::filesystem::create_directories(root + "/tree/sub");
	WriteFile(root + "/tree/sub/a.cfg", "a");
	UdpPeer peer = OpenPeer();
	// A program whose product is its standard output refuses to run with
	// it closed (below); the others run as on /dev/null.
	const struct {
		const char *path;
		std::vector<std::string> arguments;
		bool refuses_closed_output = false;
	} cases[] = {
	    {ZQMQUERY_PATH, {"--version"}},
	    {ZQRCON_PATH, {PeerArgument(peer), "secret", "status"}},
	    // Standard input closed reads as empty: the session ends at once.
	    {ZQTERM_PATH, {PeerArgument(peer), "secret"}},
	    {ZQPEER_PATH, {"--version"}},
	    {BAGSCAN_PATH, {archive}, true},
	    {BAGEXTRACT_PATH, {"-C", out, archive}},
	    {BAGPACK_PATH, {packed, root + "/tree"}},
	};
	for (const auto &c : cases) {
		// Each on /dev/null (what the others are compared with), all three
		// closed, standard input alone closed.
		const int closed_sets[] = {0, 7, 1};
		int statuses[3];
		std::map<std::string, std::string> files[3];
		for (int run = 0; run < 3; run++) {
			std::filesystem::remove_all(out);
			std::filesystem::remove(packed);
			Child child = StartPrepared(c.path, c.arguments, [&] {
				int null = open("/dev/null", O_RDWR);
				for (int descriptor = 0; descriptor < 3; descriptor++)
					if ((closed_sets[run] & 1 << descriptor) != 0)
						(void)close(descriptor);
					else
						(void)dup2(null, descriptor);
				(void)close(null);
			});
			statuses[run] = FinishProgram(child).status;
			files[run] = Files(root);
		}
		for (int run = 1; run < 3; run++) {
			bool refused = c.refuses_closed_output && (closed_sets[run] & 2) != 0;
			EXPECT_EQ(statuses[run], refused ? 1 : statuses[0])
			    << c.path << " closed " << closed_sets[run];
			EXPECT_EQ(files[run], files[0]) << c.path << " closed " << closed_sets[run];
		}
	}
	ClosePeer(peer);
	RemoveTree(root);
}

TEST(StandardDescriptors, OutputThatIsTheProductIsRefusedWhenClosed)
{
	// An archive or members' data poured into /dev/null would be lost while
	// the run said it succeeded.
	std::string root = MakeTempDir();
	std::string archive = root + "/maps.pak";
	WriteFile(archive, BuildPack({{"server.cfg", "config"}}));
	std::filesystem::create_directories(root + "/tree");
	WriteFile(root + "/tree/a.cfg", "a");
	UdpPeer peer = OpenPeer();
	auto lib_error = [](const std::string &product) {
		return "*** ERROR: ***\nStandard output is closed; " + product +
		       " goes to a pipe or a file\n\n";
	};
	auto net_error = [](const std::string &product) {
		return "\nERROR: Standard output is closed; " + product +
		       " goes to a pipe or a file\n\n";
	};
	const struct {
		const char *path;
		std::vector<std::string> arguments;
		std::string errors;
	} cases[] = {
	    {BAGPACK_PATH, {"-", root + "/tree"}, lib_error("the archive")},
	    {BAGEXTRACT_PATH, {"-p", archive}, lib_error("the members' data")},
	    {BAGEXTRACT_PATH, {"-l", archive}, lib_error("the list of names")},
	    {BAGEXTRACT_PATH, {"-t", "-C", root, archive}, lib_error("the report")},
	    {BAGSCAN_PATH, {archive}, lib_error("the listing")},
	    {ZQMQUERY_PATH, {PeerArgument(peer)}, net_error("the list")},
	    {ZQTERM_PATH, {"-c", "status", PeerArgument(peer), "pw"}, net_error("each reply")},
	    {ZQTERM_PATH, {"-q", PeerArgument(peer), "pw"}, net_error("each reply")},
	};
	for (const auto &c : cases) {
		std::string errors_path = root + "/errors";
		Child child = StartPrepared(c.path, c.arguments, [&] {
			int errors = open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
			(void)dup2(errors, STDERR_FILENO);
			(void)close(errors);
			(void)close(STDOUT_FILENO);
		});
		EXPECT_EQ(FinishProgram(child).status, 1) << c.path;
		EXPECT_EQ(ReadFile(errors_path), c.errors) << c.path;
	}
	EXPECT_TRUE(ReceiveDatagram(peer, 100).empty()) << "nothing was sent";
	ClosePeer(peer);
	RemoveTree(root);
}
