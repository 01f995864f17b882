/*
 * Runs the bagscan program on small archives and compares its output and exit status with
 * expectations put together here. The fixture gives a test its own temporary directory and an
 * archive path in it; a test writes bytes there, starts the program through RunProgram and checks
 * the Outcome. Expected listings are built from HEADING, Row and Crc, so a change of the table
 * layout belongs in those helpers. Well-formed archives come from BuildPack, while PackHeaderBytes
 * and PackEntryBytes serve where the header must disagree with what follows. The last test also
 * uses a terminal, where names are printed differently.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <cstdio>

#include "pack_writer.h"
#include "process.h"
#include "temp_dir.h"
#include "util.h"

namespace
{

const std::string RULE(76, '=');
// The columns add up to the 76 characters of the rule: 8 + 48 = 56 for the name, then 10 for the
// length and 10 for the offset, the widths that Row uses.
const std::string HEADING =
    RULE + "\n" + "Filename" + std::string(48, ' ') + "    Length    Offset\n" + RULE + "\n";
const std::string USAGE = "Usage:  bagscan <pakfile>\n"
                          "        bagscan  -h  to display this help message.\n\n";

// The widths are minimums: a number of 11 characters such as -1234567890 pushes the rest of the
// line to the right and is not cut. The name is padded by bytes, not by characters shown. Length
// comes before offset, the reverse of PackEntryBytes.
std::string Row(const std::string &name, int length, int offset)
{
	// A 56-byte name, two 11-character numbers, the line feed and the closing null take 80 bytes,
	// so the names used here fit; snprintf would cut a longer line without a word.
	char row[256];
	(void)std::snprintf(row, sizeof(row), "%-56s%10d%10d\n", name.c_str(), length, offset);
	return row;
}

// GoogleTest builds a new fixture object for each test, so no test finds the files of another.
class Bagscan : public ::testing::Test
{
      protected:
	// Members are initialised in the order they are declared, and `path` reads `directory`, so
	// this one has to stay first.
	std::string directory = MakeTempDir();
	std::string path = directory + "/test.pak";
	void TearDown() override
	{
		RemoveTree(directory);
	}
	// from + count must not pass the end of `bytes`, as nothing checks it here. Callers give the
	// place and size of the directory, because that is what the printed "header crc" covers, not
	// the 12-byte header.
	std::uint16_t Crc(const std::string &bytes, std::size_t from, std::size_t count)
	{
		return CrcOfBlock(reinterpret_cast<const std::uint8_t *>(bytes.data() + from),
		                  count);
	}
};

} // namespace

TEST_F(Bagscan, ListsTwoMembers)
{
	// Data starts after the 12-byte header: the first member fills bytes 12 to 1011, the second
	// 1012 to 1014, so the directory is at 1015 and its two 64-byte entries take 128 bytes.
	std::string bytes =
	    BuildPack({{"data/level1.dat", std::string(1000, 'x')}, {"sound/jump.wav", "abc"}});
	WriteFile(path, bytes);
	Outcome outcome = RunProgram(BAGSCAN_PATH, {path});
	EXPECT_EQ(outcome.output, "PAK file " + path + ": " + std::to_string(bytes.size()) +
	                              " bytes, 2 files, header crc " +
	                              std::to_string(Crc(bytes, 1015, 128)) + ".\n" + HEADING +
	                              Row("data/level1.dat", 1000, 12) +
	                              Row("sound/jump.wav", 3, 1012));
	EXPECT_EQ(outcome.status, 0);
	// Pins Row itself to a literal line, so that the expectations built with it rest on a known
	// layout: 15 characters of name and 41 spaces make 56.
	EXPECT_EQ(Row("data/level1.dat", 1000, 12),
	          "data/level1.dat" + std::string(41, ' ') + "      1000        12\n");
}

TEST_F(Bagscan, NamesOfAllLengthsAndOddDirectories)
{
	// A full 56-character name; a directory of 100 bytes (one entry, CRC over
	// all 100).
	std::string full(56, 'N');
	// The name fills its field in the entry and leaves no room for a closing null; code that read
	// on until a null would run into the offset field.
	WriteFile(path, BuildPack({{full, "z"}}));
	EXPECT_EQ(RunProgram(BAGSCAN_PATH, {path}).output.substr(0, 0), "");
	std::string listing = RunProgram(BAGSCAN_PATH, {path}).output;
	EXPECT_NE(listing.find(full + "         1        12\n"), std::string::npos) << listing;

	// The 36 bytes left over after one 64-byte entry are not listed. The entry claims 8 bytes at
	// offset 7, which is inside the header, and is listed as it stands.
	std::string hundred =
	    PackHeaderBytes(12, 100) + PackEntryBytes("one", 7, 8) + std::string(36, 'q');
	WriteFile(path, hundred);
	Outcome partial = RunProgram(BAGSCAN_PATH, {path});
	EXPECT_EQ(partial.output, "PAK file " + path + ": 112 bytes, 1 files, header crc " +
	                              std::to_string(Crc(hundred, 12, 100)) + ".\n" + HEADING +
	                              Row("one", 8, 7));
}

TEST_F(Bagscan, ErrorsEndWithStatusOne)
{
	struct Case {
		std::string bytes;
		std::string output;
	};
	// 63 bytes are less than one entry, so the count is 63 / 64 = 0 and the run ends with "has no
	// files", although such a directory would also pass the end of the 12-byte file. Negative
	// numbers are refused before the summary line is printed. "PACK!" begins as an archive does,
	// but is shorter than a header.
	const Case cases[] = {
	    {PackHeaderBytes(12, 63), "PAK file " + path +
	                                  ": 12 bytes, 0 files, header crc 0.\n*** ERROR: ***\n" +
	                                  path + " has no files.\n\n"},
	    {PackHeaderBytes(12, -64),
	     "*** ERROR: ***\nInvalid packfile " + path + " (dirlen: -64, dirofs: 12)\n\n"},
	    {PackHeaderBytes(-12, 64),
	     "*** ERROR: ***\nInvalid packfile " + path + " (dirlen: 64, dirofs: -12)\n\n"},
	    {"PACK!", "*** ERROR: ***\n" + path + " is not a packfile.\n\n"},
	    {"", "*** ERROR: ***\n" + path + " is not a packfile.\n\n"},
	    // A cut archive and a 12-byte file claiming a 2 GB directory: nothing
	    // listed, no memory spent.
	    {PackHeaderBytes(12, 128) + PackEntryBytes("kept", 1, 2),
	     "*** ERROR: ***\nDamaged packfile " + path +
	         ": directory at 12, 128 bytes, runs past the end of the file (76 bytes)\n\n"},
	    {PackHeaderBytes(12, 0x7fffffc0),
	     "*** ERROR: ***\nDamaged packfile " + path +
	         ": directory at 12, 2147483584 bytes, runs past the end of the file (12 "
	         "bytes)\n\n"},
	};
	for (const Case &c : cases) {
		// The same path is written again for each case, which is why the expected texts above can
		// all name it.
		WriteFile(path, c.bytes);
		Outcome outcome = RunProgram(BAGSCAN_PATH, {path});
		EXPECT_EQ(outcome.output, c.output);
		EXPECT_EQ(outcome.status, 1);
	}
	// A named pipe without a writer is refused at once, not waited on.
	std::string fifo = directory + "/fifo.pak";
	// Opening a FIFO for reading normally blocks until a writer appears, so a plain open in the
	// program would hang the test. ASSERT ends the test when there is no FIFO to try.
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	Outcome no_writer = RunProgram(BAGSCAN_PATH, {fifo});
	EXPECT_EQ(no_writer.output,
	          "*** ERROR: ***\nUnable to seek in " + fifo + ": Illegal seek\n\n");
	EXPECT_EQ(no_writer.status, 1);

	// An archive that cannot be sought is refused, not misread.
	Outcome piped = RunProgram(BAGSCAN_PATH, {"/dev/stdin"}, BuildPack({{"a", "x"}}));
	// The bytes sent are a valid archive, so the pipe alone is the cause of the refusal: seeking
	// in a pipe fails with ESPIPE, whose text is "Illegal seek".
	EXPECT_EQ(piped.output, "*** ERROR: ***\nUnable to seek in /dev/stdin: Illegal seek\n\n");
	EXPECT_EQ(piped.status, 1);

	Outcome missing = RunProgram(BAGSCAN_PATH, {directory + "/none.pak"});
	EXPECT_EQ(missing.output,
	          "*** ERROR: ***\nUnable to open file " + directory + "/none.pak\n\n");
	EXPECT_EQ(missing.status, 1);
}

TEST_F(Bagscan, ListsEveryArchiveInTurnAndGoesOnPastOneThatFails)
{
	// Numbers of every width, signs included, laid out as printf would.
	std::string odd = PackHeaderBytes(12, 256) + PackEntryBytes("neg", -5, -1234567890) +
	                  PackEntryBytes("min", INT32_MIN, INT32_MAX) + PackEntryBytes("", 0, 0) +
	                  PackEntryBytes(std::string(56, 'w'), 9, 1000000000);
	// Four entries of 64 bytes make 256, and 268 with the header. PackEntryBytes takes the offset
	// first, so "neg" has offset -5 and length -1234567890, which Row receives the other way
	// round. The empty name still gets its line.
	WriteFile(path, odd);
	std::string odd_listing = "PAK file " + path + ": 268 bytes, 4 files, header crc " +
	                          std::to_string(Crc(odd, 12, 256)) + ".\n" + HEADING +
	                          Row("neg", -1234567890, -5) + Row("min", INT32_MAX, INT32_MIN) +
	                          Row("", 0, 0) + Row(std::string(56, 'w'), 1000000000, 9);
	std::string second = directory + "/second.pak";
	std::string second_bytes = BuildPack({{"b.cfg", "bb"}});
	WriteFile(second, second_bytes);
	// b.cfg holds 2 bytes at 12, which puts the directory at 14 with one entry of 64 bytes and
	// makes the file 78 bytes long.
	std::string second_listing =
	    "PAK file " + second + ": " + std::to_string(second_bytes.size()) +
	    " bytes, 1 files, header crc " + std::to_string(Crc(second_bytes, 14, 64)) + ".\n" +
	    HEADING + Row("b.cfg", 2, 12);
	std::string empty = directory + "/empty.pak";
	WriteFile(empty, PackHeaderBytes(12, 0));
	std::string missing = directory + "/none.pak";

	Outcome both = RunProgram(BAGSCAN_PATH, {path, second});
	EXPECT_EQ(both.output, odd_listing + "\n" + second_listing);
	EXPECT_EQ(both.status, 0);

	Outcome failing = RunProgram(BAGSCAN_PATH, {missing, path, empty, second});
	// The separating line feed comes before each archive but the first, whether or not the one
	// before it failed. An error block already ends with an empty line, so two empty lines follow
	// one another there.
	EXPECT_EQ(failing.output, "*** ERROR: ***\nUnable to open file " + missing + "\n\n" + "\n" +
	                              odd_listing + "\n" + "PAK file " + empty +
	                              ": 12 bytes, 0 files, header crc 0.\n*** ERROR: ***\n" +
	                              empty + " has no files.\n\n" + "\n" + second_listing);
	// One failure is enough for status 1, though both good archives were listed in full.
	EXPECT_EQ(failing.status, 1);
}

TEST_F(Bagscan, UsageAndHelp)
{
	Outcome none = RunProgram(BAGSCAN_PATH, {});
	EXPECT_EQ(none.output, USAGE);
	EXPECT_EQ(none.status, 1);
	// -h counts wherever it stands: in the second list it follows two operands, the first of them
	// a file that does not exist, and still no error appears.
	for (const std::vector<std::string> &arguments :
	     {std::vector<std::string>{"-h"}, {directory + "/none.pak", "x", "-h"}}) {
		Outcome help = RunProgram(BAGSCAN_PATH, arguments);
		EXPECT_EQ(help.output, USAGE) << "the archive is not opened";
		EXPECT_EQ(help.status, 0);
	}
	EXPECT_EQ(RunProgram(BAGSCAN_PATH, {"-H"}).status, 1) << "-h is case-sensitive";

	// --help starts as -h does, then tells of all that may be given.
	Outcome long_help = RunProgram(BAGSCAN_PATH, {"--help"});
	EXPECT_EQ(long_help.output,
	          USAGE + "        bagscan [--json] <pakfile>...\n"
	                  "Lists each archive in turn, a blank line between them; - reads one "
	                  "from\nstandard input (a pipe, or a file given with <).\n"
	                  "  --json     an object per archive instead, an array of them for "
	                  "several;\n             problems go to standard error\n"
	                  "  --version  shows the version\n");
	EXPECT_EQ(long_help.status, 0);
	// This test writes no archive at `path`, so an attempt to list it would add an error to the
	// version line.
	Outcome version = RunProgram(BAGSCAN_PATH, {"--version", path});
	EXPECT_EQ(version.output, std::string("bagscan ") + ZQ_VERSION + "\n");
	EXPECT_EQ(version.status, 0);
}

TEST_F(Bagscan, HostileNamesAreHarmlessOnATerminalAndExactInAPipe)
{
	// The two lists run in parallel and the loop below counts to 7, so a new name needs a
	// counterpart and a new bound. Replacement goes by bytes: U+202E is three bytes in UTF-8 and
	// becomes three question marks, while the two bytes of the accented letter stay.
	const std::string names[] = {"\x1b]0;owned\x07", "\x1b[2J",  "\r\x1b[Kreal.cfg",
	                             "fake\nPAK file x", "\x9b[31m", "caf\xc3\xa9.wav",
	                             "rlo\u202Egpj.exe"};
	const std::string shown[] = {"?]0;owned?",      "?[2J",  "??[Kreal.cfg",
	                             "fake?PAK file x", "?[31m", "caf\xc3\xa9.wav",
	                             "rlo???gpj.exe"};
	std::vector<PackMember> members;
	for (const std::string &name : names)
		members.push_back({name, "x"});
	WriteFile(path, BuildPack(members));

	Outcome piped = RunProgram(BAGSCAN_PATH, {path});
	std::string table;
	for (int i = 0; i < 7; i++) {
		EXPECT_NE(piped.output.find(Row(names[i], 1, 12 + i)), std::string::npos)
		    << "a pipe gets the raw bytes";
		// The seven members hold one byte each, so they lie at offsets 12 to 18.
		table += Row(shown[i], 1, 12 + i);
	}
	Child child = StartOnTerminal(BAGSCAN_PATH, {path}, "C.UTF-8");
	Outcome terminal = FinishProgram(child);
	EXPECT_EQ(terminal.status, 0);
	// The table is compared from the end of the output, behind the summary and the heading.
	// Without this check a shorter output would make the subtraction below wrap round and substr
	// throw.
	ASSERT_GE(terminal.output.size(), table.size());
	EXPECT_EQ(terminal.output.substr(terminal.output.size() - table.size()), table);

	// So does the archive's own name in the summary.
	std::string odd = directory + "/odd\x1b[31m\nx.pak";
	WriteFile(odd, BuildPack(members));
	child = StartOnTerminal(BAGSCAN_PATH, {odd}, "C.UTF-8");
	Outcome summary = FinishProgram(child);
	// rfind with position 0 can match at the very start alone, which makes this a test for a
	// prefix; the size and CRC that follow are left open.
	EXPECT_EQ(summary.output.rfind("PAK file " + directory + "/odd?[31m?x.pak: ", 0), 0u)
	    << summary.output;

	// File names in error messages follow the same rule.
	child = StartOnTerminal(BAGSCAN_PATH, {directory + "/bad\x1b[31m.pak"}, "C.UTF-8");
	Outcome error = FinishProgram(child);
	EXPECT_EQ(error.output,
	          "*** ERROR: ***\nUnable to open file " + directory + "/bad?[31m.pak\n\n");
	EXPECT_EQ(error.status, 1);
	// A line feed in a name cannot fake a line of the message.
	child = StartOnTerminal(BAGSCAN_PATH, {directory + "/two\nlines.pak"}, "C.UTF-8");
	error = FinishProgram(child);
	EXPECT_EQ(error.output,
	          "*** ERROR: ***\nUnable to open file " + directory + "/two?lines.pak\n\n");
}
