// The archive tools on the largest directories the format allows, each run
// under an address-space limit that a directory held whole cannot fit in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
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

namespace
{

// Names of 16 bytes made to meet in a hash of one multiplication and shift
// per eight bytes and no seed: the second eight bytes undo what the first
// did. Whatever the hash, they stay different safe names.
std::string NamesOfOneHash(int count)
{
	constexpr std::uint64_t MULTIPLIER = 0x9e3779b97f4a7c15u;
	std::uint64_t inverse = MULTIPLIER;
	for (int i = 0; i < 6; i++)
		inverse *= 2 - MULTIPLIER * inverse;
	auto unshift = [](std::uint64_t value) {
		std::uint64_t undone = value;
		for (int i = 0; i < 3; i++)
			undone = value ^ (undone >> 29);
		return undone;
	};
	// What the product before the second word's shift must be.
	const std::uint64_t wanted = unshift(0x0123456789abcdefu) * inverse;
	std::string entries;
	for (std::uint64_t i = 0; count > 0; i++) {
		char name[17] = {};
		(void)std::snprintf(name, 9, "%08llx", static_cast<unsigned long long>(i));
		std::uint64_t first;
		std::memcpy(&first, name, 8);
		std::uint64_t hash = (16 ^ first) * MULTIPLIER;
		hash ^= hash >> 29;
		std::uint64_t second = hash ^ wanted;
		std::memcpy(name + 8, &second, 8);
		bool safe = true;
		for (int at = 8; at < 16; at++) {
			auto byte = static_cast<unsigned char>(name[at]);
			safe = safe && byte >= 0x20 && byte != '/' && byte != '\\' && byte != 0x7f;
		}
		if (!safe)
			continue;
		entries += PackEntryBytes(std::string(name, 16), 12, 0);
		count--;
	}
	return entries;
}

} // namespace

TEST_F(PackScale, BagextractTestsAHugeDirectoryOfNamesOfOneHash)
{
	// 1 Mi entries, 64 MiB of directory: every name its own, or one name
	// after another that is then repeated.
	std::string repeats = PackEntryBytes("n1050014", 12, 0);
	for (int i = 1; i < 1 << 20; i++)
		repeats += PackEntryBytes("n139746", 12, 0);
	const struct {
		std::string entries, summary;
	} cases[] = {
	    {NamesOfOneHash(1 << 20), "1048576 can be extracted, 0 bytes; no problems.\n"},
	    {repeats, "2 can be extracted, 0 bytes; 1048574 problems.\n"},
	};
	for (const auto &c : cases) {
		WriteFile(path, PackHeaderBytes(12, static_cast<std::int32_t>(c.entries.size())) +
		                    c.entries);
		Outcome outcome =
		    RunLimited(BAGEXTRACT_PATH, {"-tq", "-C", directory + "/out", path}, true);
		EXPECT_EQ(outcome.output, "Tested 1048576 members: " + c.summary);
	}
}
