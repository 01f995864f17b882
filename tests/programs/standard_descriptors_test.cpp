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
	const struct {
		const char *path;
		std::vector<std::string> arguments;
	} cases[] = {
	    {ZQMQUERY_PATH, {"--version"}},
	    {ZQRCON_PATH, {PeerArgument(peer), "secret", "status"}},
	    // Standard input closed reads as empty: the session ends at once.
	    {ZQTERM_PATH, {PeerArgument(peer), "secret"}},
	    {ZQPEER_PATH, {"--version"}},
	    {BAGSCAN_PATH, {archive}},
	    {BAGEXTRACT_PATH, {"-C", out, archive}},
	    {BAGPACK_PATH, {packed, root + "/tree"}},
	};
	for (const auto &c : cases) {
		int statuses[2];
		std::map<std::string, std::string> files[2];
		for (int closed = 0; closed < 2; closed++) {
			std::filesystem::remove_all(out);
			std::filesystem::remove(packed);
			Child child = StartPrepared(c.path, c.arguments, [&] {
				for (int descriptor = 0; descriptor < 3; descriptor++) {
					(void)close(descriptor);
					if (closed == 0)
						(void)open("/dev/null", O_RDWR);
				}
			});
			statuses[closed] = FinishProgram(child).status;
			files[closed] = Files(root);
		}
		EXPECT_EQ(statuses[1], statuses[0]) << c.path;
		EXPECT_EQ(files[1], files[0]) << c.path;
	}
	ClosePeer(peer);
	RemoveTree(root);
}
