#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "pack.h"
#include "pack_writer.h"
#include "process.h"
#include "temp_dir.h"
#include "util.h"

class PackDirectory : public ::testing::Test
{
      protected:
	std::string directory = MakeTempDir();
	std::string path = directory + "/test.pak";
	std::vector<PackArchive *> opened;
	// The library leaves archives to the process exit; a test releases its own.
	PackArchive *Read()
	{
		PackArchive *archive = ReadPackDirectory(path.c_str());
		if (archive != nullptr)
			opened.push_back(archive);
		return archive;
	}
	void TearDown() override
	{
		for (PackArchive *archive : opened) {
			(void)std::fclose(archive->stream);
			std::free(archive->entries);
			std::free(archive);
		}
		RemoveTree(directory);
	}
};

TEST_F(PackDirectory, ReadsEntriesAndTheDirectoryCrc)
{
	std::string bytes =
	    BuildPack({{"maps/e1m1.bsp", "0123456789"}, {std::string(56, 'n'), "x"}});
	WriteFile(path, bytes);
	PackArchive *archive = Read();
	ASSERT_NE(archive, nullptr);
	EXPECT_EQ(archive->entry_count, 2);
	EXPECT_STREQ(archive->entries[0].name, "maps/e1m1.bsp");
	EXPECT_EQ(archive->entries[0].position, 12);
	EXPECT_EQ(archive->entries[0].length, 10);
	EXPECT_EQ(archive->entries[1].name, std::string(56, 'n')) << "a full name field";
	EXPECT_EQ(archive->entries[1].position, 22);
	const auto *directory_bytes = reinterpret_cast<const std::uint8_t *>(bytes.data() + 23);
	EXPECT_EQ(archive->crc, CrcOfBlock(directory_bytes, 128));
	EXPECT_STREQ(archive->file_name, path.c_str());
}

TEST_F(PackDirectory, ShortAndPartialDirectories)
{
	WriteFile(path, PackHeaderBytes(12, 0));
	PackArchive *empty = Read();
	ASSERT_NE(empty, nullptr);
	EXPECT_EQ(empty->entry_count, 0);
	EXPECT_EQ(empty->crc, 0);
	ASSERT_NE(empty->entries, nullptr);

	// 100 bytes: one entry; the CRC covers the partial second one too.
	std::string directory_bytes = PackEntryBytes("a", 1, 2) + std::string(36, 'p');
	WriteFile(path, PackHeaderBytes(12, 100) + directory_bytes);
	PackArchive *partial = Read();
	EXPECT_EQ(partial->entry_count, 1);
	EXPECT_EQ(partial->crc,
	          CrcOfBlock(reinterpret_cast<const std::uint8_t *>(directory_bytes.data()), 100));

	// A directory shorter than one entry may lie past the end: it is never read.
	WriteFile(path, PackHeaderBytes(500, 63));
	PackArchive *stub = Read();
	ASSERT_NE(stub, nullptr);
	EXPECT_EQ(stub->entry_count, 0);
	EXPECT_EQ(stub->file_length, 12);
}

TEST_F(PackDirectory, LargeDirectorySpansSeveralReads)
{
	std::vector<PackMember> members;
	members.reserve(3000);
	for (int i = 0; i < 3000; i++)
		members.push_back({"file" + std::to_string(i), std::string(i % 7, 'd')});
	std::string bytes = BuildPack(members);
	WriteFile(path, bytes);
	PackArchive *archive = Read();
	ASSERT_EQ(archive->entry_count, 3000);
	EXPECT_STREQ(archive->entries[2999].name, "file2999");
	std::size_t directory_at = bytes.size() - std::size_t{3000} * 64;
	EXPECT_EQ(archive->crc,
	          CrcOfBlock(reinterpret_cast<const std::uint8_t *>(bytes.data() + directory_at),
	                     std::size_t{3000} * 64));
}

TEST_F(PackDirectory, MissingFileGivesNothingAndNoMessage)
{
	Outcome outcome = RunInChild([this] {
		std::printf("%s", ReadPackDirectory((directory + "/missing.pak").c_str()) == nullptr
		                      ? "nothing"
		                      : "archive");
	});
	EXPECT_EQ(outcome.output, "nothing");
}

TEST_F(PackDirectory, MalformedHeadersEndTheProgram)
{
	struct Case {
		std::string bytes;
		std::string message;
	};
	const Case cases[] = {
	    {"PACK!", path + " is not a packfile."},
	    {"KCAP" + PackHeaderBytes(12, 0).substr(4), path + " is not a packfile."},
	    {PackHeaderBytes(12, -64), "Invalid packfile " + path + " (dirlen: -64, dirofs: 12)"},
	    {PackHeaderBytes(-1, 64), "Invalid packfile " + path + " (dirlen: 64, dirofs: -1)"},
	    // Directories past the end of the file: refused before any allocation.
	    {PackHeaderBytes(12, 128) + PackEntryBytes("b", 3, 4),
	     "Damaged packfile " + path +
	         ": directory at 12, 128 bytes, runs past the end of the file (76 bytes)"},
	    {PackHeaderBytes(12, 0x7fffffc0),
	     "Damaged packfile " + path +
	         ": directory at 12, 2147483584 bytes, runs past the end of the file (12 bytes)"},
	    {PackHeaderBytes(0x7fffffff, 0x7fffffff),
	     "Damaged packfile " + path +
	         ": directory at 2147483647, 2147483647 bytes, runs past the end of the file "
	         "(12 bytes)"},
	};
	for (const Case &c : cases) {
		WriteFile(path, c.bytes);
		Outcome outcome = RunInChild([this] { ReadPackDirectory(path.c_str()); });
		EXPECT_EQ(outcome.output, "*** ERROR: ***\n" + c.message + "\n\n");
		EXPECT_EQ(outcome.status, 1);
	}
}
