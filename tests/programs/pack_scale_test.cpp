// The archive tools on the largest directories the format allows, each run
// under an address-space limit that a directory held whole cannot fit in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pack_writer.h"
#include "process.h"
#include "temp_dir.h"

// AddressSanitizer's shadow memory is terabytes of address space.
#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER true
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER true
#endif
#endif
#ifndef UNDER_ADDRESS_SANITIZER
#define UNDER_ADDRESS_SANITIZER false
#endif

namespace
{

constexpr rlim_t LIMIT = 64 << 20;

class PackScale : public ::testing::Test
{
      protected:
	std::string directory = MakeTempDir();
	std::string path = directory + "/sparse.pak";
	void SetUp() override
	{
		if (UNDER_ADDRESS_SANITIZER)
			GTEST_SKIP()
			    << "AddressSanitizer reserves more address space than the limit";
		if (RunsUnderEmulator())
			GTEST_SKIP() << "the emulator reserves more address space than the limit";
	}
	void TearDown() override
	{
		RemoveTree(directory);
	}
	// A sparse file: its header claims `entries` entries, all of zero bytes.
	void MakeSparse(std::int32_t entries)
	{
		std::int32_t length = entries * 64;
		WriteFile(path, PackHeaderBytes(1 << 20, length));
		ASSERT_EQ(truncate(path.c_str(), (1 << 20) + static_cast<off_t>(length)), 0);
	}
	// Runs a program under the limit; standard error (and standard output
	// unless kept) goes to /dev/null.
	static Outcome RunLimited(const std::string &program,
	                          const std::vector<std::string> &arguments, bool keep_output)
	{
		Child child = StartPrepared(program, arguments, [keep_output] {
			struct rlimit limit = {LIMIT, LIMIT};
			int null = open("/dev/null", O_WRONLY);
			if (setrlimit(RLIMIT_AS, &limit) != 0 || null == -1 ||
			    dup2(null, STDERR_FILENO) == -1 ||
			    (!keep_output && dup2(null, STDOUT_FILENO) == -1))
				_exit(120);
		});
		return FinishProgram(child, "", 60000);
	}
};

} // namespace

TEST_F(PackScale, BagscanListsAHugeDirectory)
{
	// 4 Mi entries, 256 MiB of directory.
	MakeSparse(4 << 20);
	EXPECT_EQ(RunLimited(BAGSCAN_PATH, {path}, false).status, 0);
}

TEST_F(PackScale, BagextractTestsAHugeDirectory)
{
	// 1 Mi entries of empty names: 64 MiB of directory, every entry a problem
	// that costs nothing to remember.
	MakeSparse(1 << 20);
	Outcome outcome = RunLimited(BAGEXTRACT_PATH, {"-t", path}, true);
	EXPECT_EQ(outcome.output,
	          "Tested 1048576 members: 0 can be extracted, 0 bytes; 1048576 problems.\n");
	EXPECT_EQ(outcome.status, 1);
}
