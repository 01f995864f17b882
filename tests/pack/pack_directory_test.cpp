/*
 * Writes archive bytes to a temporary file and checks what opening them gives: entries, a
 * directory CRC, or a refusal with its message. Tests put bytes at `path` and call Read(), which
 * fills `crc` and `entries` when the archive opens, and otherwise leaves the reason in `problem`
 * or errno. Read() closes the archive before it, so one test can rewrite `path` and read again.
 * The pointer it returns is the fixture's own `opened`, which the next Read() reuses. Two tests
 * also open descriptors themselves, to check who closes them, where reading starts, and that
 * IsPackArchive agrees.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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
	PackArchive opened{};
	char problem[PACK_PROBLEM_SIZE] = "";
	std::uint16_t crc = 0;
	std::vector<PackEntry> entries;
	// Opens the archive and reads its CRC and its entries; nothing when
	// it does not open.
	PackArchive *Read()
	{
		// On the first call `opened` is still all zero, so closing has to accept an archive that
		// was not opened.
		ClosePackArchive(&opened);
		if (OpenPackArchive(OpenArchiveFile(path.c_str()), path.c_str(), &opened,
		                    problem) != PackOpen::OPENED)
			return nullptr;
		// EXPECT and not ASSERT: a failed ASSERT returns without a value, which a function
		// returning a pointer cannot do.
		EXPECT_EQ(PackDirectoryCrc(&opened, &crc), 0);
		// Every entry, through the reader as the programs use it.
		entries.clear();
		static PackDirectoryReader reader;
		StartPackDirectory(&reader, &opened, false);
		// A chunk's size is positive, 0 ends the directory and a negative one is a failure.
		// EXPECT_GT only records the failure, so the break is what ends the loop then.
		for (long size; (size = NextPackChunk(&reader)) != 0;) {
			EXPECT_GT(size, 0);
			if (size < 0)
				break;
			// A chunk holds whole entries, so the steps of PACK_ENTRY_LENGTH below do not run past
			// its end.
			EXPECT_EQ(size % PACK_ENTRY_LENGTH, 0);
			for (long at = 0; at < size; at += PACK_ENTRY_LENGTH)
				entries.push_back(PackEntryAt(reader.bytes + at));
		}
		EXPECT_EQ(entries.size(), static_cast<std::size_t>(opened.entry_count));
		return &opened;
	}
	void TearDown() override
	{
		ClosePackArchive(&opened);
		RemoveTree(directory);
	}
};

TEST_F(PackDirectory, ReadsEntriesAndTheDirectoryCrc)
{
	// The members' data follows the 12-byte header: ten bytes at 12, one at 22, and the directory
	// of two 64-byte entries at 23. That is where the CRC check below starts, over 128 bytes.
	std::string bytes =
	    BuildPack({{"maps/e1m1.bsp", "0123456789"}, {std::string(56, 'n'), "x"}});
	WriteFile(path, bytes);
	PackArchive *archive = Read();
	ASSERT_NE(archive, nullptr);
	EXPECT_EQ(archive->entry_count, 2);
	EXPECT_STREQ(entries[0].name, "maps/e1m1.bsp");
	EXPECT_EQ(entries[0].position, 12);
	EXPECT_EQ(entries[0].length, 10);
	// A name of 56 bytes leaves no room for a zero byte in the archive, so this comparison holds
	// only if the name in memory is given one.
	EXPECT_EQ(entries[1].name, std::string(56, 'n')) << "a full name field";
	EXPECT_EQ(entries[1].position, 22);
	const auto *directory_bytes = reinterpret_cast<const std::uint8_t *>(bytes.data() + 23);
	EXPECT_EQ(crc, CrcOfBlock(directory_bytes, 128));
	EXPECT_STREQ(archive->file_name, path.c_str());
}

TEST_F(PackDirectory, ShortAndPartialDirectories)
{
	WriteFile(path, PackHeaderBytes(12, 0));
	PackArchive *empty = Read();
	ASSERT_NE(empty, nullptr);
	EXPECT_EQ(empty->entry_count, 0);
	EXPECT_EQ(crc, 0);

	// 100 bytes: one entry; the CRC covers the partial second one too.
	std::string directory_bytes = PackEntryBytes("a", 1, 2) + std::string(36, 'p');
	WriteFile(path, PackHeaderBytes(12, 100) + directory_bytes);
	PackArchive *partial = Read();
	EXPECT_EQ(partial->entry_count, 1);
	EXPECT_EQ(crc,
	          CrcOfBlock(reinterpret_cast<const std::uint8_t *>(directory_bytes.data()), 100));

	// A directory shorter than one entry may lie past the end: it is never read.
	WriteFile(path, PackHeaderBytes(500, 63));
	PackArchive *stub = Read();
	ASSERT_NE(stub, nullptr);
	// 63 bytes divided by 64 is no entry, so the offset 500 in a 12-byte file does no harm.
	EXPECT_EQ(stub->entry_count, 0);
	EXPECT_EQ(stub->file_length, 12);
}

TEST_F(PackDirectory, LargeDirectorySpansSeveralReads)
{
	// Two chunks of entries and a partial entry, which only the CRC reads.
	const int count = PACK_CHUNK_ENTRIES + 1;
	std::string directory_bytes;
	// Lengths run from 0 to 6 and start again, so an entry taken from a neighbour's place shows in
	// its length as well as its name.
	for (int i = 0; i < count; i++)
		directory_bytes += PackEntryBytes("file" + std::to_string(i), 12, i % 7);
	directory_bytes += "partial";
	WriteFile(path, PackHeaderBytes(12, static_cast<std::int32_t>(directory_bytes.size())) +
	                    directory_bytes);
	PackArchive *read = Read();
	ASSERT_NE(read, nullptr);
	ASSERT_EQ(read->entry_count, count);
	// These two lie on either side of the chunk boundary: index PACK_CHUNK_ENTRIES - 1 and the one
	// after it.
	EXPECT_STREQ(entries[count - 2].name, ("file" + std::to_string(count - 2)).c_str());
	EXPECT_STREQ(entries[count - 1].name, ("file" + std::to_string(count - 1)).c_str());
	EXPECT_EQ(entries[count - 1].length, (count - 1) % 7);
	EXPECT_EQ(crc, CrcOfBlock(reinterpret_cast<const std::uint8_t *>(directory_bytes.data()),
	                          directory_bytes.size()));
	PackEntry entry;
	ASSERT_EQ(ReadPackEntry(read, count - 1, &entry), 0);
	EXPECT_STREQ(entry.name, ("file" + std::to_string(count - 1)).c_str());
	// Index `count` is where the seven bytes of "partial" begin; they are in the directory but are
	// no entry.
	EXPECT_EQ(ReadPackEntry(read, count, &entry), -1) << "past the last entry";
}

TEST_F(PackDirectory, MissingFileGivesNothingAndNoMessage)
{
	path = directory + "/missing.pak";
	EXPECT_EQ(Read(), nullptr);
	EXPECT_EQ(errno, ENOENT);
	// An open that failed leaves its reason in errno alone; `problem` is for files that opened and
	// were refused.
	EXPECT_STREQ(problem, "");
}

TEST_F(PackDirectory, AnOpenFileIsReadUnderTheNameGivenFromItsStart)
{
	WriteFile(path, BuildPack({{"a.cfg", "first"}}));
	// Open on a descriptor shared with whoever reads on after the run,
	// halfway through: the archive is read from its start, under the name
	// given, and the offset is left where it was.
	int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	ASSERT_NE(file, -1);
	// Offset 7 is inside the header, so a read from the current offset would miss the PACK at the
	// start.
	ASSERT_EQ(lseek(file, 7, SEEK_SET), 7);
	ASSERT_EQ(OpenPackArchive(file, "/dev/stdin", &opened, problem), PackOpen::OPENED);
	EXPECT_STREQ(opened.file_name, "/dev/stdin");
	EXPECT_EQ(opened.entry_count, 1);
	EXPECT_EQ(ReadPackEntryOrDie(&opened, 0).position, 12);
	// Moving by 0 only asks for the offset: reading the directory and an entry has not moved it.
	EXPECT_EQ(lseek(fileno(opened.stream), 0, SEEK_CUR), 7);
	ClosePackArchive(&opened);

	WriteFile(path, "PACK!");
	file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	ASSERT_EQ(OpenPackArchive(file, "/dev/stdin", &opened, problem), PackOpen::REFUSED);
	EXPECT_STREQ(problem, "/dev/stdin is not a packfile.");
	// fcntl fails only because the number is no longer open, so the caller must not close a
	// refused descriptor again.
	EXPECT_EQ(fcntl(file, F_GETFD), -1) << "a refused file is closed";
	errno = EACCES;
	EXPECT_EQ(OpenPackArchive(-1, "x", &opened, problem), PackOpen::UNOPENED);
	EXPECT_EQ(errno, EACCES) << "the failed open's reason stays";
}

TEST_F(PackDirectory, MalformedHeadersAreRefusedWithTheirReason)
{
	struct Case {
		std::string bytes;
		std::string message;
	};
	// Each group fails one check. The last directory is the overflow case: 2147483647 + 2147483647
	// is -2 in 32 bits, which would seem to end before the file does, so the sum has to be made in
	// a wider type.
	const Case cases[] = {
	    {"PACK!", path + " is not a packfile."},
	    {"KCAP" + PackHeaderBytes(12, 0).substr(4), path + " is not a packfile."},
	    {PackHeaderBytes(12, -64), "Invalid packfile " + path + " (dirlen: -64, dirofs: 12)"},
	    {PackHeaderBytes(-1, 64), "Invalid packfile " + path + " (dirlen: 64, dirofs: -1)"},
	    {PackHeaderBytes(4, 0) + "padding",
	     "Damaged packfile " + path + ": directory at 4, 0 bytes, starts inside the header"},
	    {PackHeaderBytes(0, 64) + std::string(64, 'x'),
	     "Damaged packfile " + path + ": directory at 0, 64 bytes, starts inside the header"},
	    // Directories past the end of the file: refused before any is read.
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
		EXPECT_EQ(Read(), nullptr) << c.message;
		EXPECT_EQ(problem, c.message);
		EXPECT_EQ(opened.stream, nullptr) << "nothing left open";
	}
}

TEST_F(PackDirectory, WhatOpensIsWhatIsPackArchiveCallsAnArchive)
{
	const std::string cases[] = {
	    PackHeaderBytes(12, 0),
	    PackHeaderBytes(500, 63), // never read, so anywhere
	    PackHeaderBytes(12, 64) + PackEntryBytes("a", 0, 0),
	    PackHeaderBytes(12, 128) + PackEntryBytes("b", 3, 4),
	    PackHeaderBytes(-1, 0),
	    PackHeaderBytes(11, 0) + "x",
	    "PACK",
	    "PACX" + PackHeaderBytes(12, 0).substr(4),
	};
	for (const std::string &bytes : cases) {
		WriteFile(path, bytes);
		// No verdict is written down for a case; the test asks only that both functions give the
		// same one.
		bool opens = Read() != nullptr;
		int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
		ASSERT_NE(file, -1);
		EXPECT_EQ(IsPackArchive(file), opens) << testing::PrintToString(bytes);
		(void)close(file);
	}
}
